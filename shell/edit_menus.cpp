#include "shell/edit_menus.h"

#include <cstdio>
#include <vector>

#include "common/language_table.h"
#include "common/strings.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"

namespace {

// The library's own key codes for its text-edit state (imgui_widgets.cpp keeps them private);
// they are fixed for the library version in third_party.
constexpr int TextEditKeyDelete = 0x200008;
constexpr int TextEditKeyUndo = 0x20000A;
constexpr int TextEditKeyRedo = 0x20000B;

struct StandardEditItem {
    int text;
    std::int32_t command;
};

// In display order; the text numbers are those of the text table.
constexpr StandardEditItem StandardItems[] = {
    {246, EditCopy}, {247, EditPaste}, {248, EditCut},       {241, EditDelete},
    {249, EditUndo}, {251, EditRedo},  {250, EditSelectAll},
};
constexpr int StandardItemCount = static_cast<int>(sizeof(StandardItems) / sizeof(StandardItems[0]));

bool ClipboardHasText()
{
    const char* text = ImGui::GetClipboardText();
    return text != nullptr && text[0] != '\0';
}

// "     <label>###menuitem<index>": the item keeps its identity when its text changes language.
std::string ItemLabel(const std::string& label, int index)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "###menuitem%d", index);
    return "     " + label + buffer;
}

// One item; true when it was chosen by a click or, with `keysLive`, by its key (which works
// for a disabled item too).
bool MenuItemChosen(const std::string& label, const std::string& shortcut, int index, bool enabled, bool keysLive)
{
    bool chosen = ImGui::MenuItem(ItemLabel(label, index).c_str(), shortcut.c_str(), false, enabled);
    const ImGuiKey key = MenuLetterKey(MenuItemKey(shortcut));
    if (keysLive && key != ImGuiKey_None && ImGui::IsKeyPressed(key, true)) {
        chosen = true;
        // The menu closes this frame and the dialog below gets the focus back at once, while
        // the same letter is its button's key (Ctrl+C closes a form, Ctrl+Y imports): the key
        // stays the menu's until it is let go.
        ImGui::SetKeyOwner(key, ImGui::GetCurrentWindow()->ID, ImGuiInputFlags_LockUntilRelease);
    }
    return chosen;
}

// Ctrl or Alt held while the menu window has the focus.
bool MenuKeysLive()
{
    const ImGuiIO& io = ImGui::GetIO();
    return ImGui::IsWindowFocused() && (io.KeyCtrl || io.KeyAlt);
}

void PushMenuStyle()
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 10.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 8.0f));
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    ImGui::SetNextWindowBgAlpha(0.8f);
}

void PopMenuStyle()
{
    ImGui::PopItemFlag();
    ImGui::PopStyleVar(2);
}

constexpr ImGuiWindowFlags MenuWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// The state's selection (or nothing) as UTF-8 on the clipboard.
void CopySelection(ImGuiInputTextState& state)
{
    state.CursorClamp();
    int first = ImMin(state.GetSelectionStart(), state.GetSelectionEnd());
    int last = ImMax(state.GetSelectionStart(), state.GetSelectionEnd());
    if (first < 0 || last > state.CurLenW || first >= last) return;
    std::vector<char> text(static_cast<std::size_t>(last - first) * 4 + 1);
    ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), state.TextW.Data + first, state.TextW.Data + last);
    ImGui::SetClipboardText(text.data());
}

// The state of the text field being edited, or null when none is.
ImGuiInputTextState* ActiveTextState()
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return nullptr;
    ImGuiContext& g = *context;
    if (g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId) return nullptr;
    return &g.InputTextState;
}

}  // namespace

bool SplitMenuText(const char* text, std::string& label, std::string& shortcut)
{
    if (text == nullptr) return false;
    std::vector<std::string> parts = SplitByCharStream(text, '|');
    if (parts.size() != 2) return false;
    label = parts[0];
    shortcut = parts[1];
    return true;
}

char MenuItemKey(const std::string& shortcut)
{
    return shortcut.size() > 4 ? shortcut[shortcut.size() - 2] : '\0';
}

ImGuiKey MenuLetterKey(char letter)
{
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') return static_cast<ImGuiKey>(ImGuiKey_A + (letter - 'A'));
    if (letter >= '0' && letter <= '9') return static_cast<ImGuiKey>(ImGuiKey_0 + (letter - '0'));
    return ImGuiKey_None;
}

bool IsPasteShortcutBlocked(const std::string& shortcut, bool clipboardHasText)
{
    return !clipboardHasText && shortcut == "Ctrl+V";
}

bool IsEditCommandDue(std::int32_t command, std::int32_t stepAfter, bool popupOpen)
{
    if (command == EditPaste) return stepAfter > (popupOpen ? 20 : 10);
    return stepAfter > (popupOpen ? 10 : 2);
}

PendingEditCommand& GetPendingEditCommand()
{
    static PendingEditCommand pending;
    return pending;
}

std::int32_t DrawEditMenu(AppWindowBase& window, const char* const* items, const std::int32_t* codes,
                          std::int32_t count)
{
    ImGuiContext& g = *GImGui;
    const ImGuiID fieldId = g.LastItemData.ID;
    // The menu and its pending command belong to the field whose edit state the library holds.
    if (fieldId == 0 || g.InputTextState.ID != fieldId) return -1;
    std::int32_t result = -1;
    if (GetSettings().startupDataLoaded.load() == 0) return -1;

    ImGuiWindow* current = g.CurrentWindow;
    const ImGuiID menuId = current->GetID("menu_select_popup");
    const bool rightClick = ImGui::IsMouseClicked(ImGuiMouseButton_Right) || ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // Only a field being edited offers the menu: a field merely showing an old edit state
    // does not.
    if (rightClick && g.ActiveId == fieldId && ImGui::IsItemHovered() && g.NavWindow != nullptr &&
        (g.NavWindow == current || g.NavWindow == current->RootWindow))
        ImGui::OpenPopupEx(menuId, ImGuiPopupFlags_None);

    PendingEditCommand& pending = GetPendingEditCommand();
    if (ImGui::IsPopupOpen(menuId, ImGuiPopupFlags_None)) {
        window.HideToast();
        PushMenuStyle();
        if (ImGui::BeginPopupEx(menuId, MenuWindowFlags)) {
            const bool clip = ClipboardHasText();
            ImGuiWindow* menu = ImGui::GetCurrentWindow();
            ImGui::BringWindowToDisplayFront(menu);
            ImGui::SetCursorPosY(5.0f);
            const bool keysLive = MenuKeysLive();
            std::string label, shortcut;
            for (int i = 0; i < StandardItemCount; ++i) {
                if (!SplitMenuText(GetText(StandardItems[i].text), label, shortcut)) continue;
                const bool enabled = !IsPasteShortcutBlocked(shortcut, clip);
                if (MenuItemChosen(label, shortcut, i, enabled, keysLive)) {
                    pending.command = StandardItems[i].command;
                    pending.steps = 1;
                    pending.field = fieldId;
                    ImGui::CloseCurrentPopup();
                }
            }
            if (count > 0 && items != nullptr && codes != nullptr) {
                ImGui::Separator();
                for (std::int32_t i = 0; i < count; ++i) {
                    if (!SplitMenuText(items[i], label, shortcut)) continue;
                    if (MenuItemChosen(label, shortcut, StandardItemCount + i, true, keysLive)) {
                        result = codes[i];
                        ImGui::CloseCurrentPopup();
                    }
                }
            }
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 4.0f);
            // Inside a modal form a click beside the menu lands on the modal, which keeps the
            // menu open: close what lies above the modal.
            ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g.OpenPopupStack.Size > 1 && modal != nullptr &&
                !menu->Rect().Contains(g.IO.MousePos))
                ImGui::ClosePopupsOverWindow(modal, true);
            ImGui::EndPopup();
        }
        PopMenuStyle();
    }

    if (pending.steps > 0 && pending.field != fieldId) {
        // The user went on to edit another field before the command ran: it was not meant for
        // this one.
        pending = PendingEditCommand();
    } else if (pending.steps == 1) {
        // The frame of the choice: the menu had the focus, the field gets it back.
        ImGui::SetKeyboardFocusHere(-1);
        pending.steps = 2;
    } else if (pending.steps > 1 && g.ActiveId == fieldId) {
        const std::int32_t after = ++pending.steps;
        if (IsEditCommandDue(pending.command, after, g.OpenPopupStack.Size > 0)) {
            const std::int32_t command = pending.command;
            pending = PendingEditCommand();
            ApplyEditCommand(command);
            result = 0;
        }
    }
    return result;
}

std::int32_t DrawItemMenu(AppWindowBase& window, ImGuiID popupId, const char* const* items,
                          const std::int32_t* codes, std::int32_t count)
{
    std::int32_t result = 0;
    if (GetSettings().startupDataLoaded.load() == 0) return -1;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* current = g.CurrentWindow;
    const bool rightClick = ImGui::IsMouseClicked(ImGuiMouseButton_Right) || ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    const bool owns = g.NavWindow == current || (g.NavWindow != nullptr && g.NavWindow == current->RootWindow) ||
                      g.HoveredWindow == current;
    // The click must be over the window: a right click in another pane leaves this one's focus
    // in place and must not open its menu.
    if (rightClick && owns && current->Rect().Contains(g.IO.MousePos)) ImGui::OpenPopupEx(popupId, ImGuiPopupFlags_None);

    if (!ImGui::IsPopupOpen(popupId, ImGuiPopupFlags_None)) return result;
    window.HideToast();
    PushMenuStyle();
    if (ImGui::BeginPopupEx(popupId, MenuWindowFlags)) {
        const bool clip = ClipboardHasText();
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::SetCursorPosY(5.0f);
        const bool keysLive = MenuKeysLive();
        std::string label, shortcut;
        for (std::int32_t i = 0; items != nullptr && codes != nullptr && i < count; ++i) {
            if (!SplitMenuText(items[i], label, shortcut)) continue;
            const bool enabled = codes[i] != 0 && !IsPasteShortcutBlocked(shortcut, clip);
            // An item of code 0 chosen by its key is no choice: the menu stays.
            if (MenuItemChosen(label, shortcut, i, enabled, keysLive) && codes[i] != 0) {
                result = codes[i];
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 4.0f);
        ImGui::EndPopup();
    }
    PopMenuStyle();
    return result;
}

void ApplyEditCommand(std::int32_t command)
{
    ImGuiInputTextState* state = ActiveTextState();
    if (state == nullptr) return;
    const bool readOnly = (state->Flags & ImGuiInputTextFlags_ReadOnly) != 0;
    // A password field never gives its text away, as the library's own Ctrl+C refuses to.
    const bool hidden = (state->Flags & ImGuiInputTextFlags_Password) != 0;
    switch (command) {
    case EditCopy:
    case EditCut:
        if (hidden) return;
        if (!state->HasSelection()) state->SelectAll();
        state->CursorFollow = true;
        CopySelection(*state);
        if (command == EditCut && !readOnly) {
            state->OnKeyPressed(TextEditKeyDelete);
            state->ClearSelection();
        }
        return;
    case EditPaste: {
        // The field pastes through its own Ctrl+V on the next frame, so the inserted text goes
        // through its filters and length limit.
        if (readOnly || !ClipboardHasText() || ImGui::IsKeyDown(ImGuiMod_Ctrl)) return;
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_V, true);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddKeyEvent(ImGuiKey_V, false);
        return;
    }
    case EditSelectAll:
        state->SelectAll();
        state->CursorFollow = true;
        return;
    case EditUndo:
    case EditRedo:
    case EditDelete:
        if (readOnly) return;
        state->OnKeyPressed(command == EditUndo ? TextEditKeyUndo : command == EditRedo ? TextEditKeyRedo : TextEditKeyDelete);
        state->ClearSelection();
        return;
    default:
        return;
    }
}

std::int32_t AppWindow::ShowEditMenu(const char*, std::int32_t, const char* const* items, const std::int32_t* codes,
                                     std::int32_t count)
{
    return DrawEditMenu(*this, items, codes, count);
}

std::int32_t AppWindow::ShowItemMenu(ImGuiID popupId, std::int32_t, const char* const* items,
                                     const std::int32_t* codes, std::int32_t count)
{
    return DrawItemMenu(*this, popupId, items, codes, count);
}

void AppWindow::SendEditCommand(const char*, std::int32_t code)
{
    ApplyEditCommand(code);
}
