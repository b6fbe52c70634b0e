#include <string>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

class PlainWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

constexpr ImGuiID Item = 4242;

class TooltipTest : public ::testing::Test {
protected:
    TooltipTest() { ui.MoveMouse(ImVec2(100, 100)); }
    ~TooltipTest() override { GetSettings().language = 0; }

    // One frame asking for the tooltip; true when our tooltip window was drawn.
    bool Ask(const char* text, bool slow, const std::function<void()>& before = nullptr)
    {
        bool drawn = false;
        ui.Frame([&] {
            if (before) before();
            // The library's own tooltip has the same name as ours: a window that was begun
            // again by the call (or the replacement one) is ours.
            int count = GImGui->TooltipOverrideCount;
            int begun[2] = {BeginCount(count), BeginCount(count + 1)};
            window.ShowDelayedTooltip(text, slow, Item, nullptr);
            for (int i = 0; i < 2 && !drawn; ++i) {
                if (BeginCount(count + i) <= begun[i]) continue;
                ImGuiWindow* tip = Tooltip(count + i);
                drawn = true;
                size = tip->SizeFull, pos = tip->Pos;
            }
        });
        return drawn;
    }

    static ImGuiWindow* Tooltip(int count)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "##Tooltip_%02d", count);
        return ImGui::FindWindowByName(name);
    }
    static int BeginCount(int count)
    {
        ImGuiWindow* tip = Tooltip(count);
        return tip != nullptr && tip->Active ? tip->BeginCount : 0;
    }

    FakeShellInput input;
    HeadlessImGui ui;
    PlainWindow window;
    ImVec2 size, pos;
};

}  // namespace

TEST_F(TooltipTest, ShowsAfterTheFastDelay)
{
    EXPECT_FALSE(Ask("tip", false));  // the pointer comes to rest: the delay starts
    input.Advance(100);
    EXPECT_FALSE(Ask("tip", false));
    input.Advance(1);
    EXPECT_TRUE(Ask("tip", false));
}

TEST_F(TooltipTest, SlowDelayIsOneSecond)
{
    EXPECT_FALSE(Ask("tip", true));
    input.Advance(1000);
    EXPECT_FALSE(Ask("tip", true));
    input.Advance(1);
    EXPECT_TRUE(Ask("tip", true));
}

TEST_F(TooltipTest, FadesOutAndStartsOver)
{
    Ask("tip", false);
    input.Advance(4709);
    EXPECT_TRUE(Ask("tip", false));
    EXPECT_EQ(window.DelayedTooltipOwner, Item);
    input.Advance(1);
    EXPECT_TRUE(Ask("tip", false));  // the last, faded frame
    EXPECT_EQ(window.DelayedTooltipOwner, static_cast<ImGuiID>(-1));
    EXPECT_FALSE(Ask("tip", false));  // a new delay for the same item
    input.Advance(101);
    EXPECT_TRUE(Ask("tip", false));
}

TEST_F(TooltipTest, RefusedTextsAndClicksAndTheLibrarysOwnTooltip)
{
    EXPECT_FALSE(Ask(nullptr, false));
    EXPECT_FALSE(Ask("", false));
    std::string huge(512, 'x');
    EXPECT_FALSE(Ask(huge.c_str(), false));
    EXPECT_EQ(window.DelayedTooltipOwner, static_cast<ImGuiID>(-1));

    EXPECT_FALSE(Ask("tip", false, [] { ImGui::SetTooltip("library"); }));
    EXPECT_EQ(window.DelayedTooltipOwner, static_cast<ImGuiID>(-1));

    Ask("tip", false);
    input.Advance(500);
    ui.MouseButton(0, true);
    EXPECT_FALSE(Ask("tip", false));  // a click suppresses this frame only
    ui.MouseButton(0, false);
    EXPECT_TRUE(Ask("tip", false));
}

TEST_F(TooltipTest, EscapedLineBreaksGrowTheBox)
{
    const char* text = "one\\ntwo\\nthree\\nfour";
    float fontSize = 13.0f;
    ImVec2 oneLine;
    ui.Frame([&] {
        fontSize = ImGui::GetFontSize();
        oneLine = ImGui::CalcTextSize(text);
    });
    Ask(text, false);
    input.Advance(200);
    // The library keeps window sizes in whole pixels.
    ASSERT_TRUE(Ask(text, false));
    EXPECT_FLOAT_EQ(size.y, ImFloor(oneLine.y + fontSize / 2 + 3 * fontSize));

    GetSettings().language = 1;
    ASSERT_TRUE(Ask(text, false));
    EXPECT_FLOAT_EQ(size.y, ImFloor(oneLine.y + fontSize / 2 + 3 * (fontSize / 2) - 20));
}

TEST_F(TooltipTest, KeptInsideTheWorkArea)
{
    ImVec2 work = window.GetWorkAreaSize();
    ui.MoveMouse(ImVec2(work.x - 5, work.y - 5));
    Ask("near the corner", false);
    input.Advance(200);
    ASSERT_TRUE(Ask("near the corner", false));
    EXPECT_FLOAT_EQ(pos.y, work.y - 5 - 30);
    // Position and size are each kept in whole pixels by the library.
    EXPECT_NEAR(pos.x + size.x, work.x - 15, 1.0f);
}

TEST(HoverTooltipRule, ShowsAfterRestingInsideTheRectangle)
{
    HoverTooltip tooltip;
    RECT rect = {0, 0, 100, 100};
    POINT inside = {50, 50};
    POINT outside = {500, 500};
    EXPECT_TRUE(tooltip.Decide("now", rect, true, outside, 1000));
    EXPECT_EQ(tooltip.text, L"now");
    tooltip.HideHoverTooltip();
    EXPECT_FALSE(tooltip.Decide("a", rect, false, outside, 1000));  // outside: the time renews
    EXPECT_FALSE(tooltip.Decide("a", rect, false, inside, 1500));
    EXPECT_FALSE(tooltip.Decide("a", rect, false, inside, 1800));   // 800 ms exactly
    EXPECT_TRUE(tooltip.Decide("a", rect, false, inside, 1801));
    EXPECT_EQ(tooltip.showStart, 1801u);
    EXPECT_FALSE(tooltip.Decide("a", rect, false, POINT{51, 50}, 1900));  // shown: no second start
    // The poll placed it at the pointer, then its time ran out.
    tooltip.lastCursor = inside;
    tooltip.HideHoverTooltip();
    EXPECT_FALSE(tooltip.Decide("a", rect, false, inside, 9000));   // the pointer did not move
    POINT moved = {51, 50};
    EXPECT_TRUE(tooltip.Decide("a", rect, false, moved, 9001));
    EXPECT_EQ(tooltip.text, L"a");
    EXPECT_EQ(tooltip.startCount, 3);
}

TEST(HoverTooltipOwner, ANewOwnerNeedsASecondCall)
{
    LoadLanguage(1);  // the built-in texts
    PlainWindow window;
    EXPECT_EQ(window.LastTooltipKey, -1);
    RECT rect = {0, 0, 10, 10};
    window.ShowHoverTooltipById(12, rect, 5);  // no key recorded: passed on at once
    EXPECT_FALSE(window.Tooltip.text.empty());
    EXPECT_EQ(window.LastTooltipKey, -1);
    window.ShowHoverTooltipText("immediate", rect, 5);
    EXPECT_TRUE(window.Tooltip.shown);
    EXPECT_EQ(window.Tooltip.text, L"immediate");
    EXPECT_EQ(window.LastTooltipKey, 5);
    // The interface tooltip's owner is a field of its own.
    EXPECT_EQ(window.DelayedTooltipOwner, static_cast<ImGuiID>(-1));

    window.ShowHoverTooltipById(13, rect, 6);  // another key: recorded, nothing passed on
    EXPECT_EQ(window.LastTooltipKey, 6);
    EXPECT_EQ(window.Tooltip.text, L"immediate");
    window.ShowHoverTooltipById(13, rect, 6);
    EXPECT_NE(window.Tooltip.text, L"immediate");
}

TEST_F(TooltipTest, KeptInsideTheWorkAreaWithTheMainWindowAwayFromTheOrigin)
{
    ResetAppForTests();
    AppWindow main;
    main.Hwnd = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 300, 200, 1000, 700, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    SetAppIfNone(&main);
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The desktop's bottom-right corner in the main window's client coordinates.
    const ImVec2 corner(static_cast<float>(work.right - 300), static_cast<float>(work.bottom - 200));
    const struct {
        ImVec2 pointer;
        bool flips;
    } cases[] = {
        {corner - ImVec2(5.0f, 5.0f), true},
        // Clear of the desktop's edges.
        {corner - ImVec2(400.0f, 300.0f), false},
    };
    for (const auto& c : cases) {
        ui.MoveMouse(c.pointer);
        Ask("near the corner", false);
        input.Advance(200);
        ASSERT_TRUE(Ask("near the corner", false));
        if (c.flips) {
            EXPECT_FLOAT_EQ(pos.y, c.pointer.y - 30.0f);
            EXPECT_NEAR(pos.x + size.x, corner.x - 15.0f, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(pos.y, c.pointer.y + 20.0f);
            EXPECT_FLOAT_EQ(pos.x, c.pointer.x + 10.0f);
        }
        window.DelayedTooltipOwner = static_cast<ImGuiID>(-1);  // the next case rests anew
    }
    ResetAppForTests();
    DestroyWindow(main.Hwnd);
}
