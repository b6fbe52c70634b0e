/*
 * Runs interface frames without a window or renderer. Input calls queue events in io; the next
 * Frame lets NewFrame take them in, runs the callback and ends with Render, whose draw data goes
 * nowhere. Frame makes its own context current first, while the input calls go to whichever
 * context is current.
 */
#include "tests/support/headless_imgui.h"
#include "imgui_internal.h"

HeadlessImGui::HeadlessImGui(ImVec2 displaySize) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

HeadlessImGui::~HeadlessImGui() {
    // A callback that throws leaves Frame between NewFrame and Render; the open frame is ended
    // before its context is destroyed.
    if (ImGui::GetCurrentContext() == context_ && ImGui::GetFrameCount() > 0 && GImGui->WithinFrameScope)
        ImGui::EndFrame();
    ImGui::DestroyContext(context_);
}

void HeadlessImGui::Frame(const std::function<void()>& draw, float deltaSeconds) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = deltaSeconds > 0.0f ? deltaSeconds : 1.0f / 60.0f;
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
}

void HeadlessImGui::MoveMouse(ImVec2 pos) { ImGui::GetIO().AddMousePosEvent(pos.x, pos.y); }
void HeadlessImGui::MouseButton(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
void HeadlessImGui::Key(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }
void HeadlessImGui::Char(unsigned int c) { ImGui::GetIO().AddInputCharacter(c); }

// Each step gets its own frame, so the item is hovered before the press arrives.
void HeadlessImGui::Click(ImVec2 pos, const std::function<void()>& draw) {
    MoveMouse(pos);
    Frame(draw);
    MouseButton(ImGuiMouseButton_Left, true);
    Frame(draw);
    MouseButton(ImGuiMouseButton_Left, false);
    Frame(draw);
}
