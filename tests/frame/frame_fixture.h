#pragma once
// The main frame on a headless interface context: a main window object over a hidden native
// window, a dock context, built-in texts, an empty pane list and channel map, and the engine
// test double (loaded as proxy.dll beside the test) reset for each test.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/main_frame.h"
#include "shell/tab_open.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records of earlier tests may still be read by their detached workers: never freed.
        settings = new AppSettings();
        app = std::make_unique<AppWindow>(settings, true);
        app->Hwnd = CreateWindowExA(0, "STATIC", "frame test", WS_POPUP, 0, 0, 1280, 720, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        app->TabUi = new TabUiState();
        app->WorkAreaSize = ImVec2(1920.0f, 1040.0f);
        SetAppIfNone(app.get());
        InstallDockFrame();
        LoadLanguage(1);
        imgui = std::make_unique<HeadlessImGui>();
        ImGui::GetStyle().WindowPadding = ImVec2(0.0f, 0.0f);
        dock = Dock::CreateContext();
        Dock::SetCurrentContext(dock);

        ChannelManager& manager = GetChannelManager();
        manager.WaitForChannelStarts(10000);
        GetChannelMap().Clear();
        GetPaneList().Clear();
        ASSERT_NE(GetEngine(), nullptr);
        engine = std::make_unique<EngineDoubleClient>(GetEngine()->module);
        ASSERT_TRUE(engine->Ready()) << "the engine test double is not loaded as proxy.dll";
        engine->Reset();
        manager.MarkEngineStarted();
    }

    void TearDown() override
    {
        GetChannelManager().WaitForChannelStarts(10000);
        // Workers started by a test (jobs, lookups) read the window and the channels below.
        EXPECT_TRUE(WaitForWorkers(10000)) << "a worker thread is still running";
        GetPaneList().Clear();
        GetChannelMap().Clear();
        Dock::DestroyContext(dock);
        imgui.reset();
        HWND window = app->Hwnd;
        app.reset();
        if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    }

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) imgui->Frame([this] { DrawMainFrame(*app); });
    }
    void MoveMouse(ImVec2 pos) { imgui->MoveMouse(pos); }
    void Button(int button, bool down) { imgui->MouseButton(button, down); }
    // A press and release of `button` at `pos`, a frame each.
    void Click(ImVec2 pos, int button = ImGuiMouseButton_Left)
    {
        MoveMouse(pos);
        Frame();
        Button(button, true);
        Frame();
        Button(button, false);
        Frame();
    }
    // Presses at `from`, moves in steps to `to`, releases there and lets the drag settle.
    void Drag(ImVec2 from, ImVec2 to, int steps = 8)
    {
        MoveMouse(from);
        Frame();
        Button(ImGuiMouseButton_Left, true);
        Frame();
        for (int i = 1; i <= steps; ++i) {
            MoveMouse(from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
            Frame();
        }
        Button(ImGuiMouseButton_Left, false);
        Frame(4);
    }

    static ChannelPtr MakeChannel(int port)
    {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = port;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        return channel;
    }
    // Channels stored before the first frame, as the settings file leaves them.
    void StoreChannels(int count)
    {
        for (int i = 0; i < count; ++i) GetChannelMap().Insert(MakeChannel(2080 + i));
    }

    TabPane& Pane(std::size_t index) { return GetPaneList()[index]; }
    std::vector<std::string> OpenTitles()
    {
        std::vector<std::string> titles;
        for (TabPane& pane : GetPaneList())
            if (pane.Open) titles.push_back(pane.Title);
        return titles;
    }
    // The titles of the main dock space's tabs in strip order.
    std::vector<std::string> StripTitles(const TabPane& any)
    {
        std::vector<std::string> titles;
        for (DockPaneId index : Dock::LayoutStrip(PaneNode(&any)).Tabs) titles.push_back(Pane(index).Title);
        return titles;
    }
    // Centre of a pane's tab.
    ImVec2 TabCentre(const TabPane& pane) { return Dock::GetTabRect(PaneIndex(&pane)).GetCenter(); }
    void QueueAddRequest(const TabPane& source)
    {
        TabOpenRequest request;
        request.SourcePaneName = source.WindowName;
        std::lock_guard<std::mutex> lock(app->TabRequestMutex);
        app->TabRequestQueue.push_back(request);
    }
    std::size_t QueuedRequests()
    {
        std::lock_guard<std::mutex> lock(app->TabRequestMutex);
        return app->TabRequestQueue.size();
    }

    AppSettings* settings = nullptr;
    std::unique_ptr<AppWindow> app;
    std::unique_ptr<HeadlessImGui> imgui;
    DockContext* dock = nullptr;
    std::unique_ptr<EngineDoubleClient> engine;
};
