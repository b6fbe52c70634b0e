// What the program has to say while it starts, before the main frame has drawn a pane: a
// channel the library moved off a held port is told once the first pane can show it, naming
// both ports, and told once.
#include <string>

#include "engine/shell_hooks.h"
#include "shell/shell_services.h"
#include "tests/frame/frame_fixture.h"

namespace {

using StartNoticeTest = FrameTest;

// The notification window as this frame drew it; null when it was not drawn.
ImGuiWindow* DrawnToast()
{
    ImGuiWindow* box = ImGui::FindWindowByName("###messagetime");
    return box != nullptr && box->Active ? box : nullptr;
}

TEST_F(StartNoticeTest, AChannelMovedOffAHeldPortAtStartIsToldOnceAPaneCanShowIt)
{
    InstallShellServices();
    // The settings' channel starts before the first frame, as it does while the program starts;
    // its saved port 2080 is held, and the library moves it to 2081.
    engine->SetDefaultAnswer("GoAddChannel", "127.0.0.1:2081");
    ChannelPtr channel = MakeChannel(2080);
    GetChannelManager().RegisterChannel(channel, GroupLines{{std::string(), {}}});
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ASSERT_EQ(channel->port.load(), 2081);

    std::string shownText;
    int framesShown = 0;
    int separateShowings = 0;
    bool wasShown = false;
    for (int i = 0; i < 1500; ++i) {
        imgui->Frame([this] {
            DrainShellRequests();
            DrawMainFrame(*app);
        });
        const bool shown = DrawnToast() != nullptr;
        if (shown) {
            ++framesShown;
            if (app->ToastText[0] != '\0') shownText = app->ToastText;
            if (!wasShown) ++separateShowings;
        }
        wasShown = shown;
        if (framesShown > 0 && !shown && app->ToastText[0] == '\0') break;
    }
    ASSERT_EQ(GetPaneList().size(), 1u);
    EXPECT_GT(framesShown, 100) << "the notice rose in the channel's window and stood there; left: \""
                                << app->ToastText << "\" for " << (app->ToastPane != nullptr ? "a pane" : "no pane");
    EXPECT_EQ(separateShowings, 1) << "told once";
    const std::size_t from = shownText.find("2080");
    EXPECT_NE(from, std::string::npos) << shownText;
    EXPECT_NE(shownText.find("2081", from == std::string::npos ? 0 : from), std::string::npos) << shownText;
    GetShellHooks() = ShellHooks();
}

}  // namespace
