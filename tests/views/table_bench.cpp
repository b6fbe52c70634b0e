// Cost of the proxy table at 100,000 nodes on a headless interface context: frames while idle
// and while a batch's results arrive from another thread, each sort key, and the deletions.
// A program to run by hand under Wine beside the engine test double; it prints its figures
// and never fails.
//   bench_table [nodes] [frames]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/proxy_groups.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "tests/views/bench_start.h"
#include "tests/support/headless_imgui.h"
#include "views/node_deletion.h"
#include "views/node_sort.h"
#include "views/proxy_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps when the system time is set, so a long run's figures stay
// comparable. The result keeps its fraction, since a single frame may take less than a
// millisecond.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Takes the values by copy because it sorts them, and the caller's samples keep their frame order.
// The index is cut down, not rounded: for 600 samples, p 0.99 gives 593.01 and so element 593,
// while p 1.0 gives element 599, the maximum. An empty list must return early, as size() - 1 would
// wrap around.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// Rebuilds the list under the channel's mutex. Every field is computed from the index, without
// randomness, so each run and each timed deletion starts from identical nodes.
void Fill(Channel& channel, int count)
{
    std::lock_guard<std::mutex> lock(channel.mutex);
    channel.nodes.clear();
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<ProxyNode>();
        node->type = 1 + i % 18;
        node->scheme = "vmess";
        // The index is spread over the last three parts of the address, so servers stay distinct:
        // node 70000 becomes 10.1.17.112.
        node->server = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        node->port = 1000 + (i * 7919) % 60000;
        node->key = node->server + ":" + std::to_string(node->port);
        // Every tenth node repeats an earlier key.
        if (i % 10 == 9) node->key = "10.0.0.1:1000";
        // The unsigned factor makes the multiplication wrap by rule instead of overflowing, and
        // the remainder scatters the values, so text sorting does not meet a list already in
        // order.
        node->uuid = std::to_string((i * 2654435761u) % 1000003);
        node->cipher = "auto";
        node->network = i % 2 ? "ws" : "tcp";
        // The values run from -2 to 897, so the table also meets the negative ones that stand for
        // no measured latency.
        node->latency = static_cast<float>((i * 37) % 900) - 2.0f;
        node->jitter = static_cast<float>(i % 50);
        // One node in 300 gets a download speed of exactly zero, which is 334 of 100,000.
        node->speedServer.downloadSpeed = static_cast<float>(i % 300) / 100.0f;
        node->globalweb = static_cast<std::uint8_t>(i % 3 == 0);
        node->id = i + 1;
        channel.nodes.push_back(node);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    ViewsBenchStart start;
    if (!StartViewsBench(start)) return 0;
    AppSettings* settings = start.settings;
    AppWindow* app = start.app;
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));

    std::shared_ptr<Channel> channel = start.channel;
    channel->groups[""];
    GetChannelMap().Insert(channel);
    TabPane pane;
    pane.Kind = 3;
    pane.ChannelId = channel->id;
    pane.View = std::make_unique<TabView>();
    std::int32_t counter = 0;
    Fill(*channel, nodes);

    // Draws the pane once and returns the time of the whole interface frame, not of the table call
    // alone. Position and size are set again each time, so every sample lays out the same 1280 by
    // 720 area.
    auto frame = [&] {
        const auto start = Clock::now();
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1280.0f, 720.0f));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            ProxyTableView(pane.View.get(), *app, counter, &pane, false);
            ImGui::End();
        });
        return Ms(start);
    };
    // Ten frames go unmeasured, so that whatever the first ones build does not count as idle cost.
    for (int i = 0; i < 10; ++i) frame();
    std::vector<double> idle;
    for (int i = 0; i < frames; ++i) idle.push_back(frame());
    std::printf("%d nodes, idle frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", nodes, Percentile(idle, 0.5),
                Percentile(idle, 0.99), Percentile(idle, 1.0));

    // A batch's results: 10,000 a second from another thread, under the channel's mutex.
    std::atomic<bool> stop{false};
    std::atomic<long> applied{0};
    std::thread writer([&] {
        // An exception leaving a thread's function would end the whole program, so it is swallowed
        // here and the figures already gathered can still be printed.
        try {
            const auto start = Clock::now();
            long done = 0;
            while (!stop.load()) {
                // The target comes from elapsed time, ten results per millisecond, so a writer
                // kept waiting catches up: after 16 ms blocked on the mutex it has about 160 more
                // to apply.
                const long due = static_cast<long>(Ms(start) * 10.0);
                std::lock_guard<std::mutex> lock(channel->mutex);
                // The emptiness test also guards the remainder below against division by zero.
                // Past the last node the writer starts again at the first.
                for (; done < due && !channel->nodes.empty(); ++done) {
                    ProxyNode& node = *channel->nodes[static_cast<std::size_t>(done) % channel->nodes.size()];
                    node.latency = static_cast<float>(done % 700);
                    node.testPhase = 255;
                }
                applied.store(done);
            }
        } catch (...) {
        }
    });
    app->StartProgress(nodes, "mainprogress", "", 0, channel->id, 600000);
    std::vector<double> busy;
    const auto busyStart = Clock::now();
    for (int i = 0; i < frames; ++i) busy.push_back(frame());
    const double busySeconds = Ms(busyStart) / 1000.0;
    stop.store(true);
    // Once the writer has joined, the applied count is final and the sorts below run without a
    // second thread touching the nodes.
    writer.join();
    app->FinishAllProgress();
    std::printf("during results: p50 %.3f ms, p99 %.3f ms; %ld results applied in %.2f s (%.0f/s)\n",
                Percentile(busy, 0.5), Percentile(busy, 0.99), applied.load(), busySeconds,
                static_cast<double>(applied.load()) / busySeconds);

    // The list is not refilled between sorts, so each starts from whatever order the previous one
    // left. A name added here must be known to FindSortKey, whose result is used without a null
    // check.
    for (const char* key : {"DlSpeed", "UlSpeed", "port", "type", "host", "username", "password", "protocol",
                            "response", "globalweb", "jitter"}) {
        // The sort calls take only a direction and a channel, so the key has to be in the settings
        // before they run.
        settings->SetCommandWord(key);
        const SortKeyInfo* info = FindSortKey(key);
        for (bool greatestFirst : {false, true}) {
            const auto start = Clock::now();
            if (info->kind == SortKind::Numeric) SortNodesNumeric(greatestFirst, channel->id);
            else SortNodesText(greatestFirst, channel->id);
            std::printf("sort %-9s %s: %.1f ms\n", key, greatestFirst ? "descending" : "ascending ", Ms(start));
        }
    }

    // Refills the list before starting the clock, so each deletion begins with the full count and
    // the filling is not part of its figure.
    auto timed = [&](const char* what, const std::function<void()>& body) {
        Fill(*channel, nodes);
        const auto start = Clock::now();
        body();
        std::printf("%s: %.1f ms, %zu nodes left\n", what, Ms(start), channel->nodes.size());
        // The re-apply's add thread pauses between links: an empty re-apply ends it.
        {
            // The block releases the mutex before the group switch: std::mutex is not recursive,
            // so a callee locking it on this thread would hang.
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->groups[""].clear();
            channel->nodes.clear();
        }
        SwitchChannelGroup(*channel, "", false);
        // Without this wait, an add thread from one measurement could still be running during the
        // next one.
        GetChannelManager().WaitForNodeAdds(30000);
    };
    timed("delete zero-speed nodes", [&] { DeleteNodesByCriterion(app, &pane, 1, channel->id); });
    timed("remove duplicates", [&] { RemoveDuplicateNodes(app, &pane, channel); });
    timed("clear the list", [&] { DeleteAllNodes(pane.View.get(), app, channel->id); });
    // What every deletion ends with: storing the list and handing its links to the library.
    timed("group re-apply alone", [&] { SwitchChannelGroup(*channel, "", true); });
    WaitForWorkers(30000);
    return 0;
}
