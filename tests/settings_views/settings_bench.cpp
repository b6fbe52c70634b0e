// The settings tab's costs on the interface thread, on a headless interface context beside the
// engine test double: a frame of the server, subscription and split-rule pages with many rows
// (and the rule page's first frame, which reads and splits the library's list); a language change
// with many nodes (the call itself, and the longest frame that takes each channel's lock, as a
// channel table does, while the nodes are renamed on the worker); and quick font size changes
// until the atlas of the last one is handed over. A program to run by hand under Wine; it prints
// its figures and never fails.
//   bench_settings [servers] [subscriptions] [rules] [nodes] [font file]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/font_worker.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"
#include "views/settings/language_change.h"
#include "views/settings/list_page_rules.h"
#include "views/settings/rule_page.h"
#include "views/settings/server_page.h"
#include "views/settings/subscription_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `since`, from a clock that never steps back when the system time is changed.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Mean and longest frame of `page` drawn in a pane-sized window.
struct FrameTimes {
    double mean = 0.0;
    double longest = 0.0;
};

// Runs `page` in a window of fixed size, so that the visible area is the same for each page
// measured. With no frames, both times stay 0.
FrameTimes Frames(HeadlessImGui& ui, const std::function<void(std::int32_t&)>& page, int frames)
{
    FrameTimes times;
    double total = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1100.0f, 650.0f));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            std::int32_t counter = 0;
            page(counter);
            ImGui::End();
        });
        // Taken after the whole frame has returned, so the interface's own work at its start and
        // end counts as well as the page.
        const double ms = Ms(start);
        total += ms;
        times.longest = std::max(times.longest, ms);
    }
    times.mean = frames > 0 ? total / frames : 0.0;
    return times;
}

// Fills the global settings with made-up rows, then times the three pages one after another. The
// rows stay there, so the later measurements run with them in place.
void ListPages(HeadlessImGui& ui, AppWindow& app, TabPane& pane, int servers, int subscriptions, int rules)
{
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (int i = 0; i < servers; ++i) {
            auto server = NewSpeedServer("http://speed" + std::to_string(i) + ".example/download");
            server->url2 = "http://speed" + std::to_string(i) + ".example/upload";
            // Scatters the distances instead of counting up: rows 1, 2 and 3 get 7919, 15838 and
            // 3757.
            server->distance = std::to_string((i * 7919) % 20000);
            server->location.country = "Country" + std::to_string(i % 50);
            settings.speedServers.push_back(server);
        }
        for (int i = 0; i < subscriptions; ++i)
            settings.subscriptions.push_back(NewSubscription("https://sub" + std::to_string(i) + ".example/s"));
    }
    std::string list;
    for (int i = 0; i < rules; ++i) {
        static const char* const types[] = {"DOMAIN-SUFFIX,site", "DOMAIN,www.host", "DOMAIN-KEYWORD,word"};
        list += std::string(types[i % 3]) + std::to_string(i) + ".example\n";
    }
    EngineDoubleClient engine(BindEngine()->module);
    // The list has to be in place before the rule page's first frame, which is when it is read.
    if (engine.Ready()) engine.SetDefaultAnswer("GoGetRulelist", list);

    const int frames = 200;
    auto serverPage = [&](std::int32_t& counter) { SpeedServerListPage(app, 0.0f, 0.0f, counter, &pane, 1); };
    auto subscriptionPage = [&](std::int32_t& counter) {
        SubscriptionListPage(app, 0.0f, 0.0f, counter, 1, &pane, 0, false);
    };
    auto rulePage = [&](std::int32_t& counter) { SplitRulePage(app, 0.0f, 0.0f, counter, &pane, 1100.0f); };
    FrameTimes t = Frames(ui, serverPage, frames);
    std::printf("server page, %d servers:             frame %.3f ms (longest %.3f)\n", servers, t.mean, t.longest);
    t = Frames(ui, subscriptionPage, frames);
    std::printf("subscription page, %d subscriptions: frame %.3f ms (longest %.3f)\n", subscriptions, t.mean,
                t.longest);
    // Drops anything loaded so far, so that the next frame reads the list again. That frame is
    // measured alone; among 200 others its cost would vanish in the mean.
    GetSplitRulePageState() = SplitRulePageState();
    t = Frames(ui, rulePage, 1);
    std::printf("rule page, %d rules:                first frame (reads the list) %.3f ms\n", rules, t.mean);
    t = Frames(ui, rulePage, frames);
    std::printf("rule page, %d rules:                frame %.3f ms (longest %.3f)\n", rules, t.mean, t.longest);
}

// Spreads the nodes evenly over the channels and leaves out a remainder: 25 nodes in 10 channels
// make 2 each. Then it changes the language twice and keeps drawing while the worker renames.
void LanguageChangeWith(HeadlessImGui& ui, int nodes, int channelCount)
{
    std::vector<ChannelPtr> channels;
    for (int c = 0; c < channelCount; ++c) {
        auto channel = std::make_shared<Channel>();
        channel->id = 970000 + c;
        for (int n = 0; n < nodes / channelCount; ++n) {
            auto node = std::make_shared<ProxyNode>();
            // Varies the first two numbers: n = 1000 gives 109.4.0.1. Addresses repeat after 223 *
            // 256 = 57088 nodes.
            node->location.ip = std::to_string(1 + n % 223) + "." + std::to_string(n / 223 % 256) + ".0.1";
            node->name = "node" + std::to_string(n);
            channel->nodes.push_back(node);
        }
        GetChannelMap().Insert(channel);
        channels.push_back(channel);
    }
    // A frame of a channel table reads its nodes under the channel's lock.
    auto tableFrame = [&](std::int32_t&) {
        std::size_t named = 0;
        for (const ChannelPtr& channel : channels) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            named += channel->nodes.empty() ? 0 : channel->nodes.front()->displayName.size();
        }
        ImGui::Text("%u", static_cast<unsigned>(named));
    };
    // The program starts at position 0, so going to 1 and back makes both steps real changes and
    // leaves the next run the same start.
    for (int position : {1, 0}) {
        const auto start = Clock::now();
        ChangeLanguage(position);
        // Read before any frame is drawn: this is the time the interface thread itself loses to
        // the call.
        const double call = Ms(start);
        FrameTimes during;
        int frames = 0;
        double total = 0.0;
        // Asks without waiting, so frames follow one another until the renaming is done. If it is
        // done at the first question, no frame runs and the mean is printed as 0.
        while (!WaitForNodeRelocation(0)) {
            const FrameTimes one = Frames(ui, tableFrame, 1);
            during.longest = std::max(during.longest, one.longest);
            total += one.mean;
            ++frames;
        }
        const double all = Ms(start);
        std::printf("language change to %d, %d nodes in %d channel(s): call %.3f ms; %d frames while renaming, "
                    "mean %.3f ms, longest %.3f ms; renamed after %.1f ms\n",
                    position, nodes, channelCount, call, frames, frames > 0 ? total / frames : 0.0, during.longest,
                    all);
    }
    // Takes this run's channels out again; otherwise the next run would rename these nodes as
    // well.
    for (const ChannelPtr& channel : channels) GetChannelMap().Erase(channel->id);
}

// Requests five sizes in quick succession, then plays the interface thread until the atlas of the
// last one arrives.
void QuickSizeChanges(AppWindow& app, const std::string& fontFile)
{
    AppSettings& settings = GetSettings();
    const int sizes[] = {20, 22, 24, 26, 28};
    const auto start = Clock::now();
    for (int size : sizes) {
        RequestFontRebuild(&app, &settings, fontFile, size);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const double requested = Ms(start);
    // The interface thread's side: it looks for a handed-over atlas once a frame.
    int handOvers = 0;
    float lastSize = 0.0f;
    for (;;) {
        // The exchange takes the atlas and empties the slot in one step, so this loop owns it and
        // must delete it. The size is read before that.
        if (ImFontAtlas* atlas = settings.fontAtlasHandOver.exchange(nullptr)) {
            ++handOvers;
            lastSize = atlas->Fonts.empty() ? 0.0f : atlas->Fonts[0]->FontSize;
            IM_DELETE(atlas);
        }
        // An atlas of an earlier size does not end the wait: the fonts must be ready, the slot
        // empty and the last size seen 28.
        if (settings.fontsReady.load() != 0 && settings.fontAtlasHandOver.load() == nullptr &&
            lastSize == static_cast<float>(sizes[4]))
            break;
        if (Ms(start) > 600000.0) {
            std::printf("font: no atlas of the last size after 10 minutes\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::printf("five size changes 30 ms apart (%s): requested over %.0f ms; the last size's atlas in after %.0f ms, "
                "%d atlas(es) handed over\n",
                fontFile.empty() ? "default font" : fontFile.c_str(), requested, Ms(start), handOvers);
}

}  // namespace

int main(int argc, char** argv)
{
    const int servers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int subscriptions = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rules = argc > 3 ? std::atoi(argv[3]) : 20000;
    const int nodes = argc > 4 ? std::atoi(argv[4]) : 100000;
    std::string fontFile = argc > 5 ? argv[5] : "Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc";
    // Without the font file the name becomes empty, and the run is reported as using the default
    // font.
    if (GetFileAttributesA(fontFile.c_str()) == INVALID_FILE_ATTRIBUTES) fontFile.clear();
    LoadLanguage(0);
    HeadlessImGui ui(ImVec2(1200.0f, 720.0f));
    AppWindow app;
    TabPane pane;
    pane.Kind = 4;
    ListPages(ui, app, pane, servers, subscriptions, rules);
    // The same number of nodes in ten channels, then in one, where a single lock covers ten times
    // as many.
    LanguageChangeWith(ui, nodes, 10);
    LanguageChangeWith(ui, nodes, 1);
    QuickSizeChanges(app, fontFile);
    return 0;
}
