#pragma once
// The two small right-click menus of the views: the text-edit menu of the text field drawn just
// before it (Copy, Paste, Cut, Delete, Undo, Redo, Select all, then the caller's items) and the
// item menu of caller-given items. The view that owns the field or list draws them every frame;
// they do nothing until a right click opens them.
//
// A chosen edit command waits until the field has its keyboard focus back and then works on the
// library's text-edit state of that field. It never goes through system key presses: those
// reach whatever window has the focus frames later.
#include <cstdint>
#include <string>

#include "imgui.h"

class AppWindowBase;

// Edit command codes (the character codes of ' ( ) * + , -); other codes do nothing.
enum EditCommand : std::int32_t {
    EditCopy = 39,
    EditPaste = 40,
    EditCut = 41,
    EditSelectAll = 42,
    EditUndo = 43,
    EditRedo = 44,
    EditDelete = 45,
};

// A menu text reads label, '|', shortcut; false (the item is not shown) unless it holds exactly
// one '|'.
bool SplitMenuText(const char* text, std::string& label, std::string& shortcut);
// The letter that chooses an item with Ctrl or Alt: the second-to-last character of a shortcut
// longer than 4 characters ('C' of "(Ctrl+C)"), else 0.
char MenuItemKey(const std::string& shortcut);
// The library's key of a letter or digit; ImGuiKey_None for anything else.
ImGuiKey MenuLetterKey(char letter);
// Only a bare "Ctrl+V" shortcut is disabled by an empty clipboard: the default texts read
// "(Ctrl+V)" and stay enabled.
bool IsPasteShortcutBlocked(const std::string& shortcut, bool clipboardHasText);
// Whether a command chosen earlier is carried out at the field's active call that brings the
// step count to `stepAfter` (2 at the first call after the choice). Paste waits longer, and
// both wait longer while a pop-up (a modal form) is open, so the focus has settled first.
bool IsEditCommandDue(std::int32_t command, std::int32_t stepAfter, bool popupOpen);

// The text-edit menu's pending command (UI thread only): steps 0 nothing, 1 chosen this
// frame, 2 and on: the field's active calls since.
struct PendingEditCommand {
    std::int32_t command = 0;
    std::int32_t steps = 0;
    ImGuiID field = 0;  // the field it was chosen for; another field being edited drops it
};
PendingEditCommand& GetPendingEditCommand();

// Call right after the text field. -1 when nothing was chosen or the field is not the one being
// edited, the code of a chosen caller item on the frame of the choice, 0 on the frame a chosen
// edit command is carried out. `items` are texts "label|shortcut", `codes` their codes.
std::int32_t DrawEditMenu(AppWindowBase& window, const char* const* items, const std::int32_t* codes,
                          std::int32_t count);
// The code of the item chosen this frame (a click, or Ctrl/Alt with its key while the menu has
// the focus), 0 when none, -1 while the start-up data is not loaded. An item of code 0 is
// shown disabled.
std::int32_t DrawItemMenu(AppWindowBase& window, ImGuiID popupId, const char* const* items,
                          const std::int32_t* codes, std::int32_t count);
// Applies an edit command to the text field being edited; nothing when none is.
void ApplyEditCommand(std::int32_t command);
