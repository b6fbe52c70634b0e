// Cost of the speed-test server and subscription pages on a headless interface context: a frame
// with many rows (every row's texts are copied under the list's lock), the same while a check's
// reports arrive from another thread, and a header sort. A program to run by hand under Wine
// beside the engine test double; it prints its figures and never fails.
//   bench_list_pages [rows] [frames]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/tab_pane.h"
#include "tests/support/headless_imgui.h"
#include "views/settings/server_page.h"
#include "views/settings/subscription_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double FrameMs(HeadlessImGui& ui, const std::function<void(std::int32_t&)>& page, int frames)
{
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1100.0f, 650.0f));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            std::int32_t counter = 0;
            page(counter);
            ImGui::End();
        });
    }
    return Ms(start) / frames;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 200;
    LoadLanguage(1);
    HeadlessImGui ui(ImVec2(1200.0f, 720.0f));
    AppWindow app;
    TabPane pane;
    pane.Kind = 4;
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (int i = 0; i < rows; ++i) {
            auto server = std::make_shared<SpeedServer>();
            server->url = "http://speed" + std::to_string(i) + ".example/download";
            server->url2 = "http://speed" + std::to_string(i) + ".example/upload";
            server->distance = std::to_string((i * 7919) % 20000);
            server->location.country = "Country" + std::to_string(i % 50);
            settings.speedServers.push_back(server);
            settings.subscriptions.push_back(NewSubscription("https://sub" + std::to_string(i) + ".example/s"));
        }
    }
    auto servers = [&](std::int32_t& counter) { SpeedServerListPage(app, 0.0f, 0.0f, counter, &pane, 1); };
    auto subscriptions = [&](std::int32_t& counter) {
        SubscriptionListPage(app, 0.0f, 0.0f, counter, 1, &pane, 0, false);
    };
    std::printf("rows %d, frames %d\n", rows, frames);
    std::printf("server page frame:        %.3f ms\n", FrameMs(ui, servers, frames));
    std::printf("subscription page frame:  %.3f ms\n", FrameMs(ui, subscriptions, frames));

    // Check reports from another thread take the list's lock as the event callback does.
    std::atomic<bool> stop{false};
    std::thread reports([&] {
        int i = 0;
        while (!stop.load()) {
            std::lock_guard<std::mutex> lock(settings.listLock);
            auto& server = settings.speedServers[static_cast<std::size_t>(i++ % rows)];
            server->checkProgress = 0.5f;
        }
    });
    std::printf("server page frame, reports arriving: %.3f ms\n", FrameMs(ui, servers, frames));
    stop.store(true);
    reports.join();

    auto sortStart = Clock::now();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        SortSpeedServers(settings.speedServers, false, "distance");
    }
    std::printf("server sort by distance:  %.3f ms\n", Ms(sortStart));
    sortStart = Clock::now();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        SortSubscriptions(true, settings.subscriptions);
    }
    std::printf("subscription sort by URL: %.3f ms\n", Ms(sortStart));
    return 0;
}
