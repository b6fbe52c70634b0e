/*
 * Draws one frame of the tool bar and carries out its clicks. MainToolbar lays the row out and
 * submits the buttons in the order of kButtons; a click goes to a control with its own code or to
 * Act, which reads the channel's state, asks the rules for a refusal and only then acts. Act
 * merely marks a pop-up as open, and DrawPopups draws it later in that frame and in the following
 * ones. Button identifiers come from a running counter, so they depend on the order of the calls.
 * The channel's mutex is held for short reads only.
 */
#include "views/main_toolbar.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/download_proxy.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/about_box.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/channel_release.h"
#include "shell/tab_open.h"
#include "shell/tab_view.h"
#include "views/node_deletion.h"
#include "views/settings/language_change.h"
#include "views/settings/settings_rules.h"
#include "views/table_commands.h"
#include "views/table_rows.h"
#include "views/toolbar_actions.h"
#include "views/toolbar_icons.h"
#include "views/toolbar_rules.h"

namespace {

constexpr float kCentred = kCentredAboutPosition;

// The tooltip is kept as a number and looked up while the button is hovered, so a change of
// language needs no update here.
struct ButtonEntry {
    ToolbarButton button;
    std::int32_t tooltip;  // text number
};

// The row's buttons in order, with their tooltip texts; a separator follows 3, 7, 12 and 18.
const ButtonEntry kButtons[ToolbarButtonCount] = {
    {ToolbarButton::About, 84},
    {ToolbarButton::Contact, 62},
    {ToolbarButton::Help, 83},
    {ToolbarButton::AddRecord, 36},
    {ToolbarButton::EditRecord, 64},
    {ToolbarButton::DeleteRecord, 63},
    {ToolbarButton::Filter, 181},
    {ToolbarButton::ClearTable, 112},
    {ToolbarButton::UpdateSubscriptions, 106},
    {ToolbarButton::Import, 37},
    {ToolbarButton::Export, 38},
    {ToolbarButton::ProxyGroups, 456},
    {ToolbarButton::ChannelSettings, 195},
    {ToolbarButton::ProxyChain, 325},
    {ToolbarButton::VerifyAll, 265},
    {ToolbarButton::SpeedTestAll, 266},
    {ToolbarButton::PublicIp, 320},
    {ToolbarButton::Settings, 19},
};

// A pop-up is found by the hash of its name, so opening and drawing must use the same string. The
// export and channel pop-ups are spelled out in both Act and DrawPopups and have to be changed in
// both.
const char* const kAboutPopup = "about_popup";
const char* const kContactPopup = "email_popup";
const char* const kImportPopup = "import_popup";
const char* const kGroupsPopup = "popupgroup";
const char* const kClearPopup = "deleconfirm_popup";
const char* const kLanguagePopup = "Langugepopup";

// Also carries the outcome of clearing the table, so the text may report a success.
void Refuse(ToolbarFrame& t, std::int32_t text)
{
    t.app.ShowToast(GetText(text), t.pane);
}

// The two locks are taken one after the other, never together, so no lock order arises between
// settings and channel. The caller must not hold the channel's mutex: it is not recursive, and the
// second lock would hang.
bool HasSubscription(Channel& channel)
{
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        if (!settings.subscriptions.empty()) return true;
    }
    std::lock_guard<std::mutex> lock(channel.mutex);
    return !channel.subscriptions.empty();
}

// What a click on `button` finds, read under the channel's mutex: the event thread changes the
// list and the nodes while the interface reads them.
ToolbarState ReadState(ToolbarFrame& t, ToolbarButton button, NodePtr& rowNode)
{
    ToolbarState state;
    {
        std::lock_guard<std::mutex> lock(t.channel->mutex);
        const NodeList& shown = ShownList(t.view, *t.channel);
        state.shownEmpty = shown.empty();
        // A selection counts only if the row yields a node, so an index left over from a longer
        // list reads as nothing selected once NodeAtRow finds none. The node is handed back so
        // that Act works on the one the rules judged, even if the list shifts afterwards.
        rowNode = NodeAtRow(shown, t.view.selectedRow);
        state.rowSelected = rowNode != nullptr;
        state.rowProtected = rowNode && rowNode->deleteProtected != 0;
    }
    state.batchRunning = t.app.IsProgressRunning();
    // Called after the block above has released the channel's mutex, which HasSubscription locks
    // itself. For the other buttons the field keeps its default.
    if (button == ToolbarButton::UpdateSubscriptions) state.hasSubscription = HasSubscription(*t.channel);
    return state;
}

// The batch walks exactly the list the table shows.
void QueueListJob(ToolbarFrame& t, std::int32_t code)
{
    GetSettings().SetCommandWord("");
    QueueShownListJob(t.view, *t.channel, code);
}

void OpenSettingsTab(ToolbarFrame& t)
{
    // Set before the search for an open tab, so the source pane is up to date even when an
    // existing settings tab is reused and no new one is requested.
    GetSettings().settingsSourcePane = t.pane;
    if (SelectPaneByKind(t.app, 4)) return;
    TabOpenRequest request;
    request.Deferred = true;
    request.Kind = 4;
    request.Title = GetText(19);
    request.SourcePaneName = t.pane->WindowName;
    request.TargetWindow = t.pane->Window;
    OpenTab(t.app, request);
}

// The buttons that act at once. A refusal leaves everything as it was, except the selection
// where the rules clear it.
void Act(ToolbarFrame& t, ToolbarButton button)
{
    NodePtr rowNode;
    const ToolbarState state = ReadState(t, button, rowNode);
    const std::int32_t refusal = ToolbarRefusal(button, state);
    // Done before the refusal returns, because a refused click may clear the selection too. The
    // deletion below is not affected: it uses rowNode, not the index.
    if (ToolbarClearsSelection(button, refusal)) t.view.selectedRow = -1;
    if (refusal != 0) {
        Refuse(t, refusal);
        return;
    }
    AppSettings& settings = GetSettings();
    switch (button) {
    case ToolbarButton::About: ImGui::OpenPopup(kAboutPopup); break;
    case ToolbarButton::Contact: ImGui::OpenPopup(kContactPopup); break;
    case ToolbarButton::Help: OpenHelpPages(t.app); break;
    // DeleteNode locks the channel's mutex itself and tests the protection again under it, since
    // the node may have changed after ReadState let go.
    case ToolbarButton::DeleteRecord: DeleteNode(&t.app, rowNode, t.pane, t.channel->id); break;
    // Nothing is deleted yet; DrawPopups does that once the dialog is confirmed.
    case ToolbarButton::ClearTable: ImGui::OpenPopup(kClearPopup); break;
    case ToolbarButton::UpdateSubscriptions: {
        const std::string proxy = settings.subscriptionUseProxy != 0 ? GetDownloadProxy(nullptr) : std::string();
        GetShellJobQueue().EnqueueJob(32, "mainprogress", std::to_string(t.channel->id), -1, 0, 0, proxy);
        break;
    }
    case ToolbarButton::Import: ImGui::OpenPopup(kImportPopup); break;
    case ToolbarButton::Export: ImGui::OpenPopup("export_popup"); break;
    case ToolbarButton::ProxyGroups: ImGui::OpenPopup(kGroupsPopup); break;
    case ToolbarButton::ChannelSettings: ImGui::OpenPopup("Channel_popup"); break;
    case ToolbarButton::VerifyAll: QueueListJob(t, 51); break;
    case ToolbarButton::SpeedTestAll: QueueListJob(t, 52); break;
    case ToolbarButton::PublicIp: {
        std::string link;
        {
            // The link is copied under the mutex because the event thread changes nodes; the
            // browser call then runs with the mutex released.
            std::lock_guard<std::mutex> lock(t.channel->mutex);
            link = rowNode->link;
        }
        // The browser panes start the node's temporary channel; a node without a link opens
        // the page with no proxy.
        BrowseThroughNode(t.app, RandomIpEchoUrl(), link, t.pane);
        break;
    }
    case ToolbarButton::Settings: OpenSettingsTab(t); break;
    // Adding, editing, the filter and the proxy chain do not come here: MainToolbar hands them to
    // their own controls.
    default: break;
    }
}

// Submits one button and returns whether it was clicked. The identifier hashes the counter within
// the window's current ID stack, so a button left out or added shifts the identifiers of those
// after it.
bool IconButton(ToolbarFrame& t, const ButtonEntry& entry, ImVec2 at)
{
    ++t.counter;
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(t.counter);
    const char* imageName = ToolbarImageName(entry.button);
    const ImTextureID texture = imageName != nullptr ? t.app.GetIconTexture(imageName) : ImTextureID();
    const bool clicked = t.app.ToolbarIconButton(id, at, nullptr, ImVec2(ToolbarIconSize, ToolbarIconSize), true,
                                                 nullptr, texture);
    // Refers to the item submitted last, so it must be read before anything else is submitted.
    const bool hovered = ImGui::IsItemHovered();
    // Without an image name or a loaded texture the button is still clickable but has no picture,
    // so a glyph is drawn over it, dimmed while the mouse button is held down on it.
    if (texture == ImTextureID()) {
        const ImGuiCol colour = hovered && ImGui::IsMouseDown(ImGuiMouseButton_Left) ? ImGuiCol_TextDisabled : ImGuiCol_Text;
        DrawToolbarGlyph(ImGui::GetWindowDrawList(), entry.button, at, ImGui::GetColorU32(colour));
    }
    if (hovered) t.app.ShowDelayedTooltip(GetText(entry.tooltip), false, id, nullptr);
    return clicked;
}

void Separator(float x, float iconY)
{
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, iconY - 2.0f), ImVec2(x, iconY + 18.0f),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.7f);
}

// The pop-ups the buttons open, drawn in every frame while open. The identifiers are made in
// the pane's window, so that a pop-up opened in one pane is drawn by that pane only.
void DrawPopups(ToolbarFrame& t)
{
    const float s = t.scale;
    const float w = t.paneSize.x;
    const float h = t.paneSize.y;
    const std::int32_t channelId = t.channel->id;
    t.app.ShowAboutBox(kAboutPopup, GetText(84), t.counter, ImVec2(330.0f * s, 220.0f * s), ImVec2(kCentred, kCentred));
    // Sized from the pane: at scale 1 a pane of 1200 by 900 gives about 800 by 610 here, and 400
    // by 320 for the groups pop-up below.
    t.app.ShowModal(kContactPopup, GetText(62), t.counter, t.pane, 2.0f / 3.0f * w * s, 2.0f / 3.0f * h * s + 10.0f,
                    nullptr, -1.0f, -1.0f, -1, channelId);
    t.app.ShowModal(kImportPopup, GetText(32), t.counter, t.pane, 1150.0f * s, 600.0f * s, nullptr, kCentred, kCentred,
                    -1, channelId);
    t.app.ShowModal(kGroupsPopup, GetText(455), t.counter, t.pane, w * s / 3.0f, h * s / 3.0f + 20.0f, nullptr,
                    kCentred, kCentred, -1, channelId);
    if (t.app.ShowConfirmDialog(kClearPopup, GetText(183), t.counter, GetActivePaneWindow(t.app)) == 1) {
        // With a filter text set, this removes only the filtered nodes and clears the filter;
        // protected nodes stay in either case.
        const bool deleted = DeleteAllNodes(&t.view, &t.app, channelId);
        Refuse(t, deleted ? 203 : 204);
    }
    // Gives the identifier Act opened only because both run at the same level of the window's ID
    // stack; a PushID around one of them would keep the pop-up from appearing.
    ExportPopup(t.app, *t.channel, ImGui::GetID("export_popup"), t.counter, 0);
    ChannelSettingsPopup(t.app, *t.channel, ImGui::GetID("Channel_popup"), t.counter, 0, t.pane);
}

// The language button and its menu: the other languages reload texts and location names now.
void LanguageButton(ToolbarFrame& t, ImVec2 at, float& bottom)
{
    const char* name = LanguageMenuName(LanguageMenuPosition(GetSettings().language));
    ++t.counter;
    ImGui::SetCursorScreenPos(at);
    const ImVec2 size = ImGui::CalcTextSize(name);
    if (t.app.ButtonCard(ImVec2(at.x + 6.0f, at.y + 2.0f), size, name, 1)) ImGui::OpenPopup(kLanguagePopup);
    // Acts on the item just submitted, the card, so a right click opens the same menu as a left
    // one.
    ImGui::OpenPopupOnItemClick(kLanguagePopup, ImGuiPopupFlags_MouseButtonRight);
    if (ImGui::IsItemHovered()) t.app.ShowDelayedTooltip(GetText(446), false, ImGui::GetItemID(), nullptr);
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    int chosen = -1;
    if (ImGui::BeginPopup(kLanguagePopup)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 2.0f));
        for (int i = 0; i < LanguageMenuCount; ++i) {
            const std::string label = std::string("  ") + LanguageMenuNames[i] + "  ";
            // The index keeps the entries' identifiers apart even if two labels read the same.
            ImGui::PushID(i);
            if (ImGui::Selectable(label.c_str(), false)) chosen = i;
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
        ImGui::EndPopup();
    }
    // Applied only after the pop-up has ended, so the texts are not reloaded while the menu is
    // being built.
    if (chosen >= 0 && chosen != GetSettings().language) ChangeLanguage(chosen);
}

}  // namespace

std::int32_t MainToolbar(TabView& view, AppWindow& app, std::int32_t& counter, TabPane* pane,
                         const ChannelPtr& channel, bool)
{
    // Must stay ahead of the style pushes: a return after them would leave the style stack
    // unbalanced.
    if (pane == nullptr || !channel || !ShowsToolbar(pane->Kind)) return -1;
    ImGuiStyle& style = ImGui::GetStyle();
    // Saved here and put back at the end, so a control that alters the button colour does not
    // affect what is drawn after the tool bar.
    const ImVec4 buttonColour = style.Colors[ImGuiCol_Button];
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10.0f);
    const ImVec2 rowStart = ImGui::GetCursorScreenPos();
    // Measured in every frame, as the widths follow the current language and font.
    const float modeWidth = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                      ImGui::CalcTextSize(GetText(139)).x});
    const ToolbarLayout layout = LayOutToolbar(rowStart.x, rowStart.y, GetSettings().FontSize, modeWidth,
                                               ImGui::CalcTextSize(GetText(365)).x);
    ToolbarFrame frame{app, view, channel, pane, counter, ImVec2(), ToolbarScale(ImGui::GetFontSize()),
                       ImGui::GetWindowSize()};

    for (int i = 0; i < ToolbarButtonCount; ++i) {
        const ButtonEntry& entry = kButtons[i];
        const ImVec2 at(layout.iconX[i], layout.iconY);
        // These two get an extra ID level around the button alone. It is closed before the click
        // is handled, so Act runs at the window's own level.
        const bool ownScope = entry.button == ToolbarButton::VerifyAll || entry.button == ToolbarButton::SpeedTestAll;
        if (ownScope) ImGui::PushID(counter);
        const bool clicked = IconButton(frame, entry, at);
        if (ownScope) ImGui::PopID();
        frame.place = at;
        // Controls with their own code are called in every frame, clicked or not, because they
        // also draw what they have open. The rest reach Act on a click only.
        switch (entry.button) {
        case ToolbarButton::AddRecord: AddRecordControl(frame, clicked); break;
        case ToolbarButton::EditRecord: EditRecordControl(frame, clicked); break;
        case ToolbarButton::Filter: FilterControl(frame, clicked); break;
        case ToolbarButton::ProxyChain: {
            // The table's chain command asks for the builder through the view; taken here once.
            const bool requested = clicked || view.chainRequest != 0;
            // Cleared after being read and before the control runs, so a request raised during
            // that call would last until the next frame.
            view.chainRequest = 0;
            ProxyChainControl(frame, requested);
            break;
        }
        default:
            if (clicked) Act(frame, entry.button);
            break;
        }
    }
    for (float x : layout.separatorX) Separator(x, layout.iconY);

    frame.place = ImVec2(layout.togglesX, layout.iconY);
    // The layout is computed without the pane's kind, so the address box keeps its place when the
    // toggles are not drawn.
    if (ShowsChannelToggles(pane->Kind)) ChannelToggles(frame);
    frame.place = ImVec2(layout.addressX, layout.iconY);
    ImGui::SetCursorScreenPos(frame.place);
    const std::int32_t result = AddressBoxControls(frame);

    // Starts a little below the icons; LanguageButton lowers it if its card reaches further down,
    // so the row's height is known only after that call.
    float bottom = layout.iconY + ToolbarIconSize + 5.0f;
    LanguageButton(frame, ImVec2(layout.languageX, layout.languageY), bottom);
    // Comes after the buttons, so a pop-up opened by a click is drawn in the same frame.
    DrawPopups(frame);

    // The row's items are placed by hand; one item as tall as the row moves the cursor below it.
    ImGui::SetCursorScreenPos(rowStart);
    ImGui::Dummy(ImVec2(1.0f, bottom - rowStart.y));
    style.Colors[ImGuiCol_Button] = buttonColour;
    ImGui::Spacing();
    ImGui::Spacing();
    ImGui::PopStyleVar(2);
    return result;
}
