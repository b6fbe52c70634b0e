// Frame cost of the proxy table's context menu with its servers submenu open over 200
// speed-test servers, on a headless interface context: a pane with a table of 30 rows, the menu
// and the submenu, each server with its flag. It also measures the same frame with the menu
// closed, so the menu's own share shows. A program to run by hand (under Wine beside the engine
// test double); it prints its figures and never fails.
//   bench_table_menu [frames]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/channel.h"
#include "engine/speed_server.h"
#include "settings/app_settings.h"
#include "shell/table_menu.h"
#include "tests/shell/menu_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

constexpr int ServerCount = 200;

struct Bench {
    MenuTestWindow window;
    Channel channel;
    std::int32_t result = -1;

    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(900.0f, 700.0f));
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        if (ImGui::BeginTable("proxytable", 3, ImGuiTableFlags_ScrollY | ImGuiTableFlags_Borders, ImVec2(0.0f, 600.0f))) {
            ImGui::TableSetupColumn("name");
            ImGui::TableSetupColumn("address");
            ImGui::TableSetupColumn("latency");
            ImGui::TableHeadersRow();
            for (int r = 0; r < 30; ++r) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::Text("node %d", r);
                ImGui::TableNextColumn();
                ImGui::Text("198.51.100.%d:443", r);
                ImGui::TableNextColumn();
                ImGui::Text("%d ms", 80 + r);
            }
            result = DrawProxyTableMenu(window, &channel, TableListRows, ImGui::GetCurrentTable(), true);
            ImGui::EndTable();
        }
        ImGui::End();
    }
};

double MicrosecondsPerFrame(HeadlessImGui& ui, Bench& bench, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) ui.Frame([&bench] { bench.Draw(); });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / frames;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    auto* settings = new AppSettings();
    InstallSettings(settings);
    LoadLanguage(1);
    {
        std::lock_guard<std::mutex> lock(settings->listLock);
        for (int i = 0; i <= ServerCount; ++i) {
            auto server = std::make_shared<SpeedServer>();
            server->location.country = "Country" + std::to_string(i);
            server->location.city = "City" + std::to_string(i % 17);
            server->location.ip = "203.0.113." + std::to_string(i % 250);
            server->location.code = i % 3 == 0 ? "US" : "CN";
            server->selected = i % 7 == 0 ? 1 : 0;
            settings->speedServers.push_back(server);
        }
    }
    HeadlessImGui ui(ImVec2(1280.0f, 2400.0f));
    Bench bench;
    bench.window.icons["CN.png"] = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(2));
    bench.window.icons["US.png"] = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(3));
    auto draw = [&bench] { bench.Draw(); };

    ui.MoveMouse(ImVec2(400.0f, 300.0f));
    for (int i = 0; i < 10; ++i) ui.Frame(draw);
    const double closed = MicrosecondsPerFrame(ui, bench, frames);

    ui.MouseButton(ImGuiMouseButton_Right, true);
    ui.Frame(draw);
    ui.MouseButton(ImGuiMouseButton_Right, false);
    ui.Frame(draw);
    ui.Frame(draw);
    ImGuiContext& g = *GImGui;
    ImGuiWindow* menu = g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
    // The servers header is the last of the 22 entries shown (index 21: the chain item is missing).
    if (menu == nullptr || !PointAtItem(ui, menu, MenuItemId(menu, 21), draw)) {
        std::printf("the menu or its servers header did not show\n");
        TerminateProcess(GetCurrentProcess(), 1);
    }
    for (int i = 0; i < 60 && g.OpenPopupStack.Size < 2; ++i) ui.Frame(draw);
    ImGuiWindow* submenu = g.OpenPopupStack.Size > 1 ? g.OpenPopupStack[1].Window : nullptr;
    ui.Frame(draw);
    std::printf("servers submenu %s, %d servers listed\n", submenu != nullptr && submenu->Active ? "open" : "CLOSED",
                ServerCount);
    // The pointer rests on the header, which keeps the menu alive on its own.
    const double open = MicrosecondsPerFrame(ui, bench, frames);
    std::printf("table of 30 rows, menu closed: %.1f us per frame (NewFrame to Render, %d frames)\n", closed, frames);
    std::printf("same with the menu and %d-server submenu open: %.1f us per frame; the menu's share %.1f us\n",
                ServerCount, open, open - closed);
    std::printf("still open after the run: %s\n", g.OpenPopupStack.Size > 1 ? "yes" : "NO");
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
