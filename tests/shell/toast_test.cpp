#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/toast.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

class PlainWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

class ToastTest : public ::testing::Test {
protected:
    ToastTest() { window.SetDefaultToastPane(&first); }

    // One frame: the pane's window at (0, 0) 800 by 600, then the notification step.
    void Frame(TabPane* drawn = nullptr) { Frame(drawn, window); }
    void Frame(TabPane* drawn, AppWindowBase& notifying)
    {
        TabPane* pane = drawn != nullptr ? drawn : &first;
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("pane");
            first.Window = second.Window = ImGui::GetCurrentWindow();
            ImGui::End();
            notifying.DrawToast(pane);
        });
    }
    ImGuiWindow* ToastWindow() { return ImGui::FindWindowByName("###messagetime"); }
    bool Showing() { return window.ToastText[0] != '\0'; }

    FakeShellInput input;
    HeadlessImGui ui;
    PlainWindow window;
    TabPane first, second;
};

}  // namespace

TEST_F(ToastTest, RepeatWhileShowingDoesNotRestart)
{
    window.ShowToast("saved", nullptr);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(window.ToastTimer, 70);
    window.ShowToast("saved", nullptr);
    EXPECT_EQ(window.ToastTimer, 70);
    for (int i = 0; i < 400 && Showing(); ++i) Frame();
    ASSERT_FALSE(Showing());
    window.ShowToast("saved", nullptr);  // after it ended: shown anew
    EXPECT_EQ(window.ToastTimer, 60);
    EXPECT_TRUE(Showing());
}

TEST_F(ToastTest, DifferentTextReplacesInTheGivenPane)
{
    window.ShowToast("one", nullptr);
    for (int i = 0; i < 30; ++i) Frame();
    window.ShowToast("two", &second);
    EXPECT_EQ(window.ToastPane, &second);
    EXPECT_EQ(window.ToastTimer, 60);
    EXPECT_STREQ(window.ToastText, "two");
    Frame(&first);  // another pane does not advance it
    EXPECT_EQ(window.ToastTimer, 60);
    Frame(&second);
    EXPECT_EQ(window.ToastTimer, 61);
}

TEST_F(ToastTest, NullTextIgnoredAndNoTargetKeepsWaiting)
{
    PlainWindow bare;
    bare.ShowToast(nullptr, nullptr);
    EXPECT_EQ(bare.ToastTimer, 600);
    bare.ShowToast("waiting", nullptr);  // no pane and no default pane
    EXPECT_EQ(bare.ToastPane, nullptr);
    EXPECT_STREQ(bare.ToastText, "waiting");
}

TEST_F(ToastTest, TextCutTo519Bytes)
{
    std::string exact(519, 'x');
    window.ShowToast(exact.c_str(), nullptr);
    EXPECT_EQ(std::strlen(window.ToastText), 519u);
    std::string longer(600, 'y');
    window.ShowToast(longer.c_str(), nullptr);
    EXPECT_EQ(std::string(window.ToastText), std::string(519, 'y'));
}

TEST_F(ToastTest, OneLineLifetime)
{
    window.ShowToast("done", nullptr);
    int steps = 0;
    while (Showing() && steps < 1000) {
        Frame();
        if (Showing()) ++steps;
    }
    // Rises 60 -> 220 in 160 steps, then advances 4, 6, 8, 10 per step until it fades at 600.
    EXPECT_EQ(steps, 220);
}

TEST_F(ToastTest, RisesOutOfThePaneCorner)
{
    window.ShowToast("done", nullptr);
    Frame();  // T 61
    ImGuiWindow* box = ToastWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->Pos.x, 800.0f - 200.0f - 2.0f);
    EXPECT_FLOAT_EQ(box->Pos.y, 600.0f - 61.0f - 2.0f);
    EXPECT_FLOAT_EQ(box->Size.y, 61.0f);
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_FLOAT_EQ(ToastWindow()->Pos.y, 600.0f - 110.0f - 2.0f);
    EXPECT_FLOAT_EQ(ToastWindow()->Size.y, 110.0f);
}

TEST_F(ToastTest, FourAndSixLineBoxes)
{
    window.ShowToast("1\n2\n3\n4", nullptr);
    for (int i = 0; i < 80; ++i) Frame();
    EXPECT_FLOAT_EQ(ToastWindow()->Size.x, 300.0f);
    EXPECT_FLOAT_EQ(ToastWindow()->Size.y, 126.0f);

    window.ShowToast("1\n2\n3\n4\n5\n6", nullptr);
    Frame();
    EXPECT_EQ(window.ToastTimer, 63);  // three per rising step
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_FLOAT_EQ(ToastWindow()->Size.y, 168.0f);
}

TEST_F(ToastTest, PointerOnTheRisenBoxHoldsIt)
{
    window.ShowToast("hold", nullptr);
    for (int i = 0; i < 60; ++i) Frame();  // T 120: risen, still rising phase
    input.Mouse() = ImVec2(700.0f, 540.0f);
    int held = window.ToastTimer;
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_EQ(window.ToastTimer, held);
    EXPECT_TRUE(Showing());
    input.Mouse() = ImVec2(-1000.0f, -1000.0f);
    Frame();
    EXPECT_EQ(window.ToastTimer, held + 1);
}

TEST_F(ToastTest, HideEndsItAtTheNextStep)
{
    window.ShowToast("bye", nullptr);
    for (int i = 0; i < 5; ++i) Frame();
    window.HideToast();
    Frame();
    EXPECT_FALSE(Showing());
}

TEST_F(ToastTest, LargeFontWidensTheBox)
{
    ImGui::GetIO().FontGlobalScale = 3.0f;  // 39 px, above 24
    const char* text = "a long line of text that is wide";
    float measured = 0.0f;
    window.ShowToast(text, nullptr);
    // Until the box has risen to its full height: one pixel per step from T = 60.
    for (int i = 0; i < 1000 && (measured == 0.0f || window.ToastTimer < static_cast<int>(measured + 20.0f) / 2);
         ++i) {
        ui.Frame([&] {
            measured = ImGui::CalcTextSize(text).x;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("pane");
            first.Window = ImGui::GetCurrentWindow();
            ImGui::End();
            window.DrawToast(&first);
        });
    }
    ASSERT_GT(measured, 200.0f);
    int w = static_cast<int>(measured + 20.0f);
    EXPECT_FLOAT_EQ(ToastWindow()->Size.x, static_cast<float>(w));
    EXPECT_FLOAT_EQ(ToastWindow()->Size.y, static_cast<float>(w / 2));
}

TEST_F(ToastTest, RowsBoxFadesAfterThreeHundredCallsPerKey)
{
    auto rowsDrawn = [&](int key) {
        bool active = false;
        ui.Frame([&] {
            window.DrawToastRows(&first, "a\nb", key);
        });
        ImGuiWindow* box = ImGui::FindWindowByName("###messagetimerows");
        active = box != nullptr && box->Active;
        return active;
    };
    int shown = 0;
    while (rowsDrawn(9001) && shown < 1000) ++shown;
    EXPECT_EQ(shown, 300);
    EXPECT_FALSE(rowsDrawn(9001));
    EXPECT_TRUE(rowsDrawn(9002));  // another cell shows at once
}

namespace {

// The main window away from the screen's origin: the interface is in its client coordinates,
// the pointer arrives in screen coordinates.
class MainWindowAt {
public:
    MainWindowAt(int x, int y)
    {
        ResetAppForTests();
        main.Hwnd = CreateWindowExA(0, "STATIC", "main", WS_POPUP, x, y, 1000, 700, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        SetAppIfNone(&main);
    }
    ~MainWindowAt()
    {
        ResetAppForTests();
        DestroyWindow(main.Hwnd);
    }
    AppWindow main;
};

}  // namespace

TEST_F(ToastTest, PointerRulesComparePointsOfTheInterface)
{
    MainWindowAt placed(300, 200);
    window.ShowToast("hold", nullptr);
    for (int i = 0; i < 60; ++i) Frame();  // risen; the box is (598, 488) .. (798, 598)
    const struct {
        ImVec2 screen;
        bool holds;
    } cases[] = {
        {ImVec2(1000.0f, 740.0f), true},   // (700, 540) in the interface: on the box
        {ImVec2(700.0f, 540.0f), false},   // the box's place taken as a screen point: beside it
    };
    for (const auto& c : cases) {
        input.Mouse() = c.screen;
        const int before = window.ToastTimer;
        Frame();
        EXPECT_EQ(window.ToastTimer == before, c.holds) << c.screen.x << "," << c.screen.y;
    }

    // The rows box opens beside the pointer where the interface draws it.
    input.Mouse() = ImVec2(500.0f, 400.0f);
    ui.Frame([&] { window.DrawToastRows(&first, "a\nb", 7); });
    ui.Frame([&] { window.DrawToastRows(&first, "a\nb", 7); });
    ImGuiWindow* rows = ImGui::FindWindowByName("###messagetimerows");
    ASSERT_NE(rows, nullptr);
    EXPECT_FLOAT_EQ(rows->Pos.x, 200.0f + 10.0f);
    EXPECT_FLOAT_EQ(rows->Pos.y, 200.0f + 20.0f);
}

TEST_F(ToastTest, TextsPostedBeforeAnyPaneCanShowThemAreShownInTurnOnceOneCan)
{
    PlainWindow starting;
    starting.ShowToast("first", nullptr);
    starting.ShowToast("second", nullptr);
    starting.ShowToast("first", nullptr);  // already waiting: not kept twice
    // A pane is drawn before the main frame has made any the default: it is not theirs.
    auto frame = [&] {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("pane");
            first.Window = ImGui::GetCurrentWindow();
            ImGui::End();
            starting.DrawToast(&first);
        });
    };
    frame();
    EXPECT_EQ(ToastWindow(), nullptr);
    starting.HideToast();  // a menu opening meanwhile hides nothing that was never seen

    starting.SetDefaultToastPane(&first);
    std::vector<std::string> shown;
    for (int i = 0; i < 3000; ++i) {
        frame();
        ImGuiWindow* box = ToastWindow();
        if (box != nullptr && box->Active && (shown.empty() || shown.back() != starting.ToastText) &&
            starting.ToastText[0] != '\0')
            shown.push_back(starting.ToastText);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
    EXPECT_STREQ(starting.ToastText, "");
}

TEST_F(ToastTest, AWaitingTextFollowsOneGivenAPane)
{
    PlainWindow starting;
    starting.ShowToast("waiting", nullptr);
    starting.ShowToast("for the second pane", &second);
    EXPECT_EQ(starting.ToastPane, &second);
    EXPECT_STREQ(starting.ToastText, "for the second pane");
    starting.HideToast();
    ui.Frame([&] {
        ImGui::Begin("pane");
        second.Window = ImGui::GetCurrentWindow();
        ImGui::End();
        starting.DrawToast(&second);
    });
    EXPECT_STREQ(starting.ToastText, "waiting");
    EXPECT_EQ(starting.ToastTimer, 60);
}

// The word a channel moved off a held port gives: the longest of the built-in notifications.
TEST_F(ToastTest, ALongTwoLineTextFitsItsBox)
{
    const char* moved = u8"通道“127.0.0.1:46090”的端口46090已被其他程序占用，已改用端口46091。\n"
                        "The port 46090 of channel \"127.0.0.1:46090\" is held by another program; the channel "
                        "now listens on port 46091.";
    const struct {
        const char* text;
        float paneWidth;
    } cases[] = {
        {moved, 800.0f},
        {moved, 260.0f},  // a narrow pane: the box stays inside it and wraps more
        {"done", 800.0f},
    };
    for (const auto& c : cases) {
        PlainWindow notifying;
        notifying.SetDefaultToastPane(&first);
        notifying.ShowToast(c.text, nullptr);
        for (int i = 0; i < 400 && notifying.ToastText[0] != '\0'; ++i) {
            ui.Frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(c.paneWidth, 600));
                ImGui::Begin("pane");
                first.Window = ImGui::GetCurrentWindow();
                ImGui::End();
                notifying.DrawToast(&first);
            });
            if (notifying.ToastTimer < 300) continue;  // risen to its full height by now
            ImGuiWindow* box = ToastWindow();
            ASSERT_NE(box, nullptr);
            // What the box drew reaches no further than its own edges, with room at the right.
            const ImVec2 reach = box->DC.CursorMaxPos - box->Pos;
            EXPECT_LE(reach.x, box->Size.x - 10.0f) << c.text << " in " << c.paneWidth;
            EXPECT_LE(reach.y, box->Size.y) << c.text << " in " << c.paneWidth;
            EXPECT_LE(box->Size.x, c.paneWidth) << c.text;
            break;
        }
    }
}

// A pane whose view keeps a strip along its bottom (the status bar): the notice stands on the
// strip's top edge, rising out of it, and nothing it draws reaches into the strip, at any step.
TEST_F(ToastTest, TheNoticeStandsOnTheStripAlongThePanesBottom)
{
    const char* moved = u8"通道“127.0.0.1:46090”的端口46090已被其他程序占用，已改用端口46091。\n"
                        "The port 46090 of channel \"127.0.0.1:46090\" is held by another program;\n"
                        "the channel now listens on port 46091.";
    const struct {
        const char* text;
        float strip;
        float bottom;  // where the box's bottom edge stands in the 600-pixel pane
    } cases[] = {
        {moved, 31.0f, 569.0f},
        {"done", 31.0f, 569.0f},
        {"1\n2\n3\n4\n5\n6", 31.0f, 569.0f},
        {moved, 0.0f, 598.0f},  // no strip: two pixels above the bottom, as ever
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 12) + " strip " + std::to_string(c.strip));
        first.BottomStrip = c.strip;
        PlainWindow notifying;
        notifying.SetDefaultToastPane(&first);
        notifying.ShowToast(c.text, nullptr);
        int steps = 0;
        float tallest = 0.0f;
        for (; steps < 2000 && notifying.ToastText[0] != '\0'; ++steps) {
            Frame(&first, notifying);
            ImGuiWindow* box = ToastWindow();
            if (box == nullptr || !box->Active) continue;
            EXPECT_FLOAT_EQ(box->Pos.y + box->Size.y, c.bottom) << "step " << steps;
            // What reaches the screen of every draw command (its shapes within its clip rectangle)
            // lies above the strip.
            const ImDrawList& list = *box->DrawList;
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                float lowest = -1.0e9f;
                for (unsigned int i = 0; i < cmd.ElemCount; ++i)
                    lowest = std::max(lowest, list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])].pos.y);
                ASSERT_LE(std::min(lowest, cmd.ClipRect.w), c.bottom + 0.5f) << "step " << steps;
            }
            tallest = std::max(tallest, box->Size.y);
        }
        EXPECT_GT(tallest, 60.0f) << "the box rose";
    }
    first.BottomStrip = 0.0f;
}

TEST(ToastBoxRect, RisesOutOfTheStripsTopEdge)
{
    const ImRect pane(ImVec2(100.0f, 50.0f), ImVec2(900.0f, 650.0f));
    const struct {
        float strip, risen;
        ImRect box;
    } cases[] = {
        {0.0f, 110.0f, ImRect(ImVec2(698.0f, 538.0f), ImVec2(898.0f, 648.0f))},
        {0.0f, 30.0f, ImRect(ImVec2(698.0f, 618.0f), ImVec2(898.0f, 648.0f))},
        {29.0f, 110.0f, ImRect(ImVec2(698.0f, 511.0f), ImVec2(898.0f, 621.0f))},
        {29.0f, 30.0f, ImRect(ImVec2(698.0f, 591.0f), ImVec2(898.0f, 621.0f))},
        {29.0f, 500.0f, ImRect(ImVec2(698.0f, 511.0f), ImVec2(898.0f, 621.0f))},  // never past its height
    };
    for (const auto& c : cases) {
        const ImRect box = ToastBoxRect(pane, c.strip, 200.0f, 110.0f, 2.0f, c.risen);
        EXPECT_FLOAT_EQ(box.Min.x, c.box.Min.x);
        EXPECT_FLOAT_EQ(box.Min.y, c.box.Min.y) << c.strip << " " << c.risen;
        EXPECT_FLOAT_EQ(box.Max.x, c.box.Max.x);
        EXPECT_FLOAT_EQ(box.Max.y, c.box.Max.y) << c.strip << " " << c.risen;
    }
}
