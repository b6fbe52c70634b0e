/*
 * Draws the settings view as a two-column table: page entries on the left, the chosen page on the
 * right. A click in the list changes the shared view state, and the switch further down reads it
 * in the same frame, so the new page appears at once. The subscription entry can also unfold a
 * nested list of channels, and picking one sets both the page and the remembered channel. One
 * running counter supplies the ImGui ids and is handed on to the page, so the drawing order
 * decides the ids.
 */
#include <string>

#include "common/image_types.h"
#include "common/language_table.h"
#include "common/texture_upload.h"
#include "engine/channel_manager.h"
#include "imgui.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "views/settings/page_frame.h"
#include "views/settings/rule_page.h"
#include "views/settings/settings_pages.h"
#include "views/settings/server_page.h"
#include "views/settings/subscription_page.h"

namespace {

struct PageEntry {
    std::int32_t page;
    int label;
    int tooltip;
    int iconResource;      // a "PNG" resource of the program, or 0
    const char* iconName;  // else the image-pack entry
};

// A row's position picks its image in pageIcons, while its page number is what a click stores and
// the switch compares. Here the two agree; a reordered table would still work, because the images
// are loaded by position too.
const PageEntry PageEntries[] = {
    {0, 371, 372, 364, nullptr}, {1, 426, 377, 168, nullptr}, {2, 378, 379, 378, nullptr},
    {3, 380, 381, 376, nullptr}, {4, 175, 107, 366, nullptr}, {5, 322, 323, 139, nullptr},
    {6, 148, 286, 0, "PACIco"},
};
static_assert(sizeof(PageEntries) / sizeof(PageEntries[0]) == sizeof(SettingsViewState::pageIcons) /
                                                                   sizeof(SettingsViewState::pageIcons[0]),
              "one image a page entry");
constexpr int ChannelMarkerResource = 205;

void LoadPageIcons(AppWindow& app, SettingsViewState& view)
{
    if (view.iconsLoaded) return;
    AppWindow* main = GetApp();
    // A window without a device of its own borrows the main window's. With neither, the function
    // returns before the flag is set, so the next frame tries again.
    ID3D11Device* device = app.Device != nullptr ? app.Device : main != nullptr ? main->Device : nullptr;
    if (device == nullptr) return;
    // Set before the loads, so they run once; an image that fails to load is not retried on later
    // frames.
    view.iconsLoaded = true;
    auto load = [device](int resource) {
        return reinterpret_cast<ImTextureID>(LoadResourceTexture(resource, kImageTypePng, device));
    };
    for (std::size_t i = 0; i < sizeof(PageEntries) / sizeof(PageEntries[0]); ++i)
        if (PageEntries[i].iconResource != 0) view.pageIcons[i] = load(PageEntries[i].iconResource);
    view.channelMarker = load(ChannelMarkerResource);
}

void DrawChannelEntries(AppWindow& app, std::int32_t& counter, SettingsViewState& view, std::int32_t entryWidth)
{
    const std::string settingsTab = GetText(19);
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        // The name is checked before the counter is advanced, so a skipped channel uses up no id.
        // If the settings text is empty, no channel is skipped.
        const std::string name = GetChannelName(*channel);
        // The settings tab's own channel is not a listing entry.
        if (!settingsTab.empty() && name == settingsTab) continue;
        ImGui::PushID(counter++);
        // The entry moves 20 to the right and is made 20 narrower, so its right edge lines up with
        // the page entries above.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 20.0f);
        const bool remembered = channel->id == view.rememberedChannelId;
        const ImTextureID marker = remembered ? view.channelMarker : ImTextureID();
        if (app.SettingsPageItem(marker, name.c_str(), ImVec2(16.0f, 16.0f), ImVec2(0.0f, 0.0f),
                                 view.page == 4, entryWidth - 20, 28, true, ImVec2(0.0f, 0.0f))) {
            view.page = 4;
            view.rememberedChannelId = channel->id;
        }
        ImGui::PopID();
    }
}

}  // namespace

SettingsViewState& GetSettingsViewState()
{
    static SettingsViewState state;
    return state;
}

void SettingsView(AppWindow& app, std::int32_t& counter, TabPane* pane)
{
    SettingsViewState& view = GetSettingsViewState();
    // A closed channel is forgotten before anything reads it.
    if (view.rememberedChannelId != 0 && !FindChannel(view.rememberedChannelId)) view.rememberedChannelId = 0;
    ImGui::BeginGroup();
    const float windowWidth = ImGui::GetWindowWidth();
    // ImGui wants EndTable only after a BeginTable that returned true, but the group is already
    // open and must be closed on this path as well.
    if (!ImGui::BeginTable("##properties", 2, ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY, ImVec2(0.0f, 0.0f))) {
        ImGui::EndGroup();
        return;
    }
    // Stretch columns take these values as weights, so only their ratio counts: a share of 0.25 in
    // a window of 1000 gives 250 to 750.
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch, windowWidth * view.listShare);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch, windowWidth * (1.0f - view.listShare));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);

    ImGui::Indent(25.0f);
    const float available = ImGui::GetContentRegionAvail().x;
    const std::int32_t entryWidth = ListEntryWidth(available);
    // Measured from the column as it is now, so a width the user dragged is what the next newly
    // created table starts from. It has to follow the Indent, which already reduces the available
    // width.
    view.listShare = ListShare(available, windowWidth);
    LoadPageIcons(app, view);
    for (std::size_t i = 0; i < sizeof(PageEntries) / sizeof(PageEntries[0]); ++i) {
        const PageEntry& entry = PageEntries[i];
        ImGui::PushID(counter++);
        const ImTextureID texture = entry.iconName != nullptr ? app.GetIconTexture(entry.iconName) : view.pageIcons[i];
        if (app.SettingsPageItem(texture, GetText(entry.label), ImVec2(16.0f, 16.0f), ImVec2(0.0f, 0.0f),
                                 view.page == entry.page, entryWidth, 28, true, ImVec2(0.0f, 0.0f))) {
            view.page = entry.page;
            // Each click on this entry folds or unfolds the channel list, even when its page is
            // already showing. The remembered channel stays as it is.
            if (entry.page == 4) view.channelList = !view.channelList;
        }
        // Both calls report the last item submitted, so they must come before the nested channel
        // entries are drawn, or the tooltip would belong to one of those.
        const bool hovered = ImGui::IsItemHovered();
        const ImGuiID item = ImGui::GetItemID();
        ImGui::PopID();
        if (hovered) app.ShowDelayedTooltip(GetText(entry.tooltip), true, item, nullptr);
        if (entry.page == 4 && view.channelList) DrawChannelEntries(app, counter, view, entryWidth);
    }
    ImGui::Unindent(25.0f);

    ImGui::TableSetColumnIndex(1);
    const ImVec2 origin = ImGui::GetCursorPos();
    const float pageWidth = ImGui::GetContentRegionAvail().x;
    // Applies to every widget the page draws, so it is popped only after the switch; each case
    // must break rather than return to keep the style stack balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 3.0f));
    switch (view.page) {
    case 0: GeneralSettingsPage(app, origin.x, origin.y, counter, pane, pageWidth); break;
    case 1: SearchSettingsPage(app, origin.x, origin.y, counter, pane, pageWidth); break;
    case 2: VerifySettingsPage(app, origin.x, origin.y, counter, pane, pageWidth); break;
    case 3: SpeedTestSettingsPage(app, origin.x, origin.y, counter, pane, pageWidth); break;
    case 4: SubscriptionListPage(app, origin.x, origin.y, counter, 1, pane, view.rememberedChannelId, view.channelList); break;
    case 5: SpeedServerListPage(app, origin.x, origin.y, counter, pane, 1); break;
    // Takes page 6 and any number without a case of its own, so the right column is not left
    // empty.
    default: SplitRulePage(app, origin.x, origin.y, counter, pane, pageWidth); break;
    }
    ImGui::PopStyleVar();
    ImGui::EndTable();
    ImGui::EndGroup();
}

// Runs from a namespace-scope initializer in settings_startup.cpp, so it should rely on nothing
// that is set up later in the program's start. It only stores the callback and draws nothing.
void InstallSettingsView()
{
    GetPaneServices().settingsView = [](AppWindow& app, std::int32_t& counter, TabPane* pane) {
        SettingsView(app, counter, pane);
    };
}
