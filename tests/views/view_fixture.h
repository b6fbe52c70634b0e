#pragma once
// A channel pane's view on a headless interface context: a main window object with no native
// window, built-in texts, one channel in the channel map (not started: its engine calls are
// the test double's record), the shell's clock replaced, and the shell's job queue read
// without starting what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/clipboard_text.h"
#include "shell/shell_clock.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"

inline std::uint32_t& FakeTicks()
{
    static std::uint32_t ticks = 1000000;
    return ticks;
}

inline std::string& Clipboard()
{
    static std::string text;
    return text;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records of earlier tests may still be read by their detached workers: never freed.
        settings = new AppSettings();
        app = std::make_unique<AppWindow>(settings, true);
        LoadLanguage(1);
        imgui = std::make_unique<HeadlessImGui>();
        // The interface library's clipboard, recorded in memory rather than the system's.
        Clipboard().clear();
        ImGui::GetIO().GetClipboardTextFn = [](void*) -> const char* { return Clipboard().c_str(); };
        ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { Clipboard() = text != nullptr ? text : ""; };
        // A paste's worker reads the same clipboard.
        SetClipboardReader([] { return Clipboard(); });
        SetShellClock([] { return FakeTicks(); });
        ChannelManager& manager = GetChannelManager();
        manager.WaitForChannelStarts(10000);
        GetChannelMap().Clear();
        ASSERT_NE(GetEngine(), nullptr);
        engine = std::make_unique<EngineDoubleClient>(GetEngine()->module);
        ASSERT_TRUE(engine->Ready()) << "the engine test double is not loaded as proxy.dll";
        engine->Reset();
        manager.MarkEngineStarted();
        GetShellJobQueue().TakeQueuedJobs();

        channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2080;
        SetChannelName(*channel, "127.0.0.1:2080");
        channel->id = 4242;
        GetChannelMap().Insert(channel);
        pane.Kind = 3;
        pane.ChannelId = channel->id;
        pane.Title = "channel";
        pane.View = std::make_unique<TabView>();
        view = pane.View.get();
    }

    void TearDown() override
    {
        GetChannelManager().WaitForNodeAdds(10000);
        EXPECT_TRUE(WaitForWorkers(10000)) << "a worker thread is still running";
        GetShellJobQueue().TakeQueuedJobs();
        GetChannelMap().Clear();
        SetShellClock(nullptr);
        SetClipboardReader(nullptr);
        imgui.reset();
        app.reset();
        InstallSettings(nullptr);
    }

    static NodePtr MakeNode(const std::string& server, int port, int type = 1, const std::string& link = "")
    {
        auto node = std::make_shared<ProxyNode>();
        node->server = server;
        node->port = port;
        node->type = type;
        node->key = server + ":" + std::to_string(port);
        node->link = link.empty() ? "vmess://" + node->key : link;
        node->id = NextNodeId();
        return node;
    }
    // `count` nodes a0:1000, a1:1001, ... into the live list.
    void Fill(int count)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 0; i < count; ++i) channel->nodes.push_back(MakeNode("a" + std::to_string(i), 1000 + i));
    }
    NodeList Live()
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->nodes;
    }
    void SetFilter(const NodeList& shown)
    {
        std::strcpy(view->filterText, "x");
        view->filteredNodes = shown;
    }
    // `body` inside the pane's window, within a frame.
    static void PaneWindow(const std::function<void()>& body)
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1200.0f, 700.0f));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    }
    // Runs `body` inside the pane's window for one frame.
    void InPane(const std::function<void()>& body)
    {
        imgui->Frame([&] { PaneWindow(body); });
    }

    std::string Toast() const { return app->ToastText; }
    void ClearToast() { app->ToastText[0] = '\0'; }
    void RunBatch() { app->StartProgress(1, "mainprogress", "", 0, channel->id, 40000, ProgressFeed::Library); }

    AppSettings* settings = nullptr;
    std::unique_ptr<AppWindow> app;
    std::unique_ptr<HeadlessImGui> imgui;
    std::unique_ptr<EngineDoubleClient> engine;
    ChannelPtr channel;
    TabPane pane;
    TabView* view = nullptr;
    std::int32_t counter = 0;
};
