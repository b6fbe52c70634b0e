#pragma once
// A headless interface context with a dock context over a 1280 by 720 main host, and a frame
// that submits one dock space and a list of panes the way the main frame does.
#include <functional>
#include <string>
#include <vector>

#include "shell/dock/dock.h"
#include "tests/support/headless_imgui.h"

// Native windows as the layer asks for them: numbered from 77, or refused.
class RecordingHosts : public DockHostProvider {
public:
    DockHostId next = 77;
    bool refuse = false;
    std::vector<ImRect> created;
    std::vector<DockHostId> destroyed;
    DockHostId CreateHost(const ImRect& rect) override {
        if (refuse) return 0;
        created.push_back(rect);
        return next++;
    }
    void DestroyHost(DockHostId host) override { destroyed.push_back(host); }
};

class DockFixture {
public:
    explicit DockFixture(ImVec2 display = ImVec2(1280.0f, 720.0f)) : imgui_(display) {
        dock_ = Dock::CreateContext();
        Dock::SetCurrentContext(dock_);
        Dock::SetMainHost(kMainHost, ImRect(ImVec2(0, 0), display));
        Dock::SetTabUiState(&ui_);
        ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    }
    ~DockFixture() { Dock::DestroyContext(dock_); }

    static constexpr DockHostId kMainHost = 1;

    ImGuiID MainSpace() const { return ImHashStr("DockSpace-main"); }

    // Panes shown: pane i is named "Tab <i>###pane<i>".
    std::vector<DockPaneId> panes;
    std::vector<bool> open;
    // Called inside the host window before the dock space and before each pane's Begin.
    std::function<void()> beforeDockSpace;
    std::function<void(DockPaneId)> beforePane;
    std::function<void(DockPaneId)> insidePane;

    static std::string Name(DockPaneId pane) {
        return "Tab " + std::to_string(pane) + "###pane" + std::to_string(pane);
    }

    void DrawFrame() {
        Dock::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("DockSpaceForm", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                         ImGuiWindowFlags_NoBackground);
        if (beforeDockSpace) beforeDockSpace();
        Dock::DockSpace(MainSpace());
        for (size_t i = 0; i < panes.size(); ++i) {
            const DockPaneId pane = panes[i];
            if (open.size() <= i) open.resize(i + 1, true);
            if (!open[i]) continue;
            if (beforePane) beforePane(pane);
            if (Dock::GetPaneNode(pane) == nullptr && !beforePane) Dock::SetNextPaneDock(MainSpace(), ImGuiCond_Once);
            bool isOpen = true;
            const std::string name = Name(pane);
            if (Dock::BeginPaneWindow(pane, name.c_str(), &isOpen) && insidePane) insidePane(pane);
            Dock::EndPaneWindow();
            open[i] = isOpen;
        }
        ImGui::End();
        Dock::EndFrame();
    }

    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) imgui_.Frame([this] { DrawFrame(); });
    }
    void MoveMouse(ImVec2 pos) { imgui_.MoveMouse(pos); }
    void Button(bool down) { imgui_.MouseButton(ImGuiMouseButton_Left, down); }

    // Presses at `from`, moves in steps to `to` and releases there, a frame per step.
    void Drag(ImVec2 from, ImVec2 to, int steps = 6) {
        MoveMouse(from);
        Frame();
        Button(true);
        Frame();
        for (int i = 1; i <= steps; ++i) {
            MoveMouse(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
            Frame();
        }
        Button(false);
        Frame();
        Frame();
    }

    TabUiState ui_;

private:
    HeadlessImGui imgui_;
    DockContext* dock_ = nullptr;
};
