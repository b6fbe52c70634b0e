/*
 * Tests the confirm box's size as plain arithmetic, then draws the dialog in headless frames to
 * check the same size on screen and the answers it gives. Answers come from the return value of
 * the drawing call: 1 for yes, -2 for cancel or close, and -1 while there is none. The
 * table-driven tests share one pop-up name, so a case that leaves the box open has to close it
 * before the next case starts.
 */
#include <string>

#include "shell/confirm_dialog.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace {

class ConfirmDialogTest : public DialogsFixture {
protected:
    std::int32_t Draw(const char* question = "Delete all rows?")
    {
        return DrawConfirmDialog(app, "ask", question, counter, caller);
    }
    ImGuiWindow* Box()
    {
        // The bordered box is a child window, which the library names after its parent, its label
        // and an id, so it is found by part of the name. Closed windows stay in the library's
        // list: finding one does not prove that the dialog is open.
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->Flags & ImGuiWindowFlags_ChildWindow && std::string(window->Name).find("Beginconfirmborder") !=
                                                                    std::string::npos)
                return window;
        return nullptr;
    }
    // A question of words about `width` pixels wide on one line.
    static std::string QuestionOfWidth(float width)
    {
        // Measuring needs the current font, so call this inside a frame. The text ends up at least
        // `width` wide and may exceed it by up to one word.
        std::string text;
        while (ImGui::CalcTextSize(text.c_str()).x < width) text += "word ";
        return text;
    }
};

}  // namespace

TEST(ConfirmBoxSize, WidthLimitsAndExtraLines)
{
    const float font = 16.0f;
    // The box is the text plus 30 wide and plus 150 high, with the width held between 1.7 times
    // the height and 700. Text 100 wide would give 130, below 1.7 * 166, so the lower limit
    // applies. Extra height starts beyond three lines of 700: 2800 / 700 is four lines and adds
    // one font height, and 7000 / 700 is ten lines and adds seven.
    const struct {
        ImVec2 text;
        ImVec2 box;
    } cases[] = {
        {ImVec2(100, 16), ImVec2(1.7f * 166, 166)},  // short: at least 1.7 times as wide as high
        {ImVec2(600, 16), ImVec2(630, 166)},
        {ImVec2(690, 16), ImVec2(700, 166)},           // cut to 700
        {ImVec2(2100, 16), ImVec2(700, 166)},          // three lines exactly: no growth
        {ImVec2(2800, 16), ImVec2(700, 166 + font)},   // one line more
        {ImVec2(7000, 32), ImVec2(700, 182 + 7 * font)},
    };
    for (const auto& c : cases) {
        const ImVec2 box = ConfirmBoxSize(c.text, font);
        EXPECT_FLOAT_EQ(box.x, c.box.x) << c.text.x;
        EXPECT_FLOAT_EQ(box.y, c.box.y) << c.text.x;
    }
}

TEST_F(ConfirmDialogTest, NothingWithoutAWindowOrAnOpenPopup)
{
    std::int32_t result = 0;
    Frame([&] { result = Draw(); });
    EXPECT_EQ(result, -1);
    // With the pop-up open, the null caller window is what the next two calls try, first directly
    // and then through the app window's own method.
    OpenPopup("ask");
    Frame([&] { result = DrawConfirmDialog(app, "ask", "?", counter, nullptr); });
    EXPECT_EQ(result, -1);
    Frame([&] { result = app.ShowConfirmDialog("ask", "?", counter, nullptr); });
    EXPECT_EQ(result, -1);
}

TEST_F(ConfirmDialogTest, BoxSizedByTheShownPartOfTheQuestion)
{
    std::string wide;
    Frame([&] { wide = QuestionOfWidth(2800.0f); });
    // The library does not show what follows "##" in a label, so the second question must be
    // measured as "Delete all?" alone.
    const struct {
        std::string question;
        std::string shown;
    } cases[] = {
        {"Install the new version?", "Install the new version?"},
        {"Delete all?##table7", "Delete all?"},
        {wide, wide},
    };
    for (const auto& c : cases) {
        OpenPopup("ask");
        ImVec2 child, expected;
        Frame([&] { Draw(c.question.c_str()); });
        // The size is read in the second frame, after the box has been laid out once. The expected
        // size is worked out in the same frame, with the font the box was drawn in.
        Frame([&] {
            Draw(c.question.c_str());
            expected = ConfirmBoxSize(ImGui::CalcTextSize(c.shown.c_str()), ImGui::GetFontSize());
            child = Box()->Size;
        });
        // The library keeps window sizes in whole pixels.
        EXPECT_EQ(child.x, ImFloor(expected.x)) << c.question.substr(0, 30);
        EXPECT_EQ(child.y, ImFloor(expected.y)) << c.question.substr(0, 30);
        PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { Draw(c.question.c_str()); });
    }
    const float font = ImGui::GetFontSize();
    const ImVec2 wideText = ImGui::CalcTextSize(wide.c_str());
    // The wide question is at least 2800 pixels, which is four lines of 700: the width stops at
    // the limit and the height grows by at least one font height.
    EXPECT_EQ(ConfirmBoxSize(wideText, font).x, 700.0f);
    EXPECT_GE(ConfirmBoxSize(wideText, font).y, wideText.y + 150 + font);
}

TEST_F(ConfirmDialogTest, AltYAndAltCAnswerWithoutTheFocus)
{
    // Alt is what makes the letters answer: a bare Y or C and Ctrl+Y leave the box open with -1.
    const struct {
        ImGuiKey modifier;
        ImGuiKey key;
        std::int32_t result;
    } cases[] = {
        {ImGuiKey_None, ImGuiKey_Y, -1},
        {ImGuiKey_None, ImGuiKey_C, -1},
        {ImGuiMod_Ctrl, ImGuiKey_Y, -1},
        {ImGuiMod_Alt, ImGuiKey_Y, 1},
        {ImGuiMod_Alt, ImGuiKey_C, -2},
    };
    for (const auto& c : cases) {
        OpenPopup("ask");
        Frame([&] { Draw(); });
        // The keyboard goes to the calling window. (Focusing a window outside the box would
        // close it, as the library closes an ordinary pop-up that loses the focus.)
        std::int32_t result = 0;
        // Starts as true, so the check below fails if `draw` never ran. It is read after the
        // dialog was drawn, which also catches a dialog that takes the focus back.
        bool focused = true;
        auto draw = [&] {
            ImGui::SetNavWindow(caller);
            result = Draw();
            focused = GImGui->NavWindow != caller;
        };
        Frame(draw);
        // No modifier means there is nothing for PressWith to hold down, so the bare key is
        // pressed here, again with one frame drawn while it is down.
        if (c.modifier == ImGuiKey_None) {
            ui.Key(c.key, true);
            Frame(draw);
            ui.Key(c.key, false);
        } else {
            PressWith(c.modifier, c.key, draw);
        }
        EXPECT_EQ(result, c.result) << c.key << " with " << c.modifier;
        EXPECT_FALSE(focused) << "the box had the focus";
        bool open = false;
        Frame([&] {
            Draw();
            open = ImGui::IsPopupOpen("ask");
        });
        EXPECT_EQ(open, c.result == -1);
        // Cases without an answer leave the box open; it is closed here, or it would carry over
        // into the next case.
        if (open) PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { Draw(); });
    }
}

TEST_F(ConfirmDialogTest, TitleRowCloseAnswersAsCancel)
{
    OpenPopup("ask");
    Frame([&] { Draw(); });
    ImRect popup;
    Frame([&] {
        Draw();
        popup = GImGui->OpenPopupStack.back().Window->Rect();
    });
    ui.MoveMouse(CloseButtonOf(popup));
    // This frame lets the library see the pointer over the button before the press arrives.
    Frame([&] { Draw(); });
    ui.MouseButton(0, true);
    std::int32_t result = 0;
    // The answer is taken with the button still down: the close button acts on the press and does
    // not wait for the release.
    Frame([&] { result = Draw(); });
    ui.MouseButton(0, false);
    EXPECT_EQ(result, -2);
}
