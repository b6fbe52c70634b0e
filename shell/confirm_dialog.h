#pragma once
// The yes/no question box: an ordinary pop-up of the interface library centred over a given
// window, with the modal title row, the question and OK/Cancel buttons. The caller opens it by
// name and calls DrawConfirmDialog every frame until it answers 1 (OK) or -2 (Cancel, closed).
#include <cstdint>

#include "imgui.h"

class AppWindow;
struct ImGuiWindow;

constexpr float kConfirmMaxWidth = 700.0f;

// The box for a question `textSize` big: 30 pixels wider than the text and 150 higher, at least
// 1.7 times as wide as high, at most 700 wide; a text wider than three wrapped lines makes the
// box one font size taller for each further line.
ImVec2 ConfirmBoxSize(ImVec2 textSize, float fontSize);

// -1 while no answer (also: no window, or the pop-up is not open in the current window's id
// scope); 1 on OK or Alt+Y; -2 on Cancel, Alt+C or the title row's close. The Alt keys answer
// whether or not the box has the focus.
std::int32_t DrawConfirmDialog(AppWindow& app, const char* name, const char* question, std::int32_t& counter,
                               ImGuiWindow* window);
