// Glyph buttons on a headless context: the press rule with its debounce, drags and the held
// press of a docked tab; the sink while held; what the kinds draw.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/glyph_buttons.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

namespace {

class GlyphWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
    ImTextureID GetIconTexture(const std::string& name) override
    {
        return name == "settingIco" ? reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x5e7)) : ImTextureID();
    }
};

bool& LeftDown()
{
    static bool down = false;
    return down;
}
bool LeftSource() { return LeftDown(); }

// Two glyph buttons in one window, the clock advancing 16 ms a frame; the system pointer and
// left button follow what the library is told.
class GlyphButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LeftDown() = false;
        SetShellLeftButtonSource(&LeftSource);
    }
    void TearDown() override { SetShellLeftButtonSource(nullptr); }

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            input.Advance(16);
            ui.Frame([this] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(600, 400));
                ImGui::Begin("glyphs", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
                ImDrawList* list = ImGui::GetWindowDrawList();
                for (int b = 0; b < 2; ++b) {
                    const int first = list->VtxBuffer.Size;
                    if (window.DrawGlyphButton(nullptr, ImGui::GetID(b == 0 ? "A" : "B"), Pos(b), kind[b], nullptr,
                                               bright[b]))
                        ++presses[b];
                    vertices[b].assign(list->VtxBuffer.Data + first, list->VtxBuffer.Data + list->VtxBuffer.Size);
                }
                ImGui::End();
            });
        }
    }
    static ImVec2 Pos(int b) { return ImVec2(100.0f + 100.0f * static_cast<float>(b), 100.0f); }
    static ImVec2 Centre(int b) { return Pos(b) + ImVec2(13.0f, 13.0f); }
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
    void Click(int b)
    {
        Move(Centre(b));
        Frame();
        Button(true);
        Frame();
        Button(false);
        Frame();
    }
    // The box of the last `count` vertices a button drew (its glyph, after any disc).
    ImRect LastBox(int b, int count) const
    {
        ImRect box(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        for (std::size_t i = vertices[b].size() - static_cast<std::size_t>(count); i < vertices[b].size(); ++i)
            box.Add(vertices[b][i].pos);
        return box;
    }

    FakeShellInput input;
    HeadlessImGui ui;
    GlyphWindow window;
    int kind[2] = {3, 16};
    bool bright[2] = {true, true};
    int presses[2] = {0, 0};
    std::vector<ImDrawVert> vertices[2];
};

TEST_F(GlyphButtonTest, ClicksOfOneWindowAreAtLeast100MsApart)
{
    Click(0);
    EXPECT_EQ(presses[0], 1);
    // The second button's click comes 48 ms after the first: the window's debounce drops it.
    Click(1);
    EXPECT_EQ(presses[1], 0);
    Frame(4);
    Click(1);
    EXPECT_EQ(presses[1], 1);
    // Another window object keeps its own time.
    GlyphWindow other;
    EXPECT_EQ(other.LastGlyphClickTick, 0u);
}

TEST_F(GlyphButtonTest, ADragCancelsTheRepeatAndTheDisc)
{
    bright[0] = false;  // a dim button repeats while held, unless the pointer drags
    Move(ImVec2(500, 300));
    Frame();
    const std::size_t glyphOnly = vertices[0].size();
    Move(Centre(0) - ImVec2(8, 8));
    Frame();
    EXPECT_GT(vertices[0].size(), glyphOnly) << "the hover disc";
    Button(true);
    Frame();
    // A second held, the pointer wandering inside the box past the drag threshold.
    for (int step = 0; step < 60; ++step) {
        Move(Centre(0) + ImVec2(static_cast<float>(step % 16) - 8.0f, 6.0f));
        Frame();
        EXPECT_EQ(vertices[0].size(), glyphOnly) << "no disc while dragging, frame " << step;
    }
    EXPECT_EQ(presses[0], 0) << "no repeat while dragging";
    Move(Centre(0) + ImVec2(60, 0));
    Frame();
    Button(false);
    Frame();
    EXPECT_EQ(presses[0], 0) << "released away from the button";
}

TEST_F(GlyphButtonTest, BrightReportsOnceOnDownDimRepeatsWhileHeld)
{
    bright[1] = false;
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(bright[b] ? "bright" : "dim");
        Move(Centre(b));
        Frame();
        Button(true);
        Frame();
        EXPECT_EQ(presses[b], bright[b] ? 1 : 0) << "in the frame of the press";
        Frame(60);  // about a second held
        Button(false);
        Frame(8);
    }
    EXPECT_EQ(presses[0], 1);
    // The library repeats after 0.275 s every 0.05 s; the debounce keeps one in 100 ms.
    EXPECT_GE(presses[1], 5);
    EXPECT_LE(presses[1], 9);
}

TEST_F(GlyphButtonTest, GlyphSinksOnePixelWhileHeld)
{
    ImGui::GetStyle().AntiAliasedFill = false;
    kind[1] = 16;  // a filled square: four exact corners
    Move(Centre(1));
    Frame();
    const ImRect rest = LastBox(1, 4);
    const ImVec2 c = Centre(1) - ImVec2(0.5f, 0.5f);
    EXPECT_EQ(rest.Min, c + ImVec2(-4, -4));
    EXPECT_EQ(rest.Max, c + ImVec2(6, 5));
    EXPECT_GT(vertices[1].size(), 4u) << "the hover disc under the pointer";
    Button(true);
    Frame();
    EXPECT_EQ(LastBox(1, 4).Min, rest.Min + ImVec2(1, 1));
    Button(false);
    Frame(8);
    EXPECT_EQ(LastBox(1, 4).Min, rest.Min);
}

TEST_F(GlyphButtonTest, DimGlyphsUseTheDisabledColourButTheLetter)
{
    ImGui::GetStyle().AntiAliasedFill = false;  // no fringe of transparent vertices
    bright[0] = bright[1] = false;
    kind[0] = 16;
    kind[1] = 12;
    Frame();
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ASSERT_FALSE(vertices[0].empty());
    ASSERT_FALSE(vertices[1].empty());
    EXPECT_EQ(vertices[0].back().col, dim);
    EXPECT_EQ(vertices[1].back().col, text);
}

// The press rule frame by frame, on plain values.
struct PressStep {
    bool leftDown;
    bool hovered;
    bool libraryPressed;
    bool expected;
};

int RunSteps(const std::vector<PressStep>& steps, bool bright, std::uint32_t msPerFrame)
{
    std::uint32_t last = 0;
    std::int32_t heldFrame = -1;
    int presses = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        GlyphPressInput in;
        in.bright = bright;
        in.leftDown = steps[i].leftDown;
        in.hovered = steps[i].hovered;
        in.pressed = steps[i].libraryPressed;
        in.hoveringRect = true;
        in.pointerOverRect = true;
        in.selectedDockedTab = true;
        in.frame = static_cast<int>(i) + 10;
        in.now = 100000 + static_cast<std::uint32_t>(i) * msPerFrame;
        const GlyphPressResult out = DecideGlyphPress(in, GlyphPressMemory{last, heldFrame});
        EXPECT_EQ(out.pressed, steps[i].expected) << "frame " << i;
        if (out.pressed) ++presses;
    }
    return presses;
}

TEST(GlyphPressRule, AHeldPressOverTheSelectedTabCountsOnce)
{
    // The press began over another window: the library sees no hover, only the held button.
    // 150 ms frames, well past the debounce: only the first of a long hold counts, a new press
    // counts again.
    const PressStep held = {true, false, false, false};
    const PressStep up = {false, false, false, false};
    const PressStep first = {true, false, false, true};
    EXPECT_EQ(RunSteps({first, held, held, held, held, up, first, held}, true, 150), 2);
    // A press the library reported (the first tab's close) is the same press when the next
    // tab's button comes up under the still-held pointer.
    const PressStep library = {true, true, true, true};
    EXPECT_EQ(RunSteps({library, held, held, held}, true, 150), 1);
}

TEST(GlyphPressRule, DimButtonsKeepTheirRepeatThinnedByTheDebounce)
{
    const PressStep counts = {true, false, false, true};
    const PressStep thinned = {true, false, false, false};
    // 60 ms frames: every other frame is within 100 ms of the last accepted press.
    EXPECT_EQ(RunSteps({counts, thinned, counts, thinned, counts}, false, 60), 3);
}

TEST(GlyphPressRule, DraggingCancelsAndHidesTheDisc)
{
    std::uint32_t last = 0;
    std::int32_t heldFrame = -1;
    GlyphPressInput in;
    in.pressed = in.hovered = in.held = in.leftDown = in.hoveringRect = in.pointerOverRect = true;
    in.dragging = true;
    in.now = 5000;
    GlyphPressResult out = DecideGlyphPress(in, GlyphPressMemory{last, heldFrame});
    EXPECT_FALSE(out.pressed);
    EXPECT_FALSE(out.hoverDisc);
    EXPECT_EQ(last, 0u);
    in.dragging = false;
    out = DecideGlyphPress(in, GlyphPressMemory{last, heldFrame});
    EXPECT_TRUE(out.pressed);
    EXPECT_TRUE(out.hoverDisc);
    EXPECT_EQ(last, 5000u);
    // The disc needs both the system pointer and the library's pointer over the box.
    in.pointerOverRect = false;
    in.now += 200;
    EXPECT_FALSE(DecideGlyphPress(in, GlyphPressMemory{last, heldFrame}).hoverDisc);
}

// What DrawGlyphShape leaves in a draw list, anti-aliasing off so shapes keep their corners.
class GlyphShapeTest : public ::testing::Test {
protected:
    struct Drawn {
        int vertices = 0;
        ImRect box;
        std::vector<ImU32> colours;
        std::vector<ImTextureID> textures;
    };
    Drawn Draw(int kind, bool showResting = false, ImTextureID icon = ImTextureID())
    {
        Drawn drawn;
        ui.Frame([&] {
            // Large enough that the letter is inside the window's clip rectangle.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("shapes");
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            GlyphPaint paint;
            paint.glyph = IM_COL32(1, 2, 3, 255);
            paint.text = IM_COL32(4, 5, 6, 255);
            paint.restingDisc = IM_COL32(7, 8, 9, 255);
            paint.showResting = showResting;
            paint.settingsIcon = icon;
            DrawGlyphShape(list, c, kind, paint);
            drawn.vertices = list->VtxBuffer.Size - first;
            drawn.box = ImRect(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
            for (int i = first; i < list->VtxBuffer.Size; ++i) {
                drawn.box.Add(list->VtxBuffer[i].pos - c);
                drawn.colours.push_back(list->VtxBuffer[i].col);
            }
            for (const ImDrawCmd& cmd : list->CmdBuffer) drawn.textures.push_back(cmd.TextureId);
            ImGui::End();
        });
        return drawn;
    }
    GlyphShapeTest()
    {
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedFill = false;
    }
    HeadlessImGui ui;
    const ImVec2 c = ImVec2(200.5f, 150.5f);
};

TEST_F(GlyphShapeTest, KindsDrawWhereTheTableSays)
{
    // Extents relative to c; lines and outlines may reach half their thickness (plus the
    // library's half-pixel) past their end points.
    struct Case {
        int kind;
        float minX, minY, maxX, maxY;
        float slack;
    } cases[] = {
        {0, -6, -6, 6, 6, 1.0f},       {1, -5, 0, 5, 0, 1.0f},       {2, -4, -4, 5, 5, 0.0f},
        {3, -4.66f, -4.66f, 4.66f, 4.66f, 1.0f},                     {4, -7, -6, 6, 6, 1.5f},
        {10, -4, -5, 7, 6, 0.0f},      {14, -2, -6, 7, 6, 0.0f},     {15, -3, -5, 5, 5, 0.0f},
        {16, -4, -4, 6, 5, 0.0f},      {17, -7, -7, 5, 7, 0.0f},     {18, -4, -7, 9, 7, 0.0f},
        {19, -4, -7, 5, 8, 0.0f},      {20, -4, -7, 6, 8, 0.0f},     {22, -6, -5, 6, 6, 0.0f},
        {25, -6, -6, 7, 3.6f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        const Drawn drawn = Draw(k.kind);
        ASSERT_GT(drawn.vertices, 0);
        EXPECT_NEAR(drawn.box.Min.x, k.minX, k.slack + 0.05f);
        EXPECT_NEAR(drawn.box.Min.y, k.minY, k.slack + 0.05f);
        EXPECT_NEAR(drawn.box.Max.x, k.maxX, k.slack + 0.05f);
        EXPECT_NEAR(drawn.box.Max.y, k.maxY, k.slack + 0.05f);
        for (ImU32 colour : drawn.colours) EXPECT_EQ(colour, IM_COL32(1, 2, 3, 255));
    }
}

TEST_F(GlyphShapeTest, TwiceDrawnShapesAndEmptyKinds)
{
    EXPECT_EQ(Draw(3).vertices, 2 * Draw(9).vertices) << "the cross twice, the small cross once";
    EXPECT_EQ(Draw(7).vertices, Draw(3).vertices);
    EXPECT_EQ(Draw(18).vertices, 2 * Draw(17).vertices);
    for (int kind : {8, 21, -1, 29, 1000}) EXPECT_EQ(Draw(kind).vertices, 0) << kind;
}

TEST_F(GlyphShapeTest, DiscsLetterAndIcon)
{
    // The up arrow sits on the resting disc only when nothing points at it.
    const Drawn resting = Draw(23, true);
    const Drawn bare = Draw(23, false);
    EXPECT_GT(resting.vertices, bare.vertices);
    EXPECT_EQ(resting.colours.front(), IM_COL32(7, 8, 9, 255));
    EXPECT_EQ(Draw(28).colours.front(), IM_COL32(7, 8, 9, 255)) << "kinds 26 to 28 always draw the disc";

    const Drawn letter = Draw(12);
    ASSERT_GT(letter.vertices, 0);
    for (ImU32 colour : letter.colours) EXPECT_EQ(colour, IM_COL32(4, 5, 6, 255));

    EXPECT_EQ(Draw(11).vertices, 0) << "no settings icon, no image";
    const ImTextureID icon = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(0x77));
    const Drawn image = Draw(11, false, icon);
    EXPECT_EQ(image.vertices, 4);
    EXPECT_EQ(image.box.Min, ImVec2(-7, -7));
    EXPECT_EQ(image.box.Max, ImVec2(9, 9));
    EXPECT_NE(std::find(image.textures.begin(), image.textures.end(), icon), image.textures.end());
}

TEST(DoubleArrow, ShaftIsOneFontSizeWithHeadsAtBothEnds)
{
    HeadlessImGui ui;
    GlyphWindow window;
    ImRect box;
    int vertices = 0;
    float font = 0.0f;
    ImGui::GetStyle().AntiAliasedLines = false;
    ui.Frame([&] {
        ImGui::Begin("arrows");
        font = std::floor(ImGui::GetFontSize());
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int first = list->VtxBuffer.Size;
        window.DrawDoubleArrow(ImVec2(50, 60), IM_COL32_WHITE);
        vertices = list->VtxBuffer.Size - first;
        box = ImRect(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        for (int i = first; i < list->VtxBuffer.Size; ++i) box.Add(list->VtxBuffer[i].pos);
        ImGui::End();
    });
    EXPECT_EQ(vertices, 5 * 4);
    EXPECT_NEAR(box.Min.x, 50.0f, 1.0f);
    EXPECT_NEAR(box.Max.x, 50.0f + font + 1.0f, 1.0f);
    EXPECT_NEAR(box.Min.y, 56.0f, 1.5f);
    EXPECT_NEAR(box.Max.y, 64.0f, 1.5f);
}

}  // namespace
