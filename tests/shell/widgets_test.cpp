/*
 * Drives the shared window widgets through a headless ImGui context, feeding mouse and key input
 * between frames and checking the values they change. A widget reacts only while a frame is being
 * built, so each step sets the input first and then runs a frame that draws the widget again from
 * the current value. Positions are exact pixels and rely on FixedWindow putting its window at the
 * origin. The formatting and split layout checks need no frame.
 */
#include <climits>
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

// Leaves the window open, so the caller must call ImGui::End. At the origin, window and screen
// coordinates agree; without a title bar the content starts at the padding, and NoMove keeps a
// drag from moving the window instead of the splitter.
void FixedWindow()
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
}

}  // namespace

TEST(FormatBuffer, FitsIn1023Characters)
{
    char buffer[1024];
    EXPECT_EQ(FormatBuffer(buffer, "%s-%d", "a", 5), 3);
    EXPECT_STREQ(buffer, "a-5");
    // 1023 characters and the terminator fill the 1024 bytes exactly; one character more gives -1
    // and an empty buffer, not a shortened text.
    std::string exact(1023, 'x');
    EXPECT_EQ(FormatBuffer(buffer, "%s", exact.c_str()), 1023);
    EXPECT_EQ(std::string(buffer), exact);
    std::string over(1024, 'y');
    EXPECT_EQ(FormatBuffer(buffer, "%s", over.c_str()), -1);
    EXPECT_STREQ(buffer, "");
}

class NumericInputTest : public ::testing::Test {
protected:
    // Draws a 100-pixel spacer and the step buttons beside it; returns whether it changed.
    bool Frame()
    {
        bool changed = false;
        ui.Frame([&] {
            FixedWindow();
            ImGui::Dummy(ImVec2(100, 20));
            // The step is 1 and the fast step, taken while Ctrl is held, is 100.
            changed |= window.NumericInput("", value, 1, 100, 0);
            frameHeight = ImGui::GetFrameHeight();
            ImGui::End();
        });
        return changed;
    }
    // The "+" button sits right of the spacer, the "-" button below it.
    ImVec2 Plus() const { return ImVec2(8 + 100 + 1 + 3, 8 + 3); }
    // Adds up the padding of 8, the upper button, the gap left by rounding, and 3 pixels to get
    // inside. With a frame height of 19, s is 9 and the gap 1, so y is 8 + 9 + 1 + 3 = 21.
    ImVec2 Minus() const
    {
        float s = static_cast<float>(static_cast<int>(frameHeight / 2));
        return ImVec2(8 + 100 + 1 + 3, 8 + s + (frameHeight - 2 * s) + 3);
    }
    // Hover, press and release each get a frame of their own, because ImGui sees a click as a
    // change between frames. A change in any of the three counts.
    bool Click(ImVec2 at)
    {
        bool changed = false;
        ui.MoveMouse(at);
        changed |= Frame();
        ui.MouseButton(0, true);
        changed |= Frame();
        ui.MouseButton(0, false);
        changed |= Frame();
        return changed;
    }

    HeadlessImGui ui;
    PlainWindow window;
    std::int32_t value = 10;
    float frameHeight = 19.0f;
};

TEST_F(NumericInputTest, StepsAndFastSteps)
{
    // Measures the real frame height before Minus() relies on it; until then the member holds only
    // its starting value.
    Frame();
    EXPECT_TRUE(Click(Plus()));
    EXPECT_EQ(value, 11);
    EXPECT_TRUE(Click(Minus()));
    EXPECT_EQ(value, 10);
    ui.Key(ImGuiMod_Ctrl, true);
    EXPECT_TRUE(Click(Plus()));
    EXPECT_EQ(value, 110);
    ui.Key(ImGuiMod_Ctrl, false);
}

TEST_F(NumericInputTest, ClampedAtTheLimits)
{
    value = INT_MAX;
    Frame();
    // One step past INT_MAX would overflow, so the value has to stay put, and the widget must
    // report no change.
    EXPECT_FALSE(Click(Plus()));
    EXPECT_EQ(value, INT_MAX);
    value = INT_MIN;
    EXPECT_FALSE(Click(Minus()));
    EXPECT_EQ(value, INT_MIN);
}

TEST(NumericInput, NoButtonsForAStepOfZero)
{
    HeadlessImGui ui;
    PlainWindow window;
    std::int32_t value = 3;
    ui.Frame([&] {
        FixedWindow();
        ImVec2 before = ImGui::GetCursorPos();
        EXPECT_FALSE(window.NumericInput("", value, 0, 100, 0));
        // With no buttons drawn, the widget must not move the layout down either.
        EXPECT_EQ(ImGui::GetCursorPos().y, before.y);
        ImGui::End();
    });
    EXPECT_EQ(value, 3);
}

TEST(PaneSplitter, DragAboveTheAreaShrinksIt)
{
    HeadlessImGui ui;
    PlainWindow window;
    std::int32_t size = 200;
    // The caller lays its area out from size: the bar sits right above the bottom area.
    auto frame = [&] {
        ui.Frame([&] {
            FixedWindow();
            float top = 500.0f - static_cast<float>(size);
            window.PaneSplitter("##splitter", ImRect(0, top, 800, top + 5), 1, size);
            ImGui::End();
        });
    };
    // With size 200 the bar spans y 300 to 305, so the pointer grabs it 2 pixels below its top.
    // Moving to 312 puts the top at 310, and 500 - 310 gives 190.
    ui.MoveMouse(ImVec2(400, 302));
    frame();
    ui.MouseButton(0, true);
    frame();
    ui.MoveMouse(ImVec2(400, 312));
    frame();
    EXPECT_EQ(size, 190);
    frame();
    EXPECT_EQ(size, 190);  // the bar followed the pointer: no further change
    ui.MoveMouse(ImVec2(400, 480));  // would leave 22 pixels: the bar stops
    frame();
    // A move past the limit is dropped as a whole: size keeps its last value and isn't set to the
    // smallest one allowed.
    EXPECT_EQ(size, 190);
    ui.MouseButton(0, false);
    frame();
}

TEST(PaneSplitter, VerticalBarKeepsTheWindowWidthLimit)
{
    HeadlessImGui ui;
    PlainWindow window;
    std::int32_t size = 700;
    auto frame = [&] {
        ui.Frame([&] {
            FixedWindow();
            float x = static_cast<float>(size);
            // Here the area lies before the bar, so size grows with the pointer. Grabbed at 702, 2
            // pixels into the bar, and dragged to 742, it becomes 740.
            window.PaneSplitter("##v", ImRect(x, 0, x + 4, 600), 0, size);
            ImGui::End();
        });
    };
    ui.MoveMouse(ImVec2(702, 300));
    frame();
    ui.MouseButton(0, true);
    frame();
    ui.MoveMouse(ImVec2(742, 300));
    frame();
    EXPECT_EQ(size, 740);
    ui.MoveMouse(ImVec2(790, 300));  // 788 would pass 800 - 25
    frame();
    EXPECT_EQ(size, 740);
    ui.MouseButton(0, false);
    frame();
}

// The bar lies over the areas it divides (child windows, as the crawler's tables are) but under
// a pop-up opened over the pane, and it takes no room in the pane's layout.
TEST(PaneSplitter, DrawnOverTheAreasAndUnderAPopUp)
{
    HeadlessImGui ui;
    PlainWindow window;
    // A colour chosen to stand out, so the bar can be found among the drawn vertices further down.
    ImGui::GetStyle().Colors[ImGuiCol_Separator] = ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    const ImU32 barColour = ImGui::GetColorU32(ImGuiCol_Separator);
    std::int32_t size = 300;
    ImVec2 cursorBefore, cursorAfter, sameLineAt;
    const ImDrawList* areaList = nullptr;
    const ImDrawList* popupList = nullptr;
    // Lets OpenPopup run in the first frame only; the pop-up then stays open by itself.
    bool open = true;
    auto frame = [&] {
        ui.Frame([&] {
            FixedWindow();
            ImGui::BeginChild("area", ImVec2(400, 400));
            areaList = ImGui::GetWindowDrawList();
            ImGui::EndChild();
            ImGui::SameLine();
            cursorBefore = ImGui::GetCursorScreenPos();
            window.PaneSplitter("##splitter", ImRect(390, 100, 392, 350), 0, size);
            cursorAfter = ImGui::GetCursorScreenPos();
            // Asks ImGui to continue the line of the last item. Had the splitter registered itself
            // as an item, the cursor would land beside the bar instead of beside the area.
            ImGui::SameLine();
            sameLineAt = ImGui::GetCursorScreenPos();
            if (open) ImGui::OpenPopup("over");
            open = false;
            ImGui::SetNextWindowPos(ImVec2(300, 200));
            ImGui::SetNextWindowSize(ImVec2(300, 100));
            if (ImGui::BeginPopupModal("over", nullptr, ImGuiWindowFlags_NoDecoration)) {
                popupList = ImGui::GetWindowDrawList();
                ImGui::EndPopup();
            }
            ImGui::End();
        });
    };
    frame();
    // The pop-up is opened during the first frame, in which ImGui may keep it hidden; the second
    // frame gives it a place in the draw data.
    frame();
    EXPECT_EQ(cursorAfter.x, cursorBefore.x);
    EXPECT_EQ(cursorAfter.y, cursorBefore.y);
    EXPECT_EQ(sameLineAt.x, cursorBefore.x) << "the line goes on after the area, not after the bar";
    ASSERT_NE(popupList, nullptr);

    const ImDrawData* data = ImGui::GetDrawData();
    int bar = -1, area = -1, popup = -1;
    // Draw lists are rendered in index order, so a higher index lies on top.
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        if (list == areaList) area = i;
        if (list == popupList) popup = i;
        // Colour alone could match some other separator, so x must also lie within a pixel of the
        // bar's 390 to 392.
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == barColour && v.pos.x >= 389.0f && v.pos.x <= 393.0f) bar = i;
    }
    ASSERT_GE(bar, 0) << "the bar was not drawn";
    EXPECT_GT(bar, area) << "the bar lies over the area";
    EXPECT_LT(bar, popup) << "the pop-up covers the bar";
}

TEST(SplitLayout, GridOrEnlargedPanes)
{
    PlainWindow window;
    EXPECT_FALSE(window.IsPaneInSplitLayout(nullptr));
    TabPane pane;
    EXPECT_FALSE(window.IsPaneInSplitLayout(&pane));
    // Either condition is enough: two rows count without Enlarged, and Enlarged counts with the
    // rows back at 1.
    pane.Grid.Rows = 2;
    EXPECT_TRUE(window.IsPaneInSplitLayout(&pane));
    pane.Grid.Rows = 1;
    pane.Enlarged = true;
    EXPECT_TRUE(window.IsPaneInSplitLayout(&pane));
    EXPECT_EQ(window.GetPaneInsetX(), 1);
}
