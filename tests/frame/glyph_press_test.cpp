// A glyph button in a docked pane whose press began elsewhere: the library sees no hover (another
// window lies over the button), only the left button held. The selected tab's button counts
// that press once however long it is held; a tab that is not selected takes none.
#include "shell/glyph_buttons.h"
#include "shell/shell_clock.h"
#include "tests/frame/frame_fixture.h"

namespace {

std::uint32_t& FakeNow()
{
    static std::uint32_t now = 50000;
    return now;
}
std::uint32_t FakeClock() { return FakeNow(); }
bool& FakeLeft()
{
    static bool down = false;
    return down;
}
bool FakeLeftSource() { return FakeLeft(); }

class GlyphPressTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        FakeLeft() = false;
        SetShellClock(&FakeClock);
        SetShellLeftButtonSource(&FakeLeftSource);
    }
    void TearDown() override
    {
        SetShellClock(nullptr);
        SetShellLeftButtonSource(nullptr);
        FrameTest::TearDown();
    }
    // Frames with a glyph button in pane `index`'s window under a small window that takes the
    // pointer; 50 ms each.
    int HoldFrames(std::size_t index, int frames)
    {
        int presses = 0;
        const ImVec2 at(300.0f, 300.0f);
        for (int i = 0; i < frames; ++i) {
            FakeNow() += 50;
            imgui->Frame([&] {
                DrawMainFrame(*app);
                ImGuiWindow* window = Pane(index).Window;
                if (window == nullptr) return;
                ImGui::Begin(window->Name);
                if (app->DrawGlyphButton(nullptr, ImGui::GetID("held"), at, 3, nullptr, true)) ++presses;
                ImGui::End();
                ImGui::SetNextWindowPos(at - ImVec2(20.0f, 20.0f));
                ImGui::SetNextWindowSize(ImVec2(80.0f, 80.0f));
                ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
                ImGui::End();
            });
        }
        return presses;
    }
};

TEST_F(GlyphPressTest, AHeldPressCountsOnceOnTheSelectedTab)
{
    StoreChannels(2);
    Frame(3);
    ASSERT_NE(Pane(0).Window, nullptr);
    ASSERT_NE(Pane(1).Window, nullptr);
    const std::size_t selected = Dock::GetSelectedPane(PaneNode(&Pane(0))) == 0 ? 0 : 1;
    const std::size_t other = 1 - selected;
    MoveMouse(ImVec2(313.0f, 313.0f));
    HoldFrames(selected, 3);

    FakeLeft() = true;
    EXPECT_EQ(HoldFrames(selected, 20), 1) << "one second held: one press";
    FakeLeft() = false;
    HoldFrames(selected, 2);
    FakeLeft() = true;
    EXPECT_EQ(HoldFrames(selected, 4), 1) << "a new press counts again";
    FakeLeft() = false;
    HoldFrames(selected, 2);
    FakeLeft() = true;
    EXPECT_EQ(HoldFrames(other, 10), 0) << "a tab behind the selected one";
    FakeLeft() = false;
}

}  // namespace
