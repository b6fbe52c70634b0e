// The program's start-up and main loop with one page in place of the dock frame: an address field
// with the text-edit menu and a proxy table of twelve rows with its context menu, over the
// program's own settings and a list of speed-test servers with flag images. For the end-to-end
// test of the menus: five times a second it writes what the page shows into "menus_state.txt"
// (client coordinates of the main window):
//   main <handle>
//   client <width> <height>
//   field <l> <t> <r> <b>            the address field
//   rows <l> <t> <r> <b>             the table's rows
//   popup <n> <l> <t> <r> <b>        each pop-up open and drawn, bottom first
//   command <code>                   the last table command the menu returned (-1 none yet)
//   edits <count>                    edit commands carried out
//   servers <flags>                  the servers' `selected` flags, the first one first
//   word <text>                      the settings' command word
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "common/paths.h"
#include "common/image_decode.h"
#include "common/image_types.h"
#include "common/string_map.h"
#include "engine/channel.h"
#include "engine/speed_server.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock_hooks.h"
#include "shell/session_end.h"

namespace {

const char* const ServerMark = "menus-host";

struct Page {
    char address[128] = "vmess://node-7.example.net:443";
    Channel channel;
    ImRect field, rows;
    std::int32_t lastCommand = -1;
    int edits = 0;
    bool windowPlaced = false;
};

Page& ThePage()
{
    static Page page;
    return page;
}

// A flag of two colours: `top` over the upper half, `bottom` below; a block of `mark` at the
// top left, so a picture shows it is an image and not a coloured rectangle. As the image pack
// holds it: the PNG file in hexadecimal.
std::string FlagHex(ImU32 top, ImU32 bottom, ImU32 mark)
{
    DecodedImage image;
    image.width = 16;
    image.height = 12;
    image.rgba.resize(16 * 12 * 4);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            ImU32 colour = y < 6 ? top : bottom;
            if (x >= 1 && x <= 4 && y >= 1 && y <= 3) colour = mark;
            unsigned char* pixel = &image.rgba[static_cast<std::size_t>((y * 16 + x) * 4)];
            pixel[0] = static_cast<unsigned char>(colour >> IM_COL32_R_SHIFT);
            pixel[1] = static_cast<unsigned char>(colour >> IM_COL32_G_SHIFT);
            pixel[2] = static_cast<unsigned char>(colour >> IM_COL32_B_SHIFT);
            pixel[3] = 255;
        }
    }
    const std::string png = EncodePng(image);
    return BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

// The image pack the start-up loader reads ("data\\imgstr.bin" beside the program): the flags
// of the servers' countries. No pack ships with the program.
void WritePack()
{
    BinaryStringMap pack;
    pack.map["CN.png"] = FlagHex(IM_COL32(222, 41, 16, 255), IM_COL32(222, 41, 16, 255), IM_COL32(255, 222, 0, 255));
    pack.map["US.png"] = FlagHex(IM_COL32(60, 59, 110, 255), IM_COL32(240, 240, 240, 255), IM_COL32(255, 255, 255, 255));
    pack.map["DE.png"] = FlagHex(IM_COL32(20, 20, 20, 255), IM_COL32(221, 0, 0, 255), IM_COL32(255, 206, 0, 255));
    CreateDirectoryA((GetExeDirectory() + "data").c_str(), nullptr);
    const std::string bytes = pack.WriteStringMap();
    FILE* file = std::fopen((GetExeDirectory() + "data\\imgstr.bin").c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The servers of the page; the start-up loader may fill its own list first, which is replaced.
void SeedServers()
{
    AppSettings& settings = GetSettings();
    std::lock_guard<std::mutex> lock(settings.listLock);
    if (!settings.speedServers.empty() && settings.speedServers[0] &&
        settings.speedServers[0]->location.name == ServerMark)
        return;
    const char* places[][4] = {
        {"", "", "", ""},
        {"CN", "China", "Shanghai", "203.0.113.10"},
        {"US", "United States", "Los Angeles", "198.51.100.20"},
        {"DE", "Germany", "Frankfurt", "192.0.2.30"},
        {"CN", "China", "Beijing", "203.0.113.40"},
        {"US", "United States", "New York", "198.51.100.50"},
    };
    std::vector<std::shared_ptr<SpeedServer>> servers;
    for (const auto& place : places) {
        auto server = std::make_shared<SpeedServer>();
        server->location.code = place[0];
        server->location.country = place[1];
        server->location.city = place[2];
        server->location.ip = place[3];
        server->location.name = ServerMark;
        servers.push_back(server);
    }
    servers[0]->selected = 1;
    settings.speedServers = servers;
}

void DrawPage(AppWindow& app, float)
{
    Page& page = ThePage();
    if (!page.windowPlaced) {
        page.windowPlaced = true;
        // Room for the whole table menu, 22 items and two submenu headers high.
        SetWindowPos(app.Hwnd, nullptr, 40, 40, 1400, 900, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SeedServers();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos + ImVec2(0.0f, 40.0f));
    ImGui::SetNextWindowSize(viewport->Size - ImVec2(0.0f, 40.0f));
    ImGui::Begin("menus page", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetCursorPos(ImVec2(20.0f, 20.0f));
    ImGui::TextUnformatted("Address");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(420.0f);
    ImGui::InputText("##address", page.address, sizeof(page.address));
    page.field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (app.ShowEditMenu("address", 16, nullptr, nullptr, 0) == 0) ++page.edits;

    ImGui::SetCursorPos(ImVec2(20.0f, 80.0f));
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable("proxytable", 3, flags, ImVec2(viewport->Size.x - 40.0f, 420.0f))) {
        ImGui::TableSetupColumn("Name");
        ImGui::TableSetupColumn("Address");
        ImGui::TableSetupColumn("Latency");
        ImGui::TableSetupScrollFreeze(1, 1);
        ImGui::TableHeadersRow();
        for (int r = 0; r < 12; ++r) {
            ImGui::TableNextRow();
            if (r == 2) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, IM_COL32(60, 90, 150, 255));
            ImGui::TableNextColumn();
            ImGui::Text("node %02d", r + 1);
            ImGui::TableNextColumn();
            ImGui::Text("198.51.100.%d:%d", 10 + r, 443 + r);
            ImGui::TableNextColumn();
            ImGui::Text("%d ms", 40 + 13 * r);
        }
        ImGuiTable* table = ImGui::GetCurrentTable();
        page.rows = table->OuterRect;
        page.rows.Min.y += ImGui::TableGetInstanceData(table, table->InstanceCurrent)->LastTopHeadersRowHeight;
        page.rows.Max.y = ImMin(page.rows.Max.y, page.rows.Min.y + 12.0f * ImGui::GetTextLineHeightWithSpacing());
        const std::int32_t code = app.ShowProxyTableMenu(app.ViewCounter, &page.channel, 512, table, true);
        if (code != -1) page.lastCommand = code;
        ImGui::EndTable();
    }
    ImGui::End();
}

void AddRect(std::string& text, const char* name, const ImRect& rect)
{
    char line[160];
    std::snprintf(line, sizeof(line), "%s %.0f %.0f %.0f %.0f\n", name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    text += line;
}

// Runs on the interface thread after each frame.
void WriteState(std::uint32_t tick)
{
    static std::uint32_t written = 0;
    if (tick - written < 200 || ImGui::GetCurrentContext() == nullptr) return;
    written = tick;
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    Page& page = ThePage();
    // Counted, so the script tells a state the frame shows from one no frame has drawn yet.
    static unsigned long writes = 0;
    std::string text = "writes " + std::to_string(++writes) + "\n";
    text += "main " + std::to_string(reinterpret_cast<std::uintptr_t>(app->Hwnd)) + "\n";
    RECT client = {0, 0, 0, 0};
    GetClientRect(app->Hwnd, &client);
    text += "client " + std::to_string(client.right) + " " + std::to_string(client.bottom) + "\n";
    AddRect(text, "field", page.field);
    AddRect(text, "rows", page.rows);
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        ImGuiWindow* window = g.OpenPopupStack[i].Window;
        if (window == nullptr || !window->Active) continue;
        AddRect(text, ("popup " + std::to_string(i)).c_str(), window->Rect());
    }
    text += "command " + std::to_string(page.lastCommand) + "\n";
    text += "edits " + std::to_string(page.edits) + "\n";
    text += "servers ";
    {
        AppSettings& settings = GetSettings();
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (const auto& server : settings.speedServers) text += server && server->selected ? '1' : '0';
    }
    text += "\nword " + GetSettings().GetCommandWord() + "\n";
    const std::string path = GetExeDirectory() + "menus_state.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (std::strstr(commandLine, "--write-pack") != nullptr) {
        WritePack();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    GetDockHooks().drawMainFrame = DrawPage;
    SetFrameObserver(WriteState);
    RunApplication();
    // Detached workers may still run: end as the exit watchdog would, without waiting for it.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
