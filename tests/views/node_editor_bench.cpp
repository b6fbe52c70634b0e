// Cost of the node editor at 100,000 nodes on a headless interface context: opening the add and
// the edit modal (the work list's copies and the record labels) and an editor frame while the
// record list is open. A program to run by hand under Wine beside the engine test double; it
// prints its figures and never fails.
//   bench_node_editor [nodes] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "tests/views/bench_start.h"
#include "tests/support/headless_imgui.h"
#include "views/node_editor.h"
#include "views/node_work_list.h"
#include "views/toolbar_actions.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time in fractional milliseconds, from a clock that is not moved by changes to the system
// time.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Sorts its own copy, so the caller's samples keep their order. The position is rounded down: of
// 300 samples, 0.99 gives 296.01 and so index 296; of five, 0.5 gives the middle one and 1.0 the
// largest. p must lie between 0 and 1.
double Percentile(std::vector<double> values, double p)
{
    // A run with 0 frames leaves the sample lists empty, and size() - 1 would then wrap round to a
    // huge index.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void Fill(Channel& channel, int count)
{
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.nodes.clear();
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->scheme = i % 2 ? "vless" : "trojan";
        // Spreads the index over three address bytes: 70000 becomes 10.1.17.112.
        node->server = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                       std::to_string(i % 256);
        node->port = 1000 + (i * 7919) % 60000;
        node->key = node->server + ":" + std::to_string(node->port);
        node->name = "node " + std::to_string(i);
        node->displayName = "JP Tokyo";
        // The product is unsigned and wraps by definition, so the numbers are scattered but the
        // same in each run.
        node->uuid = std::to_string((i * 2654435761u) % 1000003);
        node->link = node->scheme + "://" + node->uuid + "@" + node->key + "?security=tls#" + node->name;
        node->id = NextNodeId();
        channel.nodes.push_back(node);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    ViewsBenchStart start;
    if (!StartViewsBench(start)) return 0;
    AppWindow* app = start.app;
    InstallNodeEditor();
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));

    std::shared_ptr<Channel> channel = start.channel;
    GetChannelMap().Insert(channel);
    TabPane pane;
    pane.Kind = 3;
    pane.ChannelId = channel->id;
    pane.View = std::make_unique<TabView>();
    TabView& view = *pane.View;
    std::int32_t counter = 0;
    Fill(*channel, nodes);

    // One tool-bar frame of the two buttons' controls in the pane window.
    auto frame = [&](bool add, bool edit) {
        // The time covers the whole interface frame, not just the two controls.
        const auto start = Clock::now();
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1280.0f, 720.0f));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            pane.Window = ImGui::GetCurrentWindow();
            counter = 0;
            ToolbarFrame toolbar{*app, view, channel, &pane, counter, ImVec2(), 1.0f, ImVec2(1280.0f, 720.0f)};
            // Both controls are called in frames without a click too, because an open modal is
            // drawn from here. The flag stands in for the button's click.
            AddRecordControl(toolbar, add);
            EditRecordControl(toolbar, edit);
            ImGui::End();
        });
        return Ms(start);
    };
    // Closes the modal as a user would. Move, press and release get a frame each, since the
    // interface compares the mouse state between frames. The button's place comes from the editor
    // state, so the modal must have been drawn before this is called.
    auto closeModal = [&] {
        const ImVec2 close = GetNodeEditorState().closeButton.GetCenter();
        imgui.MoveMouse(close);
        frame(false, false);
        imgui.MouseButton(0, true);
        frame(false, false);
        imgui.MouseButton(0, false);
        frame(false, false);
        imgui.MoveMouse(ImVec2(2.0f, 2.0f));
        frame(false, false);
    };

    std::vector<double> addOpen;
    std::vector<double> editOpen;
    for (int i = 0; i < 5; ++i) {
        addOpen.push_back(frame(true, false));
        frame(false, false);
        closeModal();
        // Set anew in each round, because opening the add modal moves the selection past the shown
        // rows. The edit control needs a row that exists.
        view.selectedRow = nodes / 2;
        editOpen.push_back(frame(false, true));
        frame(false, false);
        closeModal();
    }
    std::printf("%d nodes, opening the add modal: p50 %.1f ms, max %.1f ms\n", nodes, Percentile(addOpen, 0.5),
                Percentile(addOpen, 1.0));
    std::printf("%d nodes, opening the edit modal: p50 %.1f ms, max %.1f ms\n", nodes, Percentile(editOpen, 0.5),
                Percentile(editOpen, 1.0));

    // The parts of an opening: the deep copies alone, and the record labels alone.
    std::vector<double> copies;
    std::vector<double> labels;
    for (int i = 0; i < 5; ++i) {
        // A fresh list in each round keeps the cost of its memory in the figure.
        NodeList scratch;
        auto start = Clock::now();
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            CopyUsableNodes(channel->nodes, scratch);
        }
        copies.push_back(Ms(start));
        start = Clock::now();
        std::vector<std::string> texts;
        // Reserving first keeps the vector's regrowth out of the label time.
        texts.reserve(scratch.size());
        // Record labels count from 1, while the list is indexed from 0.
        for (std::size_t n = 0; n < scratch.size(); ++n) texts.push_back(NodeRecordLabel(n + 1, *scratch[n]));
        labels.push_back(Ms(start));
    }
    std::printf("of which the copies: p50 %.1f ms; the labels: p50 %.1f ms\n", Percentile(copies, 0.5),
                Percentile(labels, 0.5));

    // This modal stays open for both measurements below. The five untimed frames after it keep the
    // cost of opening out of the samples.
    frame(true, false);
    for (int i = 0; i < 5; ++i) frame(false, false);
    std::vector<double> closedList;
    for (int i = 0; i < frames; ++i) closedList.push_back(frame(false, false));
    const ImVec2 list = GetNodeEditorState().recordList.GetCenter();
    imgui.MoveMouse(list);
    frame(false, false);
    imgui.MouseButton(0, true);
    frame(false, false);
    imgui.MouseButton(0, false);
    frame(false, false);
    std::vector<double> openList;
    for (int i = 0; i < frames; ++i) openList.push_back(frame(false, false));
    // The modal itself takes one place on the pop-up stack, so the record list is open when there
    // is more than one. If the click missed, the printed line says so, and its second pair of
    // figures is not for an open list.
    const bool listOpen = ImGui::GetTopMostPopupModal() != nullptr && ImGui::GetCurrentContext()->OpenPopupStack.Size > 1;
    std::printf("editor frame: p50 %.3f ms, p99 %.3f ms; with the record list open%s: p50 %.3f ms, p99 %.3f ms\n",
                Percentile(closedList, 0.5), Percentile(closedList, 0.99), listOpen ? "" : " (not open!)",
                Percentile(openList, 0.5), Percentile(openList, 0.99));
    // Comes before the return, which destroys the pane and the interface context.
    WaitForWorkers(30000);
    return 0;
}
