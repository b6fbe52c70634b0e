// Frame cost of the dock layer with many open tabs, on a headless interface context: one
// strip of 50 tabs, the same with the pointer moving over the strip, 50 tabs spread over a
// 2 by 2 grid, and one strip with a tab being dragged. Prints microseconds per frame.
//   bench_dock [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tests/dock/dock_fixture.h"

namespace {

constexpr int kTabs = 50;

double MicrosecondsPerFrame(DockFixture& f, int frames, const std::function<void(int)>& beforeFrame) {
    f.Frame(5);  // windows and nodes made, tabs laid out
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (beforeFrame) beforeFrame(i);
        f.Frame();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / frames;
}

void Report(const char* what, double micros) { std::printf("%-44s %9.1f us/frame\n", what, micros); }

void FillPanes(DockFixture& f) {
    for (DockPaneId pane = 0; pane < kTabs; ++pane) f.panes.push_back(pane);
    f.insidePane = [](DockPaneId) { ImGui::TextUnformatted("contents of the pane"); };
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::printf("dock layer, %d tabs, %d frames each\n", kTabs, frames);
    {
        DockFixture f;
        FillPanes(f);
        Report("one strip, pointer away", MicrosecondsPerFrame(f, frames, nullptr));
    }
    {
        DockFixture f;
        FillPanes(f);
        Report("one strip, pointer moving over the tabs", MicrosecondsPerFrame(f, frames, [&f](int i) {
                   f.MoveMouse(ImVec2(40.0f + static_cast<float>((i * 7) % 1200), 17.0f));
               }));
    }
    {
        DockFixture f;
        FillPanes(f);
        f.beforeDockSpace = [&f] {
            if (Dock::FindNode(f.MainSpace())) return;
            Dock::BuilderAddNode(f.MainSpace(), DockNodeFlags_DockSpace);
            ImGuiID top = 0, bottom = 0, cells[4] = {};
            Dock::BuilderSplitNode(f.MainSpace(), ImGuiDir_Up, 0.5f, &top, &bottom);
            Dock::BuilderSplitNode(top, ImGuiDir_Left, 0.5f, &cells[0], &cells[1]);
            Dock::BuilderSplitNode(bottom, ImGuiDir_Left, 0.5f, &cells[2], &cells[3]);
            for (DockPaneId pane = 0; pane < kTabs; ++pane) Dock::BuilderDockPane(pane, cells[pane % 4]);
            Dock::BuilderFinish(f.MainSpace());
        };
        f.beforePane = [](DockPaneId) {};
        Report("2 by 2 grid, pointer away", MicrosecondsPerFrame(f, frames, nullptr));
    }
    {
        DockFixture f;
        FillPanes(f);
        f.Frame(5);
        // A tab held and carried along the strip for the whole run.
        f.MoveMouse(ImVec2(50.0f, 17.0f));
        f.Frame();
        f.Button(true);
        f.Frame();
        Report("one strip, a tab being dragged", MicrosecondsPerFrame(f, frames, [&f](int i) {
                   f.MoveMouse(ImVec2(60.0f + static_cast<float>((i * 5) % 1100), 17.0f + static_cast<float>(i % 3)));
               }));
        f.Button(false);
        f.Frame();
    }
    return 0;
}
