#include <cstdio>
#include <string>

#include "shell/channel_release.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace {

class ModalFrameTest : public DialogsFixture {
protected:
    std::int32_t DrawEditor(ImVec2 position = ImVec2(-1, -1))
    {
        return DrawModal(app, "editproxy_popup", "Edit", counter, nullptr, ImVec2(400, 300), nullptr, position, -1, 0);
    }
    ImGuiWindow* ModalWindow() { return ImGui::GetTopMostPopupModal(); }
};

}  // namespace

TEST_F(ModalFrameTest, NativeWindowsOffWhileOpenAndBackOnWhenClosed)
{
    std::int32_t result = 0;
    Frame([&] { result = DrawEditor(); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Dock::AreExtraHostsEnabled()) << "a closed modal leaves native windows alone";

    OpenPopup("editproxy_popup");
    Frame([&] { result = DrawEditor(); });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(Dock::AreExtraHostsEnabled());
    Frame([&] { result = DrawEditor(); });
    EXPECT_FALSE(Dock::AreExtraHostsEnabled());

    PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { result = DrawEditor(); });
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(Dock::AreExtraHostsEnabled()) << "on again in the frame the modal closed";
    Frame([&] { result = DrawEditor(); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(Dock::AreExtraHostsEnabled());
}

TEST_F(ModalFrameTest, AltCClosesThroughTheTitleRowAndCtrlCDoesNot)
{
    struct Case {
        ImGuiKey modifier;
        ImGuiKey key;
        std::int32_t result;
    };
    const Case cases[] = {
        {ImGuiMod_Ctrl, ImGuiKey_C, -1},  // a copy, not a close
        {ImGuiMod_Shift, ImGuiKey_C, -1},
        {ImGuiMod_Alt, ImGuiKey_X, -1},
        {ImGuiMod_Alt, ImGuiKey_C, -2},
    };
    OpenPopup("editproxy_popup");
    Frame([&] { DrawEditor(); });
    for (const Case& c : cases) {
        std::int32_t result = 0;
        PressWith(c.modifier, c.key, [&] { result = DrawEditor(); });
        EXPECT_EQ(result, c.result) << "key " << c.key << " with " << c.modifier;
        bool open = false;
        Frame([&] {
            DrawEditor();
            open = ImGui::IsPopupOpen("editproxy_popup");
        });
        EXPECT_EQ(open, c.result != -2);
        if (!open) OpenPopup("editproxy_popup");
    }
}

TEST_F(ModalFrameTest, ClickOnTheCloseButtonClosesAsAltCDoes)
{
    OpenPopup("popupgroup");
    ImRect modal;
    auto draw = [&] {
        DrawModal(app, "popupgroup", "Groups", counter, nullptr, ImVec2(400, 300), nullptr, ImVec2(100, 100), -1, 0);
    };
    Frame(draw);
    Frame([&] {
        draw();
        modal = ImGui::FindWindowByName("popupgroup")->Rect();
    });
    // The round button: a font-size square 30 pixels left of the modal's right edge.
    ui.MoveMouse(CloseButtonOf(modal));
    Frame(draw);
    ui.MouseButton(0, true);
    std::int32_t result = 0;
    Frame([&] {
        result = DrawModal(app, "popupgroup", "Groups", counter, nullptr, ImVec2(400, 300), nullptr, ImVec2(100, 100),
                           -1, 0);
    });
    ui.MouseButton(0, false);
    EXPECT_EQ(result, -2);
}

TEST_F(ModalFrameTest, NoBodyInTheFrameTheTitleRowClosedTheModal)
{
    // Each dialog enters the counter once and once per pushed id: frame, title row, then the
    // node editor's stand-in; a closing frame stops before the body.
    OpenPopup("editproxy_popup");
    Frame([&] { DrawEditor(); });
    EXPECT_EQ(counter, 3);
    PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { DrawEditor(); });
    EXPECT_EQ(counter, 2);

    // A feedback form filled in: Alt+C with Alt+S in the same frame closes it and sends nothing.
    FeedbackFormState& form = GetFeedbackFormState();
    std::snprintf(form.title, sizeof(form.title), "title");
    std::snprintf(form.email, sizeof(form.email), "a@b.example");
    const std::size_t queued = GetShellJobQueue().QueuedJobCount();
    auto feedback = [&] {
        return DrawModal(app, "email_popup", "Feedback", counter, nullptr, ImVec2(600, 400), nullptr, ImVec2(-1, -1),
                         -1, 0);
    };
    OpenPopup("email_popup");
    Frame([&] { feedback(); });
    ui.Key(ImGuiMod_Alt, true);
    ui.Key(ImGuiKey_C, true);
    ui.Key(ImGuiKey_S, true);
    std::int32_t result = 0;
    Frame([&] { result = feedback(); });
    ui.Key(ImGuiKey_S, false);
    ui.Key(ImGuiKey_C, false);
    ui.Key(ImGuiMod_Alt, false);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(form.sendCount, 0);
    EXPECT_EQ(GetShellJobQueue().QueuedJobCount(), queued);
}

TEST_F(ModalFrameTest, FirstFrameFocusesTheModalOnceEachTimeAnotherOneShows)
{
    // The first-frame rule: a modal id takes the focus only when it differs from the last one.
    const struct {
        ImGuiID id;
        bool first;
    } steps[] = {{11, true}, {11, false}, {22, true}, {22, false}, {11, true}};
    for (const auto& step : steps) EXPECT_EQ(TakeModalFirstFrame(step.id), step.first) << step.id;
    ForgetLastModal();

    // Its effect: the feedback form's title field holds the keyboard after the modal first
    // shows; a later frame of the same modal does not take it back from the e-mail field.
    OpenPopup("email_popup");
    auto feedback = [&] {
        DrawModal(app, "email_popup", "Feedback", counter, nullptr, ImVec2(600, 400), nullptr, ImVec2(-1, -1), -1, 0);
    };
    Settle(feedback);
    ImGuiContext& g = *GImGui;
    ASSERT_NE(g.ActiveId, 0u);
    ASSERT_NE(g.NavWindow, nullptr);
    EXPECT_EQ(g.NavWindow->RootWindow, ImGui::FindWindowByName("email_popup"));
    EXPECT_TRUE(IsTextFieldActive());
    const ImGuiID titleField = g.ActiveId;
    ui.Key(ImGuiKey_Tab, true);
    Frame(feedback);
    ui.Key(ImGuiKey_Tab, false);
    Settle(feedback);
    EXPECT_NE(g.ActiveId, titleField) << "Tab moved on and the first-frame focus did not come back";
}

TEST_F(ModalFrameTest, CentredOnTheCallerOnlyWhenBothCoordinatesAreNegative)
{
    const struct {
        ImVec2 given;
        ImVec2 expected;
    } cases[] = {
        {ImVec2(-1, -1), ImVec2((1000 - 400) / 2, (700 - 300) / 2)},
        {ImVec2(-9988, -9988), ImVec2((1000 - 400) / 2, (700 - 300) / 2)},
        {ImVec2(40, 50), ImVec2(40, 50)},
    };
    for (const auto& c : cases) {
        OpenPopup("editproxy_popup");
        ImVec2 pos;
        Frame([&] { DrawEditor(c.given); });
        Frame([&] {
            DrawEditor(c.given);
            pos = ImGui::FindWindowByName("editproxy_popup")->Pos;
        });
        EXPECT_EQ(pos.x, c.expected.x) << c.given.x;
        EXPECT_EQ(pos.y, c.expected.y) << c.given.y;
        PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { DrawEditor(c.given); });
    }
}

// A pop-up never reaches past the main window (the interface's 1280 by 720 here, less the
// library's 3-pixel margin for pop-ups): one wider or taller is made to fit, and one that would
// stand partly outside is moved in, so that every side of it and its close button can be
// reached. One that fits stays where it was asked for.
TEST_F(ModalFrameTest, APopUpBeyondTheMainWindowIsSizedAndMovedIntoIt)
{
    const struct {
        const char* what;
        ImVec2 size, given;
        ImVec2 pos, shown;
    } cases[] = {
        {"fits, centred", ImVec2(400, 300), ImVec2(-1, -1), ImVec2(300, 200), ImVec2(400, 300)},
        {"wider than its caller", ImVec2(1150, 600), ImVec2(-1, -1), ImVec2(3, 50), ImVec2(1150, 600)},
        {"wider and taller than the window", ImVec2(1400, 800), ImVec2(-1, -1), ImVec2(3, 3), ImVec2(1274, 714)},
        {"asked for past the right and bottom", ImVec2(400, 300), ImVec2(1100, 600), ImVec2(877, 417),
         ImVec2(400, 300)},
    };
    for (const auto& c : cases) {
        // The library remembers a window's size once it was set; each case has a pop-up of its own.
        const std::string name = std::string("import_popup##") + c.what;
        auto draw = [&] { DrawModal(app, name.c_str(), "Import", counter, nullptr, c.size, nullptr, c.given, -1, 0); };
        OpenPopup(name.c_str());
        Settle(draw);
        const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
        ASSERT_NE(window, nullptr) << c.what;
        EXPECT_EQ(window->Pos.x, c.pos.x) << c.what;
        EXPECT_EQ(window->Pos.y, c.pos.y) << c.what;
        EXPECT_EQ(window->Size.x, c.shown.x) << c.what;
        EXPECT_EQ(window->Size.y, c.shown.y) << c.what;
        const ImVec2 close = CloseButtonOf(window->Rect());
        EXPECT_LT(close.x, 1277.0f) << c.what;
        PressWith(ImGuiMod_Alt, ImGuiKey_C, draw);
    }
}

TEST(DialogKeyFires, OnlyAltWhileATextFieldIsEdited)
{
    const struct {
        bool pressed, ctrl, alt, focused, editing, fires;
    } cases[] = {
        {true, false, true, true, false, true},
        {true, true, false, true, false, true},
        {true, false, true, true, true, true},    // Alt+letter inside a text field
        {true, true, false, true, true, false},   // Ctrl+C/Ctrl+Y inside a text field is the text's
        {true, false, false, true, false, false}, // the letter alone is typing
        {true, true, true, false, false, false},  // another window has the focus
        {false, true, true, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogKeyFires(c.pressed, c.ctrl, c.alt, c.focused, c.editing), c.fires)
            << c.pressed << c.ctrl << c.alt << c.focused << c.editing;
}

TEST_F(ModalFrameTest, ForwardersMapOntoTheirDrawingOperations)
{
    std::int32_t result = 0;
    Frame([&] { result = app.ShowConfirmDialog("ask", "Sure?", counter, nullptr); });
    EXPECT_EQ(result, -1);
    OpenPopup("editproxy_popup");
    Frame([&] { app.ShowModal("editproxy_popup", "Edit", counter, nullptr, 400, 300, nullptr, 30, 40, -1, 0); });
    ImVec2 pos, size;
    Frame([&] {
        result = app.ShowModal("editproxy_popup", "Edit", counter, nullptr, 400, 300, nullptr, 30, 40, -1, 0);
        pos = ImGui::FindWindowByName("editproxy_popup")->Pos;
        size = ImGui::FindWindowByName("editproxy_popup")->Size;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(pos.x, 30);
    EXPECT_EQ(pos.y, 40);
    EXPECT_EQ(size.x, 400);
    EXPECT_EQ(size.y, 300);
}
