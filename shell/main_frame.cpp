#include "shell/main_frame.h"

#include <cstdio>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"

namespace {

constexpr float TitleStripHeight = 35.0f;

// One pane per registered channel, in the channel map's order; a channel whose pane was
// closed does not get a new one.
void EnsureChannelPanes(AppWindow& app)
{
    PaneList& panes = GetPaneList();
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        if (FindPaneByChannel(channel->id) != nullptr) continue;
        TabPane& pane = panes.Add();
        pane.Kind = 3;
        pane.ChannelId = channel->id;
        pane.Title = GetChannelName(*channel);
        if (pane.Title.empty()) pane.Title = GetChannelKey(*channel);
        pane.WindowName = "###corvo_tab" + std::to_string(++app.TabCounter);
        pane.Browser = &app.Browser;
    }
    if (panes.empty()) {
        TabPane& pane = panes.Add();
        pane.Title = "Corvo";
        pane.WindowName = "###corvo_tab" + std::to_string(++app.TabCounter);
        pane.Browser = &app.Browser;
    }
}

void DrawChannelSummary(const TabPane& pane)
{
    ChannelPtr channel = FindChannel(pane.ChannelId);
    if (!channel) {
        ImGui::TextUnformatted(GetText(50));
        return;
    }
    std::string key = GetChannelKey(*channel);
    std::size_t nodes = 0;
    std::string active, display;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        nodes = channel->nodes.size();
        active = channel->activeNode.name;
        display = channel->displayName;
    }
    ImGui::Text("%s: %s", GetText(15), key.c_str());
    ImGui::Text("%s: %s", GetText(43), display.empty() ? GetChannelName(*channel).c_str() : display.c_str());
    ImGui::Text("%s: %zu", GetText(17), nodes);
    ImGui::Text("%s: %s", GetText(16), active.c_str());
}

}  // namespace

void DrawPlainMainFrame(AppWindow& app, float)
{
    EnsureChannelPanes(app);
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    PaneList& panes = GetPaneList();

    TabPane* selected = app.PaneToActivate;
    if (selected == nullptr || !selected->Open) {
        selected = nullptr;
        for (TabPane& pane : panes)
            if (pane.Open) { selected = &pane; break; }
    }

    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, TitleStripHeight));
    ImGui::Begin("##corvo_title", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetCursorPos(ImVec2(10.0f, 0.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Corvo");
    for (TabPane& pane : panes) {
        if (!pane.Open) continue;
        ImGui::SameLine(0.0f, 12.0f);
        ImGui::PushID(&pane);
        if (ImGui::Selectable(pane.Title.c_str(), &pane == selected, 0,
                              ImVec2(ImGui::CalcTextSize(pane.Title.c_str()).x + 16.0f, 0.0f)))
            app.PaneToActivate = &pane;
        ImGui::PopID();
    }
    ImGui::End();

    if (selected == nullptr) return;
    app.SetDefaultToastPane(selected);
    app.SetCurrentPaneName(selected->WindowName);
    ImVec2 bodyPos = viewport->Pos + ImVec2(0.0f, TitleStripHeight);
    ImVec2 bodySize = viewport->Size - ImVec2(0.0f, TitleStripHeight);
    ImGui::SetNextWindowPos(bodyPos);
    ImGui::SetNextWindowSize(bodySize);
    std::string label = selected->Title + selected->WindowName;
    ImGui::Begin(label.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    selected->Window = ImGui::GetCurrentWindow();
    selected->HostWindow = app.Hwnd;
    ImGui::SetCursorPos(ImVec2(12.0f, 10.0f));
    ImGui::BeginGroup();
    DrawChannelSummary(*selected);
    ImGui::EndGroup();
    if (ImGui::GetTopMostPopupModal() == nullptr)
        app.DrawProgress(selected->Window->Pos, selected->Window->Pos + selected->Window->Size, *selected);
    ImGui::End();

    // Every open pane lives in the same body area of the main window; a notification for a
    // pane that is not selected waits until it is.
    for (TabPane& pane : panes) {
        if (!pane.Open) continue;
        pane.Window = selected->Window;
        pane.HostWindow = app.Hwnd;
    }
    app.DrawToast(selected);
}
