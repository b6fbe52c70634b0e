#include <cstdio>
#include <string>

#include "shell/edit_menus.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/shell/menu_test_support.h"

namespace {

// The forms' text fields inside their real modal frame, with the edit menu a right click opens.
class FormEditMenuTest : public DialogsFixture {
protected:
    FormEditMenuTest() { GetPendingEditCommand() = PendingEditCommand(); }

    std::int32_t Draw()
    {
        return DrawModal(app, popup, "Form", counter, nullptr, ImVec2(600, 400), nullptr, ImVec2(-1, -1), -1, 0);
    }
    std::function<void()> Drawer()
    {
        return [this] { result = Draw(); };
    }
    bool FormOpen()
    {
        bool open = false;
        Frame([&] {
            Draw();
            open = ImGui::IsPopupOpen(popup);
        });
        return open;
    }
    // Right-clicks the field that holds the keyboard (the first field after the form opens).
    void OpenMenuOnActiveField()
    {
        ImGuiContext& g = *GImGui;
        ASSERT_TRUE(IsTextFieldActive());
        ASSERT_NE(g.NavWindow, nullptr);
        const ImRect field = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
        ui.MoveMouse(field.GetCenter());
        Frame(Drawer());
        ui.MouseButton(ImGuiMouseButton_Right, true);
        Frame(Drawer());
        ui.MouseButton(ImGuiMouseButton_Right, false);
        Settle(Drawer(), 2);
        ASSERT_GT(g.OpenPopupStack.Size, 1) << "no menu over the form";
    }

    MemoryClipboard clipboard;
    const char* popup = "email_popup";
    std::int32_t result = 0;
};

}  // namespace

TEST_F(FormEditMenuTest, MenuCopyOfTheFeedbackTitleTakesTheWholeField)
{
    std::snprintf(GetFeedbackFormState().title, 260, "Slow tests");
    OpenPopup(popup);
    Settle(Drawer());
    OpenMenuOnActiveField();
    ui.Key(ImGuiMod_Ctrl, true);
    ui.Key(ImGuiKey_C, true);
    Frame(Drawer());
    ui.Key(ImGuiKey_C, false);
    ui.Key(ImGuiMod_Ctrl, false);
    Settle(Drawer(), 30);
    EXPECT_EQ(MemoryClipboard::Text(), "Slow tests");
    EXPECT_TRUE(FormOpen());
}

// With the menu open the keyboard is the menu's: Copy's C chooses it and closes neither the
// form underneath (its close button shares the letter) nor, with Alt, its title row; held on,
// its repeats stay the menu's until the key is let go.
TEST_F(FormEditMenuTest, AMenuKeyNeverReachesTheFormBelow)
{
    const struct {
        const char* popup;
        ImGuiKey modifier;
    } cases[] = {
        {"email_popup", ImGuiMod_Ctrl},
        {"email_popup", ImGuiMod_Alt},
        {"import_popup", ImGuiMod_Ctrl},
        {"import_popup", ImGuiMod_Alt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.popup) + " C with " + std::to_string(c.modifier));
        popup = c.popup;
        GetPendingEditCommand() = PendingEditCommand();
        ForgetLastModal();
        OpenPopup(popup);
        Settle(Drawer());
        OpenMenuOnActiveField();
        ui.Key(c.modifier, true);
        ui.Key(ImGuiKey_C, true);
        Frame(Drawer());
        EXPECT_NE(result, -2) << "the title row closed the form";
        EXPECT_NE(GetPendingEditCommand().command, 0) << "the menu did not take its key";
        // Held for a few frames: the key repeats, but it stays the menu's until let go.
        Settle(Drawer(), 40);
        ui.Key(ImGuiKey_C, false);
        ui.Key(c.modifier, false);
        EXPECT_TRUE(FormOpen());
        // Let go, Alt+C closes the form again.
        PressWith(ImGuiMod_Alt, ImGuiKey_C, Drawer());
        ASSERT_FALSE(FormOpen());
    }
}
