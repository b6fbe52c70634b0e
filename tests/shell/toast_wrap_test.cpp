// A notice whose text wraps to three lines or more in its box (a long address in both languages):
// the box is as tall as the wrapped text, all of it stands above the strip the pane's view keeps
// along its bottom (the status bar), and no line is drawn outside the box.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

class PlainWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

TEST(ToastWrapTest, AWrappedNoticeStandsWhollyAboveTheStrip)
{
    FakeShellInput input;
    HeadlessImGui ui;
    TabPane pane;
    const std::string address = "http://203.0.113.7:8080/subscriptions/feeds/of/a/long/path/alldead1k.txt";
    const std::string wrapped = u8"订阅 " + address + u8" 没有带来任何节点：服务器答复 HTTP 404。\n"
                                "The subscription " + address + " brought no nodes: the server answered HTTP 404.";
    const std::string longAddress = "http://203.0.113.7:8080/" + std::string(150, 'a') + "/alldead1k.txt?token=" + std::string(30, 'b');
    const std::string longest = u8"订阅 " + longAddress + u8" 没有带来任何节点：服务器答复 HTTP 404。\n"
                                "The subscription " + longAddress + " brought no nodes: the server answered HTTP 404.";
    const struct {
        std::string text;
        float paneWidth;
        float fontSize;
    } cases[] = {
        {wrapped, 800.0f, 13.0f},
        {wrapped, 800.0f, 18.0f},  // the program's default size
        {wrapped, 300.0f, 18.0f},  // a narrow pane wraps it further
        {u8"订阅 " + address + u8" 没有带来任何节点。", 800.0f, 18.0f},  // one language, three lines
        {wrapped, 800.0f, 26.0f},  // a large font: the box sized for one wide line
        {longest, 800.0f, 18.0f},  // the whole 519 bytes a notice keeps
    };
    const float strip = 31.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " in " + std::to_string(c.paneWidth) + " at " +
                     std::to_string(c.fontSize));
        ImGui::GetIO().FontGlobalScale = c.fontSize / 13.0f;
        pane.BottomStrip = strip;
        PlainWindow window;
        window.SetDefaultToastPane(&pane);
        window.ShowToast(c.text.c_str(), nullptr);
        float tallest = 0.0f;
        float previous = -1.0f;
        bool checked = false;
        for (int step = 0; step < 3000 && window.ToastText[0] != '\0'; ++step) {
            ui.Frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(c.paneWidth, 600));
                ImGui::Begin("pane");
                pane.Window = ImGui::GetCurrentWindow();
                ImGui::End();
                window.DrawToast(&pane);
            });
            ImGuiWindow* box = ImGui::FindWindowByName("###messagetime");
            if (box == nullptr || !box->Active) continue;
            const float bottom = 600.0f - strip;
            ASSERT_FLOAT_EQ(box->Pos.y + box->Size.y, bottom) << "step " << step;
            // Nothing that reaches the screen (each command's shapes within its clip rectangle)
            // lies in the strip, at any step.
            const ImDrawList& list = *box->DrawList;
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                float lowest = -1.0e9f;
                for (unsigned int i = 0; i < cmd.ElemCount; ++i)
                    lowest = std::max(lowest, list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])].pos.y);
                ASSERT_LE(std::min(lowest, cmd.ClipRect.w), bottom + 0.5f) << "step " << step;
            }
            const bool risen = box->Size.y == previous && box->Size.y >= tallest;
            previous = box->Size.y;
            tallest = std::max(tallest, box->Size.y);
            if (!risen) continue;
            // Risen: every line the box drew lies inside it, none cut off by its lower edge.
            checked = true;
            const ImVec2 reach = box->DC.CursorMaxPos - box->Pos;
            ASSERT_LE(reach.y, box->Size.y) << "step " << step << ": text below the box";
            ASSERT_LE(reach.x, box->Size.x) << "step " << step;
            ASSERT_LE(box->Size.x, c.paneWidth);
        }
        EXPECT_TRUE(checked) << "the notice never stood risen";
        EXPECT_GT(tallest, 3.0f * ImGui::GetFontSize()) << "three lines and a heading";
    }
    pane.BottomStrip = 0.0f;
    ImGui::GetIO().FontGlobalScale = 1.0f;
}

}  // namespace
