// Cost of the node filter at 100,000 nodes on a headless interface context: the rebuild of the
// filtered list for filters that match many, few and no nodes (texts and numbers), and frames of
// the tool bar with the filter pop-up open. A program to run by hand under Wine beside the
// engine test double; it prints its figures and never fails.
//   bench_filter [nodes] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "tests/views/bench_start.h"
#include "tests/support/headless_imgui.h"
#include "views/filter_popup.h"
#include "views/main_toolbar.h"
#include "views/node_filter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, which never goes backwards, so a change of the system time during a run
// cannot distort a figure.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Takes its samples by value, so sorting leaves the caller's order alone. The rank is cut down,
// not interpolated: 300 samples at 0.99 give 296.01, so index 296, with three slower samples above
// it. A p of 0.0 is the smallest sample and 1.0 the largest; p must stay within that range.
double Percentile(std::vector<double> values, double p)
{
    // With a frame count of 0 no samples exist, and size() - 1 would wrap round.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// Derives every field from the index alone, so two runs with the same count measure the same data.
// It locks the channel's mutex itself, so the caller must not hold it.
void Fill(Channel& channel, int count)
{
    static const char* const schemes[] = {"vmess", "vless", "trojan", "ss", "hysteria2", "socks"};
    static const int types[] = {1, 3, 5, 2, 7, 12};
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.nodes.clear();
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<ProxyNode>();
        // Indexes 0 to 6 get kind 0, 7 to 13 kind 1, and index 42 starts again at kind 0.
        const int kind = (i / 7) % 6;  // runs of one type, as imports bring them
        node->type = types[kind];
        node->scheme = schemes[kind];
        // The index written in base 256: 99999 becomes 10.1.134.159.
        node->server = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        node->port = 1000 + (i * 7919) % 60000;
        node->key = node->server + ":" + std::to_string(node->port);
        node->network = i % 2 ? "ws" : "tcp";
        node->tls = kind == 2 ? "secret-password" : (i % 3 == 0 ? "tls" : "");
        node->cipher = "auto";
        node->remarks = i % 5 == 0 ? "office relay" : "";
        node->displayName = i % 4 == 0 ? "HK " + std::to_string(i) : "";
        // Every ninth node gets -1; the others spread over whole numbers from -2 to 897.
        node->latency = i % 9 == 0 ? -1.0f : static_cast<float>((i * 37) % 900) - 2.0f;
        node->jitter = static_cast<float>(i % 50);
        node->speedServer.downloadSpeed = static_cast<float>(i % 300) / 100.0f;
        node->speedServer.uploadSpeed = static_cast<float>(i % 200) / 100.0f;
        node->id = i + 1;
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
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));

    std::shared_ptr<Channel> channel = start.channel;
    GetChannelMap().Insert(channel);
    TabPane pane;
    pane.Kind = 3;
    pane.ChannelId = channel->id;
    pane.WindowName = "pane";
    pane.View = std::make_unique<TabView>();
    TabView& view = *pane.View;
    std::int32_t counter = 0;
    Fill(*channel, nodes);

    for (const char* filter : {"vmess", "HK 1", "office", "443", "-1.0", "12.5", "0.0000", "tls", "no such text"}) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            // Clears the whole buffer, so nothing of a longer earlier text stays behind the new
            // one.
            std::memset(view.filterText, 0, sizeof(view.filterText));
            std::strcpy(view.filterText, filter);
            const auto start = Clock::now();
            // Called without the channel's mutex held, unlike CollectNodeTypes below.
            RebuildFilteredList(view, *channel);
            times.push_back(Ms(start));
        }
        std::printf("rebuild %-14s %6zu shown: best %.1f ms, worst %.1f ms\n", filter, view.filteredNodes.size(),
                    Percentile(times, 0.0), Percentile(times, 1.0));
    }

    {
        std::vector<double> times;
        std::size_t count = 0;
        for (int i = 0; i < 20; ++i) {
            // The clock starts before the lock is taken, so any wait for the mutex counts in the
            // figure.
            const auto start = Clock::now();
            std::lock_guard<std::mutex> lock(channel->mutex);
            count = CollectNodeTypes(channel->nodes).size();
            times.push_back(Ms(start));
        }
        std::printf("type list of the pop-up (%zu types): p50 %.2f ms, worst %.2f ms\n", count, Percentile(times, 0.5),
                    Percentile(times, 1.0));
    }

    // Frames of the tool bar with the filter pop-up open over the whole channel.
    std::memset(view.filterText, 0, sizeof(view.filterText));
    // Goes with the emptied text, so the frames do not start from the last filter's result.
    view.filteredNodes.clear();
    // Times one whole interface frame, not just the tool bar call. It can open the pop-up but
    // never closes it, so the closed frames have to be measured first.
    auto frame = [&](bool open) {
        const auto start = Clock::now();
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1280.0f, 720.0f));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            pane.Window = ImGui::GetCurrentWindow();
            // The id is hashed from the current window's id stack, so this must run between Begin
            // and End of "pane". Checking on each frame opens the pop-up again should it have
            // closed.
            if (open && !ImGui::IsPopupOpen(ImGui::GetID("Filter_popup"), ImGuiPopupFlags_None))
                ImGui::OpenPopupEx(ImGui::GetID("Filter_popup"), ImGuiPopupFlags_None);
            MainToolbar(view, *app, counter, &pane, channel, false);
            ImGui::End();
        });
        return Ms(start);
    };
    // Ten frames whose times are dropped, so first-use work stays out of the samples.
    for (int i = 0; i < 10; ++i) frame(false);
    std::vector<double> closed;
    for (int i = 0; i < frames; ++i) closed.push_back(frame(false));
    // The first of these opens the pop-up, which keeps the opening itself out of the figures.
    for (int i = 0; i < 10; ++i) frame(true);
    std::vector<double> open;
    for (int i = 0; i < frames; ++i) open.push_back(frame(true));
    std::printf("%d nodes, tool bar frame, pop-up closed: p50 %.3f ms, p99 %.3f ms\n", nodes,
                Percentile(closed, 0.5), Percentile(closed, 0.99));
    std::printf("%d nodes, tool bar frame, filter pop-up open: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", nodes,
                Percentile(open, 0.5), Percentile(open, 0.99), Percentile(open, 1.0));
    WaitForWorkers(30000);
    return 0;
}
