// Cost of the proxy chain builder at 100,000 candidates on a headless interface context: the
// opening (candidate copy, chain nodes dropped, a saved chain's hops found) and its frames.
// A program to run by hand under Wine beside the engine test double; it prints its figures
// and never fails.
//   bench_chain [nodes] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "tests/double/engine_double_client.h"
#include "tests/views/bench_start.h"
#include "tests/support/headless_imgui.h"
#include "views/chain_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Takes its own copy to sort, so the caller keeps its samples in the order they were measured. p
// runs from 0 to 1 and the index is cut down, never interpolated: for 20 values 0.5 gives 9.5, so
// index 9, the tenth smallest, and 1.0 gives index 19, the maximum. No samples gives 0.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    ViewsBenchStart start;
    if (!StartViewsBench(start)) return 0;
    AppWindow* app = start.app;
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));

    std::shared_ptr<Channel> channel = start.channel;
    GetChannelMap().Insert(channel);
    TabPane pane;
    pane.Kind = 3;
    pane.ChannelId = channel->id;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 0; i < nodes; ++i) {
            auto node = std::make_shared<ProxyNode>();
            // The index is spread over three octets, so addresses differ up to 16,777,216 nodes:
            // 70000 gives 10.1.17.112.
            node->server = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                           std::to_string(i % 256);
            // Wraps within 1000 to 60999, so a large index still gives a valid port.
            node->port = 1000 + i % 60000;
            node->displayName = "node " + std::to_string(i);
            // The index makes each link distinct, so a hop of the saved chain matches just one of
            // these nodes.
            node->link = "vmess://" + std::to_string(i) + "@" + node->server;
            node->id = NextNodeId();
            channel->nodes.push_back(node);
        }
        // A saved chain of four hops spread over the list, the last row of the table.
        auto chain = std::make_shared<ProxyNode>();
        // With 100,000 nodes the hops are rows 25000, 50000, 75000 and 99999. Their links are
        // joined by "|^", with none before the first.
        for (int hop : {nodes / 4, nodes / 2, 3 * nodes / 4, nodes - 1}) {
            if (!chain->link.empty()) chain->link += "|^";
            chain->link += channel->nodes[static_cast<std::size_t>(hop)]->link;
        }
        chain->name = "chain";
        channel->nodes.push_back(chain);
    }
    // A copy of the list, so the builder gets the same candidates each frame whatever happens to
    // the channel's own list.
    const NodeList candidates = channel->nodes;
    const std::int32_t chainRow = static_cast<std::int32_t>(candidates.size() - 1);
    std::int32_t counter = 0;

    // Times the whole interface frame, window included, not the builder alone. With first set the
    // builder opens anew; row -1 stands for a new chain.
    auto frame = [&](bool first, std::int32_t row) {
        const auto start = Clock::now();
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1024.0f, 540.0f));
            ImGui::Begin("modal", nullptr, ImGuiWindowFlags_NoDecoration);
            DrawChainBuilder(*app, counter, &pane, first, &candidates, channel->id, row);
            ImGui::End();
        });
        return Ms(start);
    };
    // The saved chain comes second, so the shared model still holds it when the plain frames below
    // are timed.
    for (std::int32_t row : {-1, chainRow}) {
        std::vector<double> openings;
        for (int i = 0; i < 20; ++i) openings.push_back(frame(true, row));
        std::printf("%d candidates, opening frame (%s): p50 %.2f ms, max %.2f ms; chain of %zu\n", nodes,
                    row < 0 ? "new chain" : "saved chain of 4", Percentile(openings, 0.5),
                    Percentile(openings, 1.0), GetChainModel().chain.size());
    }
    for (std::int32_t row : {-1, chainRow}) {
        // A model of its own leaves the shared one as the last opening left it. It is reused, so
        // openings after the first replace a filled model.
        ChainModel model;
        std::vector<double> opens;
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            OpenChainModel(model, candidates, row, "chain", channel.get());
            opens.push_back(Ms(start));
        }
        std::printf("OpenChainModel alone (%s): p50 %.2f ms, max %.2f ms\n", row < 0 ? "new chain" : "saved chain",
                    Percentile(opens, 0.5), Percentile(opens, 1.0));
    }
    // Ten unmeasured frames keep what follows an opening out of the figures.
    for (int i = 0; i < 10; ++i) frame(false, chainRow);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) times.push_back(frame(false, chainRow));
    // The vertex count is that of the last frame only.
    std::printf("frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d vertices drawn)\n", Percentile(times, 0.5),
                Percentile(times, 0.99), Percentile(times, 1.0), ImGui::GetIO().MetricsRenderVertices);
    // Workers get time to end before the channel and the interface context are destroyed on
    // return.
    WaitForWorkers(30000);
    return 0;
}
