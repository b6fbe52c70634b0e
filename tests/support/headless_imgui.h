#pragma once
// A Dear ImGui context with no back end, for testing interface logic without a window:
// the display size is set, the font atlas is built, and input is injected through io.
#include <functional>
#include "imgui.h"

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 displaySize = ImVec2(1280.0f, 720.0f));
    ~HeadlessImGui();
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // Runs one frame: NewFrame, the callback, Render. deltaSeconds advances io.DeltaTime.
    void Frame(const std::function<void()>& draw, float deltaSeconds = 1.0f / 60.0f);

    void MoveMouse(ImVec2 pos);
    void MouseButton(int button, bool down);
    void Key(ImGuiKey key, bool down);
    void Char(unsigned int c);

    // Moves to pos, presses and releases the left button over three frames of `draw`.
    void Click(ImVec2 pos, const std::function<void()>& draw);

    ImGuiContext* Context() const { return context_; }

private:
    ImGuiContext* context_ = nullptr;
};
