// The program's start-up and window with the frame replaced by a page of widgets, for the
// end-to-end test of the glyph, image and label buttons in the real window under Wine.
// Page 0 shows every glyph kind, bright and dim; page 1 the image and label buttons. A rounded
// button on each page turns to the other one. Five times a second the host writes
// "widgets_state.txt": the page, the presses counted, and where the clickable things are (the
// main window's client coordinates).
//   widgets_host --write-pack   writes "data\imgstr.bin" with the icons the page names and ends
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/image_decode.h"
#include "common/image_types.h"
#include "common/paths.h"
#include "common/string_map.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock_hooks.h"
#include "shell/session_end.h"

namespace {

struct PageState {
    int page = 0;
    int glyphPresses[2][29] = {};
    int toolbarPresses = 0;
    int togglePresses = 0;
    ImVec2 glyphPos[2][29];
    ImVec2 turnPos;
    ImVec2 toolbarPos;
    ImVec2 lastPress;
    std::string pressWindow = "-";
    int pressFrame = 0;
    int presses = 0;
    ImVec2 togglePos;
    std::int32_t counter = 0;
    bool checked = true;
};
PageState state;  // interface thread only

// Fifteen kinds a line, so the page fits the window on a small screen; bright lines, then dim.
ImVec2 GlyphCell(int row, int kind)
{
    return ImVec2(20.0f + 44.0f * static_cast<float>(kind % 15),
                  70.0f + 150.0f * static_cast<float>(row) + 60.0f * static_cast<float>(kind / 15));
}

void DrawGlyphPage(AppWindow& app)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(ImVec2(20, 20), ImGui::GetColorU32(ImGuiCol_Text), "Glyph kinds 0 to 28: bright, then dim");
    for (int row = 0; row < 2; ++row) {
        for (int kind = 0; kind < 29; ++kind) {
            const ImVec2 at = GlyphCell(row, kind);
            state.glyphPos[row][kind] = at;
            ImGui::PushID(row * 100 + kind);
            if (app.DrawGlyphButton(app.Hwnd, ImGui::GetID("glyph"), at, kind, "glyph", row == 0))
                ++state.glyphPresses[row][kind];
            ImGui::PopID();
            char number[8];
            std::snprintf(number, sizeof(number), "%d", kind);
            list->AddText(at + ImVec2(6, 30), ImGui::GetColorU32(ImGuiCol_TextDisabled), number);
        }
    }
    // The arrow marks beside the buttons.
    app.DrawDoubleArrow(ImVec2(20, 390), ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SetCursorPos(ImVec2(70, 380));
    static TabPane pane;
    pane.Window = ImGui::GetCurrentWindow();
    app.DrawVerticalArrow(&pane, ImVec2(0, 140), ImGui::GetColorU32(ImGuiCol_Text), true);
    app.DrawVerticalArrow(&pane, ImVec2(20, 140), ImGui::GetColorU32(ImGuiCol_Text), false);
}

void DrawButtonPage(AppWindow& app)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddText(ImVec2(20, 20), ImGui::GetColorU32(ImGuiCol_Text), "Image and label buttons");
    const ImVec2 icon(16, 16);
    state.toolbarPos = ImVec2(40, 70);
    if (app.ToolbarIconButton(ImGui::GetID("tb1"), state.toolbarPos, "AppIco", icon, true, nullptr, nullptr))
        ++state.toolbarPresses;
    app.ToolbarIconButton(ImGui::GetID("tb2"), ImVec2(90, 70), "settingIco", icon, false, "Settings", nullptr);
    app.ToolbarIconButton(ImGui::GetID("tb3"), ImVec2(230, 70), nullptr, ImVec2(0, 0), true, "Text only", nullptr);
    app.CardBackground(ImVec2(20, 120), ImVec2(420, 420));
    ImGui::SetCursorPos(ImVec2(30, 130));
    const ImVec2 unused(0, 0);
    if (app.IconLabelButton(&state, "Checked with corner##a", icon, unused, state.checked, 200, 0, true, unused))
        state.checked = !state.checked;
    ImGui::SetCursorPosX(30);
    app.IconLabelButton(nullptr, "Checked, no corner##b", icon, unused, true, 200, 0, false, unused);
    ImGui::SetCursorPosX(30);
    state.togglePos = ImGui::GetCursorScreenPos() + ImVec2(20, 14);
    if (app.IconLabelToggle(app.GetIconTexture("CN.png"), "Toggle with flag", icon, unused, false, 200, 0, true,
                            unused))
        ++state.togglePresses;
    ImGui::SetCursorPosX(30);
    app.IconListItem(ImGui::GetID("list"), app.GetIconTexture("AppIco"), 0, icon, IM_COL32(120, 200, 255, 255));
    ImGui::SetCursorPosX(50);
    // The entries are given the height their label is drawn in, as the settings pages do.
    app.SettingsPageItem(app.GetIconTexture("settingIco"), "Selected page", icon, unused, true, 160, 30, true, unused);
    ImGui::SetCursorPosX(50);
    app.SettingsPageItem(nullptr, "Other page", icon, unused, false, 160, 30, true, unused);
    ImGui::SetCursorPosX(40);
    app.ButtonCard(unused, ImVec2(120, 30), "Card button", 1);
    app.DrawIconImage(ImVec2(460, 130), "CN.png", ImVec2(24, 16), nullptr, 1.0f);
    app.DrawIconImage(ImVec2(500, 130), "CN.png", ImVec2(24, 16), nullptr, 0.4f);
    app.DrawIconImage(ImVec2(540, 130), "AppIco", ImVec2(16, 16), nullptr, 1.0f);
}

void DrawPage(AppWindow& app, float)
{
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("widgets", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBringToFrontOnFocus);
    app.ViewCounter = 0;
    if (state.page == 0) DrawGlyphPage(app);
    else DrawButtonPage(app);
    ImGui::SetCursorPos(ImVec2(20, 480));
    state.turnPos = ImGui::GetCursorScreenPos() + ImVec2(45, 14);
    float x = 20.0f;
    ImVec2 size(90, 28);
    if (app.RoundedButton(app.ViewCounter, x, 0, size, 0, state.page == 0 ? "Buttons" : "Glyphs", 0))
        state.page = 1 - state.page;
    // Where the interface saw the last press and what it found under it, so that a click that
    // counted nothing says why.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        ImGuiContext& g = *GImGui;
        state.lastPress = ImGui::GetIO().MouseClickedPos[0];
        state.pressWindow = g.HoveredWindow != nullptr ? g.HoveredWindow->Name : "-";
        state.pressFrame = ImGui::GetFrameCount();
        ++state.presses;
    }
    ImGui::End();
}

void WriteState(std::uint32_t tick)
{
    static std::uint32_t written = 0;
    if (tick - written < 200) return;
    written = tick;
    AppWindow* app = GetApp();
    if (app == nullptr) return;
    // Counted, so the script tells a state the frame shows from one no frame has drawn yet.
    static unsigned long writes = 0;
    std::string text = "writes " + std::to_string(++writes) + "\n";
    char line[256];
    std::snprintf(line, sizeof(line), "main %llu\npage %d\nturn %.0f %.0f\ntoolbar %.0f %.0f %d\ntoggle %.0f %.0f %d\n",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(app->Hwnd)), state.page,
                  state.turnPos.x, state.turnPos.y, state.toolbarPos.x + 8, state.toolbarPos.y + 8,
                  state.toolbarPresses, state.togglePos.x, state.togglePos.y, state.togglePresses);
    text += line;
    std::snprintf(line, sizeof(line), "press %.0f %.0f %d %d %s\n", state.lastPress.x, state.lastPress.y, state.presses,
                  state.pressFrame, state.pressWindow.c_str());
    text += line;
    for (int row = 0; row < 2; ++row)
        for (int kind = 0; kind < 29; ++kind) {
            const ImVec2 centre = state.glyphPos[row][kind] + ImVec2(13, 13);
            std::snprintf(line, sizeof(line), "glyph %d %d %.0f %.0f %d\n", row, kind, centre.x, centre.y,
                          state.glyphPresses[row][kind]);
            text += line;
        }
    const std::string path = GetExeDirectory() + "widgets_state.txt";
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A square of one colour with a lighter border, as PNG hexadecimal text.
std::string IconHex(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool stripe = y >= height / 3 && y < 2 * height / 3;
            image.rgba.insert(image.rgba.end(), {edge ? static_cast<unsigned char>(255) : r,
                                                 stripe ? static_cast<unsigned char>(230) : g,
                                                 edge ? static_cast<unsigned char>(255) : b, 255});
        }
    const std::string png = EncodePng(image);
    return BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

void WritePack()
{
    BinaryStringMap pack;
    pack.map["AppIco"] = IconHex(16, 16, 40, 120, 220);
    pack.map["settingIco"] = IconHex(16, 16, 200, 200, 60);
    pack.map["CN.png"] = IconHex(24, 16, 220, 30, 30);
    CreateDirectoryA((GetExeDirectory() + "data").c_str(), nullptr);
    const std::string bytes = pack.WriteStringMap();
    FILE* file = std::fopen((GetExeDirectory() + "data\\imgstr.bin").c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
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
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
