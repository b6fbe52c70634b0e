#pragma once
// The frame of the program's larger dialogs: a modal pop-up of the interface library, known by
// its name, with the program's own title row (icon, title, round close button) above a bordered
// child region in which the body chosen by the name draws. The About box and the confirm box
// share the title row. While a modal is open the dock layer makes no native windows, so every
// floating window stays inside the main window under the modal's dimming.
//
// One frame: DrawModal returns -1 at once for a closed pop-up (switching native windows back on
// once no modal is open), else places the pop-up, gives it the focus on the frame it first
// shows, draws the title row, then the body, unless the title row closed the pop-up this frame.
#include <cstdint>

#include "imgui.h"
#include "imgui_internal.h"

class AppWindow;
struct TabPane;

// -1 while the pop-up is not open or nothing was decided; -2 when the title row closed it;
// else the body's result. `context` goes to the chain builder only; `nodeRecord` and `number`
// go unchanged to the proxy manager views' bodies.
std::int32_t DrawModal(AppWindow& app, const char* name, const char* title, std::int32_t& counter,
                       TabPane* context, ImVec2 size, void* nodeRecord, ImVec2 position, std::int32_t number,
                       std::int32_t channelId);

// Where a pop-up asked for at `position` with `size` stands in `room` (the main window): no
// larger than the room, and moved in until all of it lies inside, so that each of its sides and
// its close button can be reached. One that fits stays where it was asked for.
ImRect FitModalRect(ImVec2 position, ImVec2 size, const ImRect& room);

// The glyph of the title row's close button: the same cross as the main title bar's close.
constexpr std::int32_t ModalCloseGlyphKind = 3;

// The title row at the top of the current pop-up; sets `result` to -2 and closes the pop-up on
// its close button or Alt+C.
void DrawModalTitleBar(AppWindow& app, std::int32_t& counter, const char* title, std::int32_t& result);

// True (once) when the modal window `id` differs from the one that last took the focus, and
// remembers it: the first frame of a newly shown modal.
bool TakeModalFirstFrame(ImGuiID id);
// Tests only: no modal has taken the focus yet.
void ForgetLastModal();

// Whether a dialog button's key letter fires: Alt+letter always while the dialog's window is
// focused; Ctrl+letter only while no text field is being edited, where Ctrl+C and Ctrl+V
// belong to the text (and a form must not close or import on a copy).
bool DialogKeyFires(bool letterPressed, bool ctrlDown, bool altDown, bool windowFocused, bool textFieldActive);
// DialogKeyFires with the interface library's current keys, focus and active item.
bool DialogKeyPressed(ImGuiKey letter);
// A text field of the interface library is being edited.
bool IsTextFieldActive();
// Gives the keyboard to the next item of the current window, also inside a modal's child
// region.
void FocusNextField();

// A form's Close(C) button, right of the middle of its button row at buttonY; closes the
// pop-up on a click or on its key.
void DrawFormCloseButton(const ImVec2& buttonSize, float buttonY, std::int32_t& counter);
