#include "shell/modal_frame.h"

#include "common/fnv1a.h"
#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/feedback_form.h"
#include "shell/glyph_buttons.h"
#include "shell/import_form.h"
#include "shell/pane_services.h"
#include "shell/channel_release.h"

namespace {

// The modal window that last took the focus; a modal takes it once, when it first shows.
ImGuiID lastModalId = 0;

void SetExtraHosts(bool enabled)
{
    // Headless drawing (tests, the start-up) may run without a dock layer.
    if (Dock::GetCurrentContext() != nullptr) Dock::SetExtraHostsEnabled(enabled);
}

}  // namespace

bool TakeModalFirstFrame(ImGuiID id)
{
    if (id == lastModalId) return false;
    lastModalId = id;
    return true;
}

void ForgetLastModal() { lastModalId = 0; }

bool DialogKeyFires(bool letterPressed, bool ctrlDown, bool altDown, bool windowFocused, bool textFieldActive)
{
    if (!letterPressed || !windowFocused) return false;
    return altDown || (ctrlDown && !textFieldActive);
}

bool IsTextFieldActive()
{
    ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
}

void FocusNextField()
{
    // The library's focus request only scores items of the focus scope the navigation is in,
    // and moving the navigation into a child region does not move that scope: focusing the
    // child first does, else the request lands on nothing and the field stays inactive.
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    ImGui::SetKeyboardFocusHere();
}

bool DialogKeyPressed(ImGuiKey letter)
{
    const ImGuiIO& io = ImGui::GetIO();
    return DialogKeyFires(ImGui::IsKeyPressed(letter, true), io.KeyCtrl, io.KeyAlt,
                          ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows), IsTextFieldActive());
}

void DrawModalTitleBar(AppWindow& app, std::int32_t& counter, const char* title, std::int32_t& result)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float fontSize = ImGui::GetFontSize();
    ImGui::SetCursorPos(ImGui::GetCursorPos() + ImVec2(5, 5));
    const ImVec2 iconPos = ImGui::GetCursorScreenPos() + ImVec2(0, (fontSize - 16.0f) * 0.5f - 2.0f);
    app.DrawIconImage(iconPos, "AppIco", ImVec2(16, 16), ImTextureID(), 1.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 30.0f);
    ImGui::TextUnformatted(title != nullptr ? title : "");
    ImGui::SameLine();

    ImGui::PushID(counter++);
    const ImGuiID id = window->GetID("##CLOSEBTN");
    // The close square is one font size wide, 30 pixels in from the right edge; the round glyph
    // button is centred on it, so its cross sits where the square's would.
    const ImVec2 corner(window->Pos.x + window->Size.x - 30.0f, ImGui::GetCursorScreenPos().y + 3.0f);
    const ImVec2 squareCentre = corner + ImVec2(fontSize, fontSize) * 0.5f;
    const ImVec2 glyphPos = squareCentre - ImVec2(GlyphBoxSize, GlyphBoxSize) * 0.5f;
    const bool pressed = app.DrawGlyphButton(nullptr, id, glyphPos, ModalCloseGlyphKind, nullptr, true);
    // Alt, not Ctrl: Ctrl+C inside a form's text field is a copy. A pop-up above the dialog (a
    // field's edit menu) has the keyboard: its Alt+C is the menu's Copy.
    const bool popupAbove = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId);
    const bool altC = !popupAbove && ImGui::GetIO().KeyAlt && ImGui::IsKeyPressed(ImGuiKey_C, true);
    if (pressed || altC) {
        result = -2;
        ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();

    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + fontSize + 10.0f);
    ImGui::Dummy(ImVec2(0, 0));
}

ImRect FitModalRect(ImVec2 position, ImVec2 size, const ImRect& room)
{
    const ImVec2 fitted(ImMin(size.x, room.GetWidth()), ImMin(size.y, room.GetHeight()));
    const ImVec2 placed(ImClamp(position.x, room.Min.x, room.Max.x - fitted.x),
                        ImClamp(position.y, room.Min.y, room.Max.y - fitted.y));
    return ImRect(placed, placed + fitted);
}

std::int32_t DrawModal(AppWindow& app, const char* name, const char* title, std::int32_t& counter,
                       TabPane* context, ImVec2 size, void* nodeRecord, ImVec2 position, std::int32_t number,
                       std::int32_t channelId)
{
    ++counter;
    std::int32_t result = -1;
    if (name == nullptr || !ImGui::IsPopupOpen(name)) {
        if (ImGui::GetTopMostPopupModal() == nullptr) SetExtraHosts(true);
        return -1;
    }
    // A native window made now would leave the modal's dimmed main window behind it.
    SetExtraHosts(false);

    ImGuiWindow* caller = ImGui::GetCurrentWindow();
    if (position.x < 0 && position.y < 0)
        position = caller->Pos + (caller->Size - size) * 0.5f;
    // Every native window is off while a modal is open: the main window is all the room there is,
    // less the margin the interface library keeps pop-ups inside.
    const ImGuiViewport* mainViewport = ImGui::GetMainViewport();
    const ImVec2 margin = ImGui::GetStyle().DisplaySafeAreaPadding;
    const ImRect room(mainViewport->Pos + margin, mainViewport->Pos + mainViewport->Size - margin);
    position = FitModalRect(position, size, room).Min;
    ImGui::SetNextWindowPos(position, ImGuiCond_Appearing, ImVec2(0, 0));
    // A pop-up already open keeps inside the window when the window shrinks or the pop-up is
    // dragged out.
    if (const ImGuiWindow* shown = ImGui::FindWindowByName(name); shown != nullptr && shown->WasActive) {
        const ImVec2 kept = FitModalRect(shown->Pos, shown->Size, room).Min;
        if (kept.x != shown->Pos.x || kept.y != shown->Pos.y) ImGui::SetNextWindowPos(kept, ImGuiCond_Always);
    }
    ImGui::SetNextWindowSize(size, ImGuiCond_Once);
    // The size asked for once, never more than the window: in a larger window it is whole again.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), room.GetSize());
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_Popup;
    if (!ImGui::BeginPopupModal(name, nullptr, flags)) return result;

    ImGuiWindow* modal = ImGui::GetCurrentWindow();
    const bool firstFrame = TakeModalFirstFrame(modal->ID);
    if (firstFrame) ImGui::FocusWindow(modal);

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    DrawModalTitleBar(app, counter, title, result);
    const float childHeight = modal->Size.y - ImGui::GetFontSize() - 15.0f;
    ImGui::BeginChild("BeginModalsChild", ImVec2(0, childHeight), true, ImGuiWindowFlags_NoScrollbar);
    // The frame the title row closed the pop-up, the body neither draws nor acts: a Send or OK
    // pressed with the same keys would otherwise work on a form already gone.
    if (result != -2) {
        switch (Fnv1a64(name)) {
        case Fnv1a64("popupgroup"):
            DrawProxyGroups(app, ImGui::GetCursorScreenPos(), counter, channelId);
            break;
        case Fnv1a64("addproxy_popup"):
        case Fnv1a64("editproxy_popup"):
            result = DrawNodeEditor(app, position, counter, firstFrame, nodeRecord, number, channelId, 0);
            break;
        case Fnv1a64("Relay_popup"):
            DrawProxyChainBuilder(app, caller->Pos, counter, context, firstFrame, nodeRecord, channelId, number);
            break;
        case Fnv1a64("email_popup"): DrawFeedbackForm(app, counter, firstFrame, GetShellJobQueue()); break;
        case Fnv1a64("import_popup"): DrawImportForm(app, counter, firstFrame, channelId); break;
        default: break;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::EndPopup();
    // Closed this frame and no other modal left: floating windows may have their own native
    // windows again at once, whether or not the caller keeps calling.
    if (!ImGui::IsPopupOpen(name) && ImGui::GetTopMostPopupModal() == nullptr) SetExtraHosts(true);
    return result;
}

std::int32_t AppWindow::ShowModal(const char* name, const char* title, std::int32_t& counter, TabPane* pane,
                                  float width, float height, void* list, float x, float y, std::int32_t index,
                                  std::int32_t channelId)
{
    return DrawModal(*this, name, title, counter, pane, ImVec2(width, height), list, ImVec2(x, y), index, channelId);
}

void DrawFormCloseButton(const ImVec2& buttonSize, float buttonY, std::int32_t& counter)
{
    ImGui::SetCursorPos(ImVec2(ImGui::GetCurrentWindow()->Size.x * 0.5f + buttonSize.x * 0.25f, buttonY));
    ImGui::PushID(counter++);
    const std::string closeLabel = std::string(GetText(21)) + "(C)";
    if (ImGui::Button(closeLabel.c_str(), buttonSize) || DialogKeyPressed(ImGuiKey_C)) ImGui::CloseCurrentPopup();
    ImGui::PopID();
}
