// Image and label buttons on a headless context: their size rules, the pill and disc of the
// tool bar button, the press modes, the check mark, the settings card, a card out of sight,
// and the rounded button's size written back.
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/image_buttons.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

// The button methods under test are members of AppWindowBase, so the tests need an object of it.
// RenderFrame stays empty because each test draws inside the fixture's own frame.
class ButtonWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

TEST(LabelButtonRules, BoxTextAndToolbarRectangle)
{
    // With an image, a side that is zero or negative takes the other side's length, so {-3, 9}
    // becomes 9 by 9. With both sides zero, or no image at all, the box is a square of the last
    // argument, 20.
    struct BoxCase {
        ImVec2 given;
        bool image;
        ImVec2 expected;
    } boxes[] = {
        {{16, 12}, true, {16, 12}}, {{0, 0}, true, {20, 20}}, {{-3, 9}, true, {9, 9}},
        {{9, 0}, true, {9, 9}},     {{16, 12}, false, {20, 20}},
    };
    for (const BoxCase& c : boxes) EXPECT_EQ(LabelButtonBox(c.given, c.image, 20.0f), c.expected);
    // A width or height that is zero or negative leaves the measured one: 80 replaces 30 while 0
    // keeps 14, then -5 keeps 30 while 20 replaces 14.
    EXPECT_EQ(LabelButtonTextSize(ImVec2(30, 14), 80, 0), ImVec2(80, 14));
    EXPECT_EQ(LabelButtonTextSize(ImVec2(30, 14), -5, 20), ImVec2(30, 20));

    struct RectCase {
        ImVec2 label;
        bool hasLabel;
        float icon;
        ImVec2 max;  // pos (100, 50): min is always (95, 45)
    } rects[] = {
        {{0, 0}, false, 16, {121, 71}},   // icon only: 26 square
        {{40, 14}, true, 16, {187, 73}},  // icon and label: +label +26, 2 taller
        {{40, 14}, true, 10, {187, 72}},  // a small icon: 1 taller
        {{40, 14}, true, 0, {161, 71}},   // label only
    };
    // The icon and label case adds up as 95 + 26 + 40 + 26 = 187 across and 45 + 26 + 2 = 73 down.
    // Without the icon one 26 drops out, leaving 161.
    for (const RectCase& c : rects) {
        const ImRect rect = ToolbarButtonRect(ImVec2(100, 50), c.label, c.hasLabel, c.icon);
        EXPECT_EQ(rect.Min, ImVec2(95, 45));
        EXPECT_EQ(rect.Max, c.max);
    }
    // Red goes from 0.5 to 0.6 and green from 0.9 to 1.0, the top of the range, while alpha keeps
    // its 0.3.
    EXPECT_EQ(CardColour(ImVec4(0.5f, 0.9f, 0.0f, 0.3f)).x, 0.6f);
    EXPECT_EQ(CardColour(ImVec4(0.5f, 0.9f, 0.0f, 0.3f)).y, 1.0f);
    EXPECT_EQ(CardColour(ImVec4(0.5f, 0.9f, 0.0f, 0.3f)).w, 0.3f);
}

// LeftSource takes no arguments, so the button state it reports has to live outside the fixture.
// It outlasts a single test, which is why SetUp clears it.
bool& LeftDown()
{
    static bool down = false;
    return down;
}
bool LeftSource() { return LeftDown(); }

// One window at the origin; each frame draws `body` and records the colours it drew.
class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LeftDown() = false;
        SetShellLeftButtonSource(&LeftSource);
        // Anti-aliased shapes get extra edge vertices with their alpha at zero. Without them the
        // recorded colours are just those the shapes were drawn with.
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
        // The dark style's child background is transparent, so its card would draw nothing.
        ImGui::GetStyle().Colors[ImGuiCol_ChildBg] = ImVec4(0.2f, 0.2f, 0.2f, 1.0f);
    }
    void TearDown() override { SetShellLeftButtonSource(nullptr); }

    // Each pass moves the clock on by 16 ms before drawing. Presses add up over all passes, but
    // `colours` holds the last frame only.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            input.Advance(16);
            ui.Frame([this] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(600, 400));
                ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
                ImDrawList* list = ImGui::GetWindowDrawList();
                // Begin has already put the window's own background into the list, so recording
                // starts after it and covers only what `body` adds.
                const int first = list->VtxBuffer.Size;
                if (body()) ++presses;
                colours.clear();
                for (int v = first; v < list->VtxBuffer.Size; ++v) colours.push_back(list->VtxBuffer[v].col);
                ImGui::End();
            });
        }
    }
    // The whole packed value is compared, alpha included, so the same colour drawn at another
    // opacity does not count.
    bool Drew(ImGuiCol colour) const
    {
        return std::find(colours.begin(), colours.end(), ImGui::GetColorU32(colour)) != colours.end();
    }
    bool DrewColour(ImU32 colour) const { return std::find(colours.begin(), colours.end(), colour) != colours.end(); }
    // The interface library and the shell input each keep a pointer position. Both are set, so
    // code that asks either one gets the same answer.
    void Move(ImVec2 at)
    {
        ui.MoveMouse(at);
        FakeShellInput::Mouse() = at;
    }
    void Button(bool down)
    {
        ui.MouseButton(ImGuiMouseButton_Left, down);
        LeftDown() = down;
    }
    // The frame before the press lets the button be seen as hovered first, and the frames after
    // the release let a button that acts on release report it. The count restarts here, so earlier
    // frames do not add to the result.
    int HoldFor(ImVec2 at, int frames)
    {
        presses = 0;
        Move(at);
        Frame();
        Button(true);
        Frame(frames);
        Button(false);
        Frame(2);
        return presses;
    }

    FakeShellInput input;
    HeadlessImGui ui;
    ButtonWindow window;
    // The tests' lambdas capture their local variables by reference: changing a local alters the
    // next frame without a new `body`, and no frame may run once the test function has returned.
    std::function<bool()> body = [] { return false; };
    int presses = 0;
    std::vector<ImU32> colours;
};

TEST_F(ImageButtonTest, ToolbarPillAtRestDiscOnlyUnderThePointer)
{
    const ImVec2 icon(16, 16);
    const ImVec2 at(100, 100);
    body = [&] { return window.ToolbarIconButton(7, at, nullptr, icon, true, "Export", nullptr); };
    Move(ImVec2(500, 350));
    // Two frames, because the library looks for the window under the pointer among those of the
    // frame before, and the first frame has none.
    Frame(2);
    EXPECT_TRUE(Drew(ImGuiCol_Button)) << "a labelled button rests as a pill";
    Move(at + ImVec2(20, 5));
    Frame(2);
    EXPECT_FALSE(Drew(ImGuiCol_Button)) << "the pill goes under the pointer";

    body = [&] { return window.ToolbarIconButton(8, at, nullptr, icon, true, nullptr, nullptr); };
    Move(ImVec2(500, 350));
    Frame(2);
    EXPECT_TRUE(colours.empty()) << "an unlabelled button without an icon draws nothing at rest";
    Move(at + ImVec2(8, 8));
    Frame(2);
    EXPECT_TRUE(Drew(ImGuiCol_ButtonHovered)) << "the disc under the pointer";
}

TEST_F(ImageButtonTest, ToolbarPressOnClickOnceRepeatOtherwise)
{
    const ImVec2 icon(16, 16);
    bool onClick = true;
    body = [&] { return window.ToolbarIconButton(9, ImVec2(100, 100), nullptr, icon, onClick, nullptr, nullptr); };
    // 60 frames of 16 ms hold the button for 960 ms, time enough for several repeats in the other
    // mode.
    EXPECT_EQ(HoldFor(ImVec2(108, 108), 60), 1);
    onClick = false;
    EXPECT_GT(HoldFor(ImVec2(108, 108), 60), 5) << "repeats while held";
}

TEST_F(ImageButtonTest, CheckMarkWithOrWithoutItsSquare)
{
    bool corner = false;
    const ImVec2 box(16, 16), unused(0, 0);
    body = [&] { return window.IconLabelButton(nullptr, "Chain##c", box, unused, true, 120, 0, corner, unused); };
    Move(ImVec2(500, 350));
    Frame(2);
    EXPECT_FALSE(Drew(ImGuiCol_FrameBg));
    EXPECT_TRUE(Drew(ImGuiCol_Text)) << "the check mark and the label";
    corner = true;
    Frame(2);
    EXPECT_TRUE(Drew(ImGuiCol_FrameBg));
}

TEST_F(ImageButtonTest, SettingsCardFollowsSelectionAndHover)
{
    // Computed from the child background that SetUp made opaque, and packed the way the vertices
    // store it.
    const ImU32 card = ImGui::ColorConvertFloat4ToU32(CardColour(ImGui::GetStyle().Colors[ImGuiCol_ChildBg]));
    bool selected = true, showCard = true;
    const ImVec2 icon(16, 16), uv(0, 0), offset(0, 0);
    body = [&] { return window.SettingsPageItem(nullptr, "General", icon, uv, selected, 120, 0, showCard, offset); };
    Move(ImVec2(500, 350));
    Frame(2);
    EXPECT_TRUE(DrewColour(card)) << "selected: the card shows with the pointer elsewhere";
    selected = false;
    Frame(2);
    EXPECT_FALSE(DrewColour(card));
    Move(ImVec2(20, 12));
    Frame(2);
    EXPECT_TRUE(DrewColour(card)) << "hovered";
    // The item is now selected and still under the pointer, so both reasons for a card hold and
    // only showCard can keep it away.
    showCard = false;
    selected = true;
    Frame(2);
    EXPECT_FALSE(DrewColour(card)) << "never without showCard";
}

TEST_F(ImageButtonTest, CardOutOfSightTakesNoPress)
{
    const ImVec2 size(0, 0);
    ImGuiID cardId = 0;
    // Pushed below the window's bottom edge by a tall spacer.
    body = [&] {
        ImGui::Dummy(ImVec2(10, 1000));
        // The id depends on the window's id stack, so it is taken inside the frame, where the card
        // itself is made.
        cardId = ImGui::GetID("Far card");
        return window.ButtonCard(ImVec2(0, 0), size, "Far card", 1);
    };
    // The pointer is 5 above the window's bottom edge at 400, while the card lies beyond the
    // spacer of 1000.
    EXPECT_EQ(HoldFor(ImVec2(20, 395), 3), 0);
    EXPECT_NE(ImGui::GetCurrentContext()->ActiveIdPreviousFrame, cardId);
    // In sight the same card presses on release.
    body = [&] { return window.ButtonCard(ImVec2(0, 0), size, "Near card", 1); };
    EXPECT_EQ(HoldFor(ImVec2(12, 8), 3), 1);
}

TEST_F(ImageButtonTest, RoundedButtonWritesTheDefaultSizeBack)
{
    std::int32_t counter = 4;
    float x = 30.0f;
    ImVec2 size(0, 0);
    ImVec2 drawnSize, drawnPos;
    body = [&] {
        const bool pressed = window.RoundedButton(counter, x, 0, size, 0, "OK", 0);
        // The item queries refer to the last item submitted, so they must follow the button
        // directly.
        drawnSize = ImGui::GetItemRectSize();
        drawnPos = ImGui::GetItemRectMin();
        return pressed;
    };
    // One frame only: each call raises the counter, and a second would leave it at 6.
    Frame();
    EXPECT_EQ(size, ImVec2(50, 25));
    EXPECT_EQ(drawnSize, ImVec2(50, 25));
    EXPECT_EQ(drawnPos.x, 30.0f);
    EXPECT_EQ(counter, 5);
    // Two buttons of one label under different numbers are two buttons.
    int first = 0, second = 0;
    body = [&] {
        // Restarting the counter gives both buttons the same numbers in every frame. Otherwise
        // their identity would change between press and release, and the press would be lost.
        counter = 0;
        ImVec2 a(60, 20), b(60, 20);
        float left = 0.0f;
        if (window.RoundedButton(counter, left, 0, a, 0, "Same", 0)) ++first;
        if (window.RoundedButton(counter, left, 0, b, 0, "Same", 0)) ++second;
        return false;
    };
    Frame();
    HoldFor(ImVec2(10, 40), 1);  // the second button, below the first
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // The valid 40 is not kept: one bad side replaces the whole size with the default.
    size = ImVec2(-1, 40);
    body = [&] { return window.RoundedButton(counter, x, 0, size, 0, "OK", 0); };
    Frame();
    EXPECT_EQ(size, ImVec2(50, 25)) << "one side not positive is enough";
}

TEST_F(ImageButtonTest, IconImageTakesItsTextureAndAlpha)
{
    const ImTextureID texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x99));
    std::vector<ImDrawVert> drawn;
    std::vector<ImTextureID> used;
    body = [&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int first = list->VtxBuffer.Size;
        window.DrawIconImage(ImVec2(40, 50), "none.png", ImVec2(16, 12), texture, 0.5f);
        window.DrawIconImage(ImVec2(40, 50), "none.png", ImVec2(16, 12), nullptr, 1.0f);  // no such image
        // Copied during the frame, since the list's buffer is reused for the next one.
        drawn.assign(list->VtxBuffer.Data + first, list->VtxBuffer.Data + list->VtxBuffer.Size);
        // Vertices do not carry a texture; it is found in the draw commands.
        for (const ImDrawCmd& cmd : list->CmdBuffer) used.push_back(cmd.TextureId);
        return false;
    };
    Frame();
    // Four vertices are one rectangle, so the call with the null texture added nothing.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_NE(std::find(used.begin(), used.end(), texture), used.end());
    // Corner 0 is the top left, 2 below the given y of 50. Corner 2 is the opposite one, a full
    // image size away: 40 + 16 and 52 + 12.
    EXPECT_EQ(drawn[0].pos, ImVec2(40, 52));
    EXPECT_EQ(drawn[2].pos, ImVec2(56, 64));
    // Half of 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(drawn[0].col >> IM_COL32_A_SHIFT, 128u);
}

}  // namespace
