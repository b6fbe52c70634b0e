/*
 * These tests drive the text field edit menu and the list item menu through a headless ImGui
 * context, with simulated mouse and keys and a clipboard held in memory. A choice in the edit menu
 * is stored as a pending command, which later calls of DrawEditMenu carry out once the field is
 * active again, so many checks count frames. The fixtures redraw their whole window on every frame
 * and keep the menu's last answer in result. The pending command and the start-up flag live
 * outside the ImGui context, so they need resetting between tests.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "settings/app_settings.h"
#include "shell/edit_menus.h"
#include "tests/shell/menu_test_support.h"
#include "tests/shell/shell_test_support.h"

namespace {

// With NoMove, a click on an empty part of the window ends editing without dragging it, and the
// fixed coordinates used below stay valid.
constexpr ImGuiWindowFlags FormFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings;

// One text field "hello world" with its edit menu, in a plain window or inside a modal form.
class EditMenuTest : public ::testing::Test {
protected:
    // The pending command is global, so one left by an earlier test could otherwise fire in this
    // one.
    EditMenuTest()
    {
        LoadLanguage(1);
        GetPendingEditCommand() = PendingEditCommand();
        std::strcpy(text, "hello world");
    }
    // One test clears this flag, and while it is 0 the menu is not drawn, so it is put back here
    // even when that test fails halfway.
    ~EditMenuTest() override { GetSettings().startupDataLoaded.store(1); }

    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(500.0f, 300.0f));
        ImGui::Begin("form", nullptr, FormFlags);
        if (inModal) {
            // Opened when not yet open and then left alone, because the edit menu is stacked on
            // top of this popup.
            if (!ImGui::IsPopupOpen("modal")) ImGui::OpenPopup("modal");
            ImGui::SetNextWindowSize(ImVec2(300.0f, 120.0f));
            if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_NoTitleBar)) {
                Field();
                ImGui::EndPopup();
            }
        } else {
            Field();
        }
        ImGui::End();
    }
    // DrawEditMenu is given no field, so it has to follow its InputText directly. The rectangle
    // and active state also belong to the last item submitted, and must be read before the menu or
    // the other field is drawn.
    void Field()
    {
        ImGui::InputText("##field", text, sizeof(text));
        fieldCentre = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax()) * 0.5f;
        fieldActive = ImGui::IsItemActive();
        result = DrawEditMenu(window, items, codes, count);
        if (withOther) {
            ImGui::InputText("##other", other, sizeof(other));
            otherCentre = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax()) * 0.5f;
            DrawEditMenu(window, nullptr, nullptr, 0);
        }
    }
    std::function<void()> Drawer()
    {
        return [this] { Draw(); };
    }
    void Frame() { ui.Frame(Drawer()); }

    // The two frames lay the form out, so that fieldCentre is known before the click aims at it. A
    // failed ASSERT in here leaves only this helper, not the calling test.
    void StartEditing()
    {
        Frame();
        Frame();
        ui.Click(fieldCentre, Drawer());
        ASSERT_TRUE(fieldActive);
    }
    // ImGui keeps one edit state per context, so this affects whichever field is being edited. The
    // positions count characters, and start may be greater than end for a selection made
    // leftwards.
    void Select(int start, int end)
    {
        ImGuiInputTextState& state = GImGui->InputTextState;
        state.Stb.select_start = start;
        state.Stb.select_end = end;
        state.Stb.cursor = end;
    }
    // Press and release fall on separate frames so that ImGui sees a full click, and the last
    // frame gives the popup time to appear.
    void OpenMenu()
    {
        ui.MoveMouse(fieldCentre);
        Frame();
        ui.MouseButton(ImGuiMouseButton_Right, true);
        Frame();
        ui.MouseButton(ImGuiMouseButton_Right, false);
        Frame();
        Frame();
    }
    // Ctrl + the item's key while the menu has the focus; the keys go up on the next frame.
    std::int32_t ChooseByKey(ImGuiKey key)
    {
        ui.Key(ImGuiMod_Ctrl, true);
        ui.Key(key, true);
        Frame();
        ui.Key(key, false);
        ui.Key(ImGuiMod_Ctrl, false);
        // No frame has run since the choice, so this is still the answer of that frame.
        return result;
    }
    // Frames after the choice until the menu reports the command carried out (0); -1 when it
    // never does within 40.
    int FramesUntilCarriedOut()
    {
        for (int frame = 1; frame <= 40; ++frame) {
            Frame();
            if (result == 0) return frame;
        }
        return -1;
    }
    // The modal form takes one place on the popup stack itself, so there the menu is the second
    // entry.
    bool MenuOpen() { return GImGui->OpenPopupStack.Size > (inModal ? 1 : 0); }

    // Members are built in this order and destroyed in reverse, so the clipboard is set up after
    // the ImGui context and gone before it.
    FakeShellInput input;
    HeadlessImGui ui;
    MemoryClipboard clipboard;
    MenuTestWindow window;
    char text[64] = {};
    char other[64] = {};
    bool withOther = false;
    ImVec2 otherCentre;
    bool inModal = false;
    const char* const* items = nullptr;
    const std::int32_t* codes = nullptr;
    std::int32_t count = 0;
    ImVec2 fieldCentre;
    bool fieldActive = false;
    // Not an answer the tests expect, so a check made before any drawing fails.
    std::int32_t result = -2;
};

TEST_F(EditMenuTest, CommandsWaitForTheFieldAndLongerForPasteAndUnderAModal)
{
    // Frames are counted from the one after the choice. Copy in a plain window needs 1, a paste or
    // a modal raises that to 9, and both together to 19.
    const struct {
        bool modal;
        ImGuiKey key;
        int frames;  // after the frame of the choice
    } cases[] = {
        {false, ImGuiKey_C, 1},  // the next call with the field active again
        {false, ImGuiKey_V, 9},
        {true, ImGuiKey_C, 9},
        {true, ImGuiKey_V, 19},
    };
    for (const auto& c : cases) {
        // A context per case keeps popups, focus and edit state of the previous case out of the
        // count. The text and the pending command are not part of the context, so they are reset
        // by hand.
        HeadlessImGui fresh;
        MemoryClipboard freshClipboard;
        MemoryClipboard::Text() = "!";
        std::strcpy(text, "hello world");
        inModal = c.modal;
        GetPendingEditCommand() = PendingEditCommand();
        // The fixture's context is not the current one any more: drive the fresh one.
        auto frame = [&] { fresh.Frame(Drawer()); };
        frame();
        frame();
        fresh.Click(fieldCentre, Drawer());
        ASSERT_TRUE(fieldActive) << c.modal;
        // An empty selection at the end: a paste then appends the "!", and a copy takes the whole
        // text.
        Select(11, 11);
        fresh.MoveMouse(fieldCentre);
        frame();
        fresh.MouseButton(ImGuiMouseButton_Right, true);
        frame();
        fresh.MouseButton(ImGuiMouseButton_Right, false);
        frame();
        frame();
        ASSERT_TRUE(MenuOpen()) << c.modal;
        fresh.Key(ImGuiMod_Ctrl, true);
        fresh.Key(c.key, true);
        frame();
        EXPECT_EQ(result, -1) << "the frame of the choice carries nothing out";
        fresh.Key(c.key, false);
        fresh.Key(ImGuiMod_Ctrl, false);
        int frames = -1;
        // Stops at the first 0. If none comes within 40 frames, frames stays -1 and the comparison
        // below fails.
        for (int i = 1; i <= 40 && frames < 0; ++i) {
            frame();
            if (result == 0) frames = i;
        }
        EXPECT_EQ(frames, c.frames) << "modal " << c.modal << " key " << c.key;
        // A paste is applied by queueing its keys, so the text changes only when the field handles
        // them on a later frame.
        for (int i = 0; i < 3; ++i) frame();
        if (c.key == ImGuiKey_V) EXPECT_STREQ(text, "hello world!") << c.modal;
        else EXPECT_EQ(MemoryClipboard::Text(), "hello world") << c.modal;
    }
}

TEST_F(EditMenuTest, CopyAndCutTakeTheSelectionOrTheWholeField)
{
    // Characters 2 to 4 of "hello world" are "llo", whichever end the selection started from, and
    // cutting them leaves "he world".
    const struct {
        int start, end;  // -1: nothing selected
        ImGuiKey key;
        const char* clip;
        const char* left;
    } cases[] = {
        {-1, -1, ImGuiKey_C, "hello world", "hello world"},
        {2, 5, ImGuiKey_C, "llo", "hello world"},
        {5, 2, ImGuiKey_C, "llo", "hello world"},  // selected leftwards
        {2, 5, ImGuiKey_X, "llo", "he world"},
        {-1, -1, ImGuiKey_X, "hello world", ""},
    };
    StartEditing();
    for (const auto& c : cases) {
        MemoryClipboard::Text() = "before";
        // Leave the field (which writes its text back once more), restore the text, and enter
        // the field again so it reads it.
        ui.Click(ImVec2(450.0f, 250.0f), Drawer());
        std::strcpy(text, "hello world");
        ui.Click(fieldCentre, Drawer());
        ASSERT_TRUE(fieldActive);
        if (c.start >= 0) Select(c.start, c.end);
        else Select(3, 3);
        OpenMenu();
        ASSERT_TRUE(MenuOpen());
        ChooseByKey(c.key);
        ASSERT_EQ(FramesUntilCarriedOut(), 1);
        // The cut has changed ImGui's edit state; the field copies it back to text when it is next
        // drawn.
        Frame();
        EXPECT_EQ(MemoryClipboard::Text(), c.clip) << c.start << " " << c.key;
        EXPECT_STREQ(text, c.left) << c.start << " " << c.key;
    }
}

TEST_F(EditMenuTest, ClickOnCutWorksLikeItsKey)
{
    StartEditing();
    Select(6, 11);
    OpenMenu();
    ImGuiWindow* menu = TopPopup();
    ASSERT_NE(menu, nullptr);
    // Items are numbered from 0, so 2 is the third one.
    ASSERT_TRUE(PointAtItem(ui, menu, MenuItemId(menu, 2), Drawer()));
    ui.MouseButton(ImGuiMouseButton_Left, true);
    Frame();
    ui.MouseButton(ImGuiMouseButton_Left, false);
    Frame();
    EXPECT_FALSE(MenuOpen());
    // Only that the cut is carried out matters here; the exact frame is checked for the key route.
    ASSERT_GE(FramesUntilCarriedOut(), 1);
    Frame();
    EXPECT_EQ(MemoryClipboard::Text(), "world");
    EXPECT_STREQ(text, "hello ");
}

TEST_F(EditMenuTest, UndoSelectAllAndDeleteGoThroughTheEditState)
{
    StartEditing();
    Select(11, 11);
    // Typed through the input queue, so ImGui records an undo step; writing into text directly
    // would leave nothing to undo.
    ui.Char('!');
    Frame();
    ASSERT_STREQ(text, "hello world!");

    OpenMenu();
    ChooseByKey(ImGuiKey_Z);  // Undo
    ASSERT_EQ(FramesUntilCarriedOut(), 1);
    Frame();
    EXPECT_STREQ(text, "hello world");

    OpenMenu();
    ChooseByKey(ImGuiKey_R);  // Redo
    ASSERT_EQ(FramesUntilCarriedOut(), 1);
    Frame();
    EXPECT_STREQ(text, "hello world!");

    OpenMenu();
    ChooseByKey(ImGuiKey_A);  // Select all
    ASSERT_EQ(FramesUntilCarriedOut(), 1);
    const ImGuiInputTextState& state = GImGui->InputTextState;
    // Either end of the selection may be the smaller one. All 12 characters are covered, the typed
    // "!" included.
    EXPECT_EQ(ImMin(state.GetSelectionStart(), state.GetSelectionEnd()), 0);
    EXPECT_EQ(ImMax(state.GetSelectionStart(), state.GetSelectionEnd()), 12);

    OpenMenu();
    ChooseByKey(ImGuiKey_D);  // Delete the selection
    ASSERT_EQ(FramesUntilCarriedOut(), 1);
    Frame();
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(GImGui->InputTextState.HasSelection());
}

TEST_F(EditMenuTest, APendingCommandIsDroppedWhenAnotherFieldIsEdited)
{
    withOther = true;
    StartEditing();
    MemoryClipboard::Text() = "!";
    Select(11, 11);
    OpenMenu();
    ChooseByKey(ImGuiKey_V);
    Frame();  // the field has its focus back; the paste waits
    ui.Click(otherCentre, Drawer());
    // Well beyond the 9 frames a paste waits in a plain window, so a command still pending would
    // have run by now.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_STREQ(text, "hello world");
    EXPECT_STREQ(other, "") << "pasted into the field the user went on to";
    EXPECT_EQ(GetPendingEditCommand().steps, 0);
}

TEST_F(EditMenuTest, OnlyAFieldBeingEditedOffersTheMenu)
{
    Frame();
    Frame();
    OpenMenu();
    EXPECT_FALSE(MenuOpen()) << "a field never edited";

    StartEditing();
    // This point lies inside the form but away from the field.
    ui.Click(ImVec2(450.0f, 250.0f), Drawer());  // editing ends; its edit state stays behind
    ASSERT_FALSE(fieldActive);
    OpenMenu();
    EXPECT_FALSE(MenuOpen()) << "a field edited before";

    ui.Click(fieldCentre, Drawer());
    OpenMenu();
    EXPECT_TRUE(MenuOpen());

    GetSettings().startupDataLoaded.store(0);
    Frame();
    EXPECT_EQ(result, -1);
    ImGuiWindow* menu = TopPopup();
    // The popup may still be on ImGui's stack although nothing draws it, so the check is that its
    // window is inactive or absent.
    EXPECT_TRUE(menu == nullptr || !menu->Active) << "not drawn before the start-up data is loaded";
}

TEST_F(EditMenuTest, CallerItemsReturnTheirCodeOnTheFrameOfTheChoice)
{
    const char* const callerItems[] = {"Export|(Ctrl+E)", "no bar", "Open|(Ctrl+O)"};
    const std::int32_t callerCodes[] = {90, 91, 92};
    items = callerItems;
    codes = callerCodes;
    count = 3;
    StartEditing();
    OpenMenu();
    // A caller's code comes back at once, whereas an edit command answers -1 on this frame and 0
    // when it is carried out.
    EXPECT_EQ(ChooseByKey(ImGuiKey_O), 92);
    Frame();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(GetPendingEditCommand().steps, 0) << "a caller item is no edit command";

    // The caller's items come after the seven standard ones; the text without '|' is skipped
    // but keeps its number, so the third item is "###menuitem9".
    ui.Click(fieldCentre, Drawer());
    OpenMenu();
    ImGuiWindow* menu = TopPopup();
    ASSERT_TRUE(PointAtItem(ui, menu, MenuItemId(menu, 9), Drawer()));
    ui.MouseButton(ImGuiMouseButton_Left, true);
    Frame();
    ui.MouseButton(ImGuiMouseButton_Left, false);
    Frame();
    // Every frame overwrites result, so 92 here means that a mouse choice falls on the frame of
    // the release.
    EXPECT_EQ(result, 92);
}

TEST(EditMenuRules, TextsKeysAndPaste)
{
    std::string label, shortcut;
    EXPECT_TRUE(SplitMenuText(u8"复制|(Ctrl+C)", label, shortcut));
    EXPECT_EQ(label, u8"复制");
    EXPECT_EQ(shortcut, "(Ctrl+C)");
    EXPECT_TRUE(SplitMenuText("Copy|", label, shortcut));
    EXPECT_EQ(shortcut, "");
    // A menu text needs exactly one bar. None, two, an empty text and a null pointer are all
    // refused.
    for (const char* bad : {"Copy", "a|b|c", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(SplitMenuText(bad, label, shortcut)) << (bad ? bad : "null");

    const struct {
        const char* shortcut;
        char key;
    } keys[] = {{"(Ctrl+C)", 'C'}, {"(Alt+x)", 'x'}, {"(F1)", '\0'}, {"", '\0'}, {"Ctrl+V", '+'}};
    for (const auto& k : keys) EXPECT_EQ(MenuItemKey(k.shortcut), k.key) << k.shortcut;
    EXPECT_EQ(MenuLetterKey('x'), ImGuiKey_X);
    EXPECT_EQ(MenuLetterKey('+'), ImGuiKey_None);

    // Blocking takes both the bare form and an empty clipboard; either one alone leaves the item
    // enabled.
    const struct {
        const char* shortcut;
        bool clip;
        bool blocked;
    } paste[] = {
        {"(Ctrl+V)", false, false},  // the default text: enabled with an empty clipboard
        {"Ctrl+V", false, true},     // a language file's bare shortcut
        {"Ctrl+V", true, false},
        {"(Ctrl+C)", false, false},
    };
    for (const auto& p : paste) EXPECT_EQ(IsPasteShortcutBlocked(p.shortcut, p.clip), p.blocked) << p.shortcut << p.clip;
}

TEST(EditMenuRules, ApplyingWithoutAFieldBeingEditedDoesNothing)
{
    HeadlessImGui ui;
    MemoryClipboard clipboard;
    MemoryClipboard::Text() = "kept";
    // The frame draws no text field, so no edit state is active while the commands are applied.
    ui.Frame([] {
        for (std::int32_t command = 38; command <= 46; ++command) ApplyEditCommand(command);
    });
    EXPECT_EQ(MemoryClipboard::Text(), "kept");
    EXPECT_EQ(GImGui->InputEventsQueue.Size, 0) << "no paste keys queued";
}

// The item menu of a list (the crawler panes' export, close, stop and pause).
class ItemMenuTest : public ::testing::Test {
protected:
    ItemMenuTest() { GetSettings().startupDataLoaded.store(1); }
    ~ItemMenuTest() override { GetSettings().startupDataLoaded.store(1); }
    void Draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 300.0f));
        ImGui::Begin("list", nullptr, FormFlags);
        // The popup id is computed inside "list", so it depends on that window's ID stack. The
        // count of 4 must match both arrays below.
        result = DrawItemMenu(window, ImGui::GetID("menu_popup_progress"), items, codes, 4);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(600.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(200.0f, 200.0f));
        ImGui::Begin("other", nullptr, FormFlags);
        ImGui::End();
    }
    std::function<void()> Drawer()
    {
        return [this] { Draw(); };
    }
    void RightClick(ImVec2 at)
    {
        ui.MoveMouse(at);
        ui.Frame(Drawer());
        ui.MouseButton(ImGuiMouseButton_Right, true);
        ui.Frame(Drawer());
        ui.MouseButton(ImGuiMouseButton_Right, false);
        ui.Frame(Drawer());
        ui.Frame(Drawer());
    }
    // The choice is saved before the release frame, which overwrites result. Alt is held although
    // the texts name Ctrl, so a pass also shows that Alt works as the modifier.
    std::int32_t Press(ImGuiKey key)
    {
        ui.Key(ImGuiMod_Alt, true);
        ui.Key(key, true);
        ui.Frame(Drawer());
        std::int32_t chosen = result;
        ui.Key(key, false);
        ui.Key(ImGuiMod_Alt, false);
        ui.Frame(Drawer());
        return chosen;
    }
    bool Open() { return GImGui->OpenPopupStack.Size > 0; }

    HeadlessImGui ui;
    MemoryClipboard clipboard;
    MenuTestWindow window;
    const char* items[4] = {"Export|(Ctrl+S)", "Close|(Ctrl+C)", "Stop|(Ctrl+T)", "Pause"};
    // Codes pair with items by position, so 44 belongs to "Pause", whose text has no bar.
    std::int32_t codes[4] = {90, 92, 0, 44};
    std::int32_t result = -2;
};

TEST_F(ItemMenuTest, KeysChooseEnabledItemsOnlyAndClose)
{
    ui.Frame(Drawer());
    RightClick(ImVec2(100.0f, 100.0f));
    ASSERT_TRUE(Open());
    // Neither refused key may close the menu, since the later S has to find it still open.
    EXPECT_EQ(Press(ImGuiKey_T), 0) << "code 0: shown disabled, its key is no choice";
    EXPECT_TRUE(Open());
    EXPECT_EQ(Press(ImGuiKey_P), 0) << "a text without '|' is not shown";
    EXPECT_EQ(Press(ImGuiKey_S), 90);
    EXPECT_FALSE(Open());
    EXPECT_EQ(result, 0);
}

TEST_F(ItemMenuTest, OpensOnlyOverItsWindowAndAfterStartUp)
{
    ui.Frame(Drawer());
    // With the focus on the list, a menu that went by focus instead of the mouse position would
    // wrongly open on the next click.
    ui.Click(ImVec2(100.0f, 100.0f), Drawer());  // the list has the focus
    RightClick(ImVec2(700.0f, 100.0f));
    EXPECT_FALSE(Open()) << "a right click in another window";

    GetSettings().startupDataLoaded.store(0);
    RightClick(ImVec2(100.0f, 100.0f));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(Open());
    GetSettings().startupDataLoaded.store(1);
    // The same click as before the flag was set, so the start-up flag alone makes the difference.
    RightClick(ImVec2(100.0f, 100.0f));
    EXPECT_TRUE(Open());
}

}  // namespace
