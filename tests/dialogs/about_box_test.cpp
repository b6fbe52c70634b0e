/*
 * Checks that deployment text overrides reach the About settings, then drives DrawAboutBox through
 * headless frames to see where the box lands and what closes it. The fixture tests open the pop-up
 * in one frame and draw it in later ones, and they read its rectangle from the library's pop-up
 * stack. The box's answer is the return value of the frame in which a key or button goes down, so
 * the tests keep that value.
 */
#include <string>

#include "engine/deployment_settings.h"
#include "shell/about_box.h"
#include "tests/dialogs/dialogs_fixture.h"

TEST(AboutDeployment, AttributionTextsIconAndCardLabelFromDeploymentTxt)
{
    DeploymentSettings settings = DefaultDeploymentSettings();
    EXPECT_FALSE(settings.aboutFirstText.empty());
    EXPECT_FALSE(settings.aboutCardLabel.empty());
    // The text mixes both line endings and puts blanks around a key and a value: the "\r" must not
    // stay on "Drawn with", and "  Corvo Ltd  " must lose its outer blanks but keep the inner one.
    ApplyDeploymentOverrides("AboutFirstText = Drawn with\r\nAboutIcon=flag.png\nAboutSecondText=Our team\n"
                             "AboutThirdText=Support\nAboutCardLabel=  Corvo Ltd  \nAboutUnknown=x\n",
                             settings);
    EXPECT_EQ(settings.aboutFirstText, "Drawn with");
    EXPECT_EQ(settings.aboutIcon, "flag.png");
    EXPECT_EQ(settings.aboutSecondText, "Our team");
    EXPECT_EQ(settings.aboutThirdText, "Support");
    EXPECT_EQ(settings.aboutCardLabel, "Corvo Ltd");
}

namespace {

class AboutBoxTest : public DialogsFixture {
protected:
    std::int32_t Draw(ImVec2 position = ImVec2(kCentredAboutPosition, kCentredAboutPosition))
    {
        return DrawAboutBox(app, "about_popup", "About", counter, ImVec2(330, 220), position);
    }
    // Null with no pop-up open, and also before an opened pop-up is first drawn, since the library
    // fills in the window only then. Call it after Draw.
    ImGuiWindow* Box() { return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window; }
};

}  // namespace

TEST_F(AboutBoxTest, CentredOnlyForTheMarkerPosition)
{
    // In the 1000 by 700 caller window, the marker in both coordinates gives (335, 240); other
    // coordinates are taken as they are.
    const struct {
        ImVec2 given;
        ImVec2 expected;
    } cases[] = {
        {ImVec2(kCentredAboutPosition, kCentredAboutPosition), ImVec2((1000 - 330) / 2, (700 - 220) / 2)},
        {ImVec2(60, 70), ImVec2(60, 70)},
    };
    for (const auto& c : cases) {
        OpenPopup("about_popup");
        ImRect rect;
        Frame([&] { Draw(c.given); });
        Frame([&] {
            Draw(c.given);
            rect = Box()->Rect();
        });
        EXPECT_EQ(rect.Min.x, c.expected.x);
        EXPECT_EQ(rect.Min.y, c.expected.y);
        EXPECT_EQ(rect.GetWidth(), 330);
        // Closes the box, so that the next case opens a new one at its own position.
        PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { Draw(c.given); });
    }
}

TEST_F(AboutBoxTest, ClosesByTitleRowAnswerOrByADoubleClick)
{
    std::int32_t result = 0;
    OpenPopup("about_popup");
    Frame([&] { Draw(); });
    PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { result = Draw(); });
    EXPECT_EQ(result, -2);

    OpenPopup("about_popup");
    ImRect rect;
    Settle([&] {
        Draw();
        rect = Box()->Rect();
    });
    ui.MoveMouse(rect.GetCenter());
    Frame([&] { Draw(); });
    bool open = true;
    // Press and release get a frame each, so that the library sees two separate clicks. `result`
    // is set in press frames alone and ends as the second press's answer; `open` is read after the
    // box was drawn in the release frame.
    for (int click = 0; click < 2; ++click) {
        ui.MouseButton(0, true);
        Frame([&] { result = Draw(); });
        ui.MouseButton(0, false);
        Frame([&] {
            Draw();
            open = ImGui::IsPopupOpen("about_popup");
        });
    }
    EXPECT_FALSE(open) << "a double click inside closes the About box";
    EXPECT_EQ(result, -1) << "only the title row answers -2";
}
