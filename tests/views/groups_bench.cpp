// Cost of the proxy groups' operations on the interface thread at 100,000 nodes: a group switch
// (store, copy, the engine's clear and re-activation; the adds run on their own thread), adding
// and leaving a group, deleting a large group, and a filtered view catching up with a replaced
// live list. A program to run by hand under Wine beside the engine test double; it prints its
// figures and never fails.
//   bench_groups [nodes] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/proxy_groups.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "views/group_operations.h"
#include "views/table_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

NodeList MakeNodes(int count, int offset)
{
    NodeList nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto node = std::make_shared<ProxyNode>();
        const int n = i + offset;
        node->server = "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
                       std::to_string(n % 256);
        node->port = 1000 + n % 60000;
        node->key = node->server + ":" + std::to_string(node->port);
        node->link = "vmess://" + std::to_string(n) + "@" + node->key + "?type=tcp&security=auto#node-" + std::to_string(n);
        node->id = n + 1;
        nodes.push_back(node);
    }
    return nodes;
}

void Report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.2f ms, max %8.2f ms\n", what, times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    auto* settings = new AppSettings();
    auto* app = new AppWindow(settings, true);
    (void)app;
    LoadLanguage(1);
    if (GetEngine() == nullptr) {
        std::printf("the engine test double is not loaded as proxy.dll\n");
        return 0;
    }
    EngineDoubleClient engine(GetEngine()->module);
    engine.Reset();
    GetChannelManager().MarkEngineStarted();

    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = 2080;
    channel->id = 78;
    const NodeList first = MakeNodes(count, 0);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->groups[""] = first;
        channel->groups["B"] = MakeNodes(count, count);
        channel->nodes = first;
        channel->activeNode = *first[static_cast<std::size_t>(count / 2)];
    }
    GetChannelMap().Insert(channel);
    TabView view;
    std::snprintf(view.filterText, sizeof(view.filterText), "%s", "10.");

    // Each switch starts adding its list to the engine on a thread of its own (100 ms a link);
    // the earlier adds are stopped first so that the figures are the interface thread's own.
    auto quiet = [&] {
        GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::string(), true);
        GetChannelManager().WaitForNodeAdds(30000);
    };
    std::vector<double> switches, reapplies, adds, views, deletes;
    for (int round = 0; round < rounds; ++round) {
        quiet();
        auto start = Clock::now();
        SwitchChannelGroup(*channel, round % 2 == 0 ? "B" : "", true);
        switches.push_back(Ms(start));

        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            view.filteredNodes = channel->nodes;  // a filter that shows every node
        }
        std::string group;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            group = channel->activeGroup;
        }
        quiet();
        start = Clock::now();
        SwitchChannelGroup(*channel, group, true);
        reapplies.push_back(Ms(start));
        start = Clock::now();
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            DropNodesTheChannelLeft(view, *channel);
        }
        views.push_back(Ms(start));

        quiet();
        start = Clock::now();
        AddGroup(*channel, "added", false);
        SetActiveGroup(*channel, "added", false, false);
        adds.push_back(Ms(start));

        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->groups["doomed"] = MakeNodes(count, 2 * count);
        }
        quiet();
        start = Clock::now();
        DeleteGroup(*channel, "doomed", false);
        deletes.push_back(Ms(start));
    }
    quiet();
    // The plain work a switch cannot avoid, to read the figures above against on a busy machine:
    // one copy of a list and one links text.
    std::vector<double> copies, texts;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        NodeList copy = first;
        copies.push_back(Ms(start));
        start = Clock::now();
        std::string links;
        std::size_t length = 0;
        for (const NodePtr& node : copy) length += node->link.size() + 1;
        links.reserve(length);
        for (const NodePtr& node : copy) {
            links += node->link;
            links += '\n';
        }
        texts.push_back(Ms(start));
    }

    std::printf("%d nodes a group, %d rounds\n", count, rounds);
    Report("(reference) copy of one list", copies);
    Report("(reference) links text of one list", texts);
    Report("group switch (store, load, engine clear)", switches);
    Report("re-apply of the active group", reapplies);
    Report("filtered view catching up (all shown)", views);
    Report("add a group, then back to the default", adds);
    Report("delete a group that is not active", deletes);
    return 0;
}
