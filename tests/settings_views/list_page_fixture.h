#pragma once
// A settings list page drawn alone in a host window on the headless context, with the engine
// test double behind GetEngine and the shell's job queue recording what the page queues.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/shell_clock.h"
#include "shell/tab_pane.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/headless_imgui.h"

inline std::string& ListPageClipboard()
{
    static std::string text;
    return text;
}

inline std::uint32_t& ListPageNow()
{
    static std::uint32_t now = 1000;
    return now;
}

class ListPageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(client.Ready());
        client.Reset();
        // The built-in Chinese table: texts the tests compare are not empty.
        LoadLanguage(1);
        GetShellJobQueue().TakeQueuedJobs();
        ListPageNow() = 1000;
        SetShellClock([] { return ListPageNow(); });
        pane.Kind = 4;
        pane.Title = "settings";
        // The page copies through the interface library's clipboard; a test keeps it in memory.
        ListPageClipboard().clear();
        ImGui::GetIO().GetClipboardTextFn = [](void*) -> const char* { return ListPageClipboard().c_str(); };
        ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { ListPageClipboard() = text ? text : ""; };
        // No download proxy from the environment: what the page finds is the test's choice.
        const char* variable = std::getenv("http_proxy");
        savedHttpProxy = variable != nullptr ? variable : "";
        _putenv("http_proxy=");
    }
    void TearDown() override
    {
        WaitForWorkers(5000);
        GetShellJobQueue().TakeQueuedJobs();
        SetShellClock(nullptr);
        client.Reset();
        if (!savedHttpProxy.empty()) _putenv(("http_proxy=" + savedHttpProxy).c_str());
    }

    void Frame()
    {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1100.0f, 650.0f));
            ImGui::Begin("host", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings);
            std::int32_t counter = 0;
            draw(counter);
            ImGui::End();
        });
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) Frame();
    }
    void Click(ImVec2 at, int button = 0)
    {
        ui.MoveMouse(at);
        Frame();
        ui.MouseButton(button, true);
        Frame();
        ui.MouseButton(button, false);
        Frame();
    }
    void Type(const std::string& text)
    {
        for (unsigned char c : text) {
            ui.Char(c);
            Frame();
        }
    }
    void Press(ImGuiKey key, ImGuiKey modifier = ImGuiKey_None)
    {
        if (modifier != ImGuiKey_None) ui.Key(modifier, true);
        ui.Key(key, true);
        Frame();
        ui.Key(key, false);
        if (modifier != ImGuiKey_None) ui.Key(modifier, false);
        Frame();
    }

    // The page's table as last drawn.
    ImGuiTable* Table()
    {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiTable* found = nullptr;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* table = g.Tables.TryGetMapData(i);
            if (table != nullptr && (found == nullptr || table->LastFrameActive > found->LastFrameActive)) found = table;
        }
        return found;
    }
    float ColumnX(int column)
    {
        ImGuiTable* table = Table();
        if (table == nullptr) return 0.0f;
        return (table->Columns[column].MinX + table->Columns[column].MaxX) / 2.0f;
    }
    // The middle of the `index`-th item met moving down from `from` (the header cell counts).
    ImVec2 ItemBelow(ImVec2 from, int index) { return ItemAlong(from, ImVec2(0.0f, 2.0f), index); }
    ImVec2 ItemRight(ImVec2 from, int index) { return ItemAlong(from, ImVec2(2.0f, 0.0f), index); }
    ImVec2 ItemAlong(ImVec2 from, ImVec2 step, int index)
    {
        ImGuiID last = 0;
        ImVec2 start = from;
        int found = -1;
        for (ImVec2 at = from; at.y < 650.0f && at.x < 1100.0f; at += step) {
            ui.MoveMouse(at);
            Frame();
            const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
            if (hovered != last) {
                if (last != 0 && found == index) return ImVec2((start.x + at.x) / 2.0f, (start.y + at.y) / 2.0f);
                if (hovered != 0) {
                    ++found;
                    start = at;
                }
                last = hovered;
            }
        }
        ADD_FAILURE() << "no item " << index;
        return from;
    }
    // The middle of a body row: found through the URL column, whose cells are edit fields.
    ImVec2 RowCentre(int row, int urlColumn)
    {
        ImGuiTable* table = Table();
        if (table == nullptr) return ImVec2(0.0f, 0.0f);
        return ItemBelow(ImVec2(ColumnX(urlColumn), table->OuterRect.Min.y + 1.0f), 1 + row);
    }
    // Right-clicks `at` and chooses the menu's `item`-th entry (counted over every entry).
    void ChooseFromRowMenu(ImVec2 at, int item)
    {
        Click(at, 1);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ASSERT_GT(g.OpenPopupStack.Size, 0) << "no menu";
        ImGuiWindow* menu = g.OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        const ImGuiID id = ImHashStr(("###menuitem" + std::to_string(item)).c_str(), 0, menu->ID);
        const float x = menu->Pos.x + menu->Size.x / 2.0f;
        for (float y = menu->Pos.y + 1.0f; y < menu->Pos.y + menu->Size.y; y += 3.0f) {
            ui.MoveMouse(ImVec2(x, y));
            Frame();
            if (g.HoveredId == id) {
                Click(ImVec2(x, y));
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << item;
    }
    std::vector<JobRecord> Jobs() { return GetShellJobQueue().TakeQueuedJobs(); }

    HeadlessImGui ui{ImVec2(1200.0f, 720.0f)};
    AppWindow app;
    TabPane pane;
    EngineDoubleClient client{GetEngine() != nullptr ? GetEngine()->module : nullptr};
    std::function<void(std::int32_t&)> draw;
    std::string savedHttpProxy;
};
