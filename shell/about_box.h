#pragma once
// The About pop-up: the modal title row, the product's name and two attribution lines whose
// texts, icon and card label are deployment settings.
#include <cstdint>

#include "imgui.h"

class AppWindow;

// Centred over the current window when `position` is (-9988, -9988).
constexpr float kCentredAboutPosition = -9988.0f;

// -1, or -2 after a close through the title row. A double click inside it closes it too.
std::int32_t DrawAboutBox(AppWindow& app, const char* name, const char* title, std::int32_t& counter, ImVec2 size,
                          ImVec2 position);
