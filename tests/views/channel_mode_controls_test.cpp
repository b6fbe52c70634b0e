#include <algorithm>
#include <string>
#include <vector>

#include "engine/system_proxy.h"
#include "imgui_internal.h"
#include "tests/views/view_fixture.h"
#include "views/channel_mode_controls.h"
#include "views/main_toolbar.h"
#include "views/toolbar_rules.h"

TEST(ChannelModeControls, ModeNames)
{
    const struct {
        std::int32_t mode;
        std::int32_t text;
    } cases[] = {{0, 136}, {1, 141}, {2, 139}, {3, 141}, {-1, 141}};
    for (const auto& c : cases) EXPECT_EQ(ProxyModeText(c.mode), c.text) << c.mode;
}

class ChannelModeTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        pane.WindowName = "pane";
        ClearSystemProxy();
    }
    void TearDown() override
    {
        for (const ChannelPtr& each : GetChannelMap().Snapshot()) each->systemProxy = 0;
        ClearSystemProxy();
        ViewTest::TearDown();
    }
    void DrawBar()
    {
        pane.Window = ImGui::GetCurrentWindow();
        counter = 0;  // as every frame of the program starts it
        MainToolbar(*view, *app, counter, &pane, channel, false);
    }
    void Draw() { InPane([&] { DrawBar(); }); }
    void Click(ImVec2 at)
    {
        imgui->Click(at, [&] { PaneWindow([&] { DrawBar(); }); });
        imgui->MoveMouse(ImVec2(600.0f, 600.0f));
        Draw();
    }
    ToolbarLayout Layout()
    {
        ToolbarLayout row;
        InPane([&] {
            const ImVec2 start = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 10.0f);
            modeWidth = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                  ImGui::CalcTextSize(GetText(139)).x});
            row = LayOutToolbar(start.x, start.y, settings->FontSize, modeWidth, ImGui::CalcTextSize(GetText(365)).x);
        });
        return row;
    }
    ImGuiWindow* OpenPopup()
    {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack[0].Window : nullptr;
    }
    ChannelPtr SecondChannel()
    {
        auto second = std::make_shared<Channel>();
        SetChannelListenHost(*second, "127.0.0.1");
        second->port = 2090;
        SetChannelName(*second, "127.0.0.1:2090");
        second->id = 4343;
        GetChannelMap().Insert(second);
        return second;
    }
    std::vector<DoubleCall> ModeCalls() { return engine->CallsNamed("GoSetChannelProxyMode"); }
    // A point of the browser-proxy button, found by moving the pointer over the toggles' room
    // until the library reports the button hovered; (-1, -1) when it is nowhere.
    ImVec2 BrowserButtonPoint(const ToolbarLayout& layout)
    {
        ImGuiID id = 0;
        InPane([&] { id = ImGui::GetCurrentWindow()->GetID(GetText(365)); });
        for (float y = layout.iconY - 4.0f; y < layout.iconY + 40.0f; y += 3.0f) {
            for (float x = layout.togglesX; x < layout.separatorX[4]; x += 4.0f) {
                imgui->MoveMouse(ImVec2(x, y));
                Draw();
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return ImVec2(-1.0f, -1.0f);
    }

    float modeWidth = 0.0f;
};

// Each item of the mode pop-up stores its mode and tells the library, the mode already shown
// included; the pop-up is as wide as the widest mode name plus 36 and the inner spacing.
TEST_F(ChannelModeTest, ModePopupSetsTheChosenMode)
{
    const ToolbarLayout layout = Layout();
    const ImVec2 browser = BrowserButtonPoint(layout);
    ASSERT_GE(browser.x, 0.0f);
    const ImVec2 toggle(layout.togglesX + 6.0f, browser.y);  // the mode toggle, on the same line
    const struct {
        int item;
        std::int32_t mode;
    } cases[] = {{2, 2}, {0, 0}, {0, 0}, {1, 1}};
    std::size_t calls = 0;
    for (const auto& c : cases) {
        Click(toggle);
        ImGuiWindow* popup = OpenPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_FLOAT_EQ(popup->Size.x, ImGui::GetStyle().ItemInnerSpacing.x + std::trunc(modeWidth) + 36.0f);
        EXPECT_FLOAT_EQ(popup->Pos.x, layout.togglesX);
        EXPECT_FLOAT_EQ(popup->Pos.y, layout.iconY + 18.0f);
        const float row = ImGui::GetFontSize() + 2.0f;
        Click(popup->Pos + ImVec2(20.0f, ImGui::GetStyle().WindowPadding.y + row * static_cast<float>(c.item) + row * 0.5f));
        EXPECT_EQ(OpenPopup(), nullptr) << "a choice closes the pop-up";
        EXPECT_EQ(channel->proxyMode, c.mode);
        const std::vector<DoubleCall> modes = ModeCalls();
        ASSERT_EQ(modes.size(), ++calls);
        EXPECT_EQ(modes.back().args, (std::vector<std::string>{"127.0.0.1:2080", std::to_string(c.mode)}));
    }
}

// The browser proxy: a direct channel turns to rule split (and the library hears of it), other
// modes stay, turning it off keeps the mode; a second channel takes the flag from the first.
TEST_F(ChannelModeTest, BrowserProxyToggle)
{
    const struct {
        std::int32_t modeBefore;
        std::int32_t modeOn;
        bool told;
    } cases[] = {{2, 2, false}, {1, 1, false}, {0, 1, true}};
    for (const auto& c : cases) {
        engine->Reset();
        channel->proxyMode = c.modeBefore;
        ToggleBrowserProxy(channel);
        EXPECT_EQ(channel->systemProxy.load(), 1);
        EXPECT_EQ(channel->proxyMode, c.modeOn) << c.modeBefore;
        EXPECT_EQ(ModeCalls().size(), c.told ? 1u : 0u) << c.modeBefore;
        EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2080");
        ToggleBrowserProxy(channel);
        EXPECT_EQ(channel->systemProxy.load(), 0);
        EXPECT_EQ(channel->proxyMode, c.modeOn) << "turning it off keeps the mode";
        EXPECT_EQ(QuerySystemProxy(), "");
    }

    const ChannelPtr second = SecondChannel();
    ToggleBrowserProxy(channel);
    ToggleBrowserProxy(second);
    EXPECT_EQ(channel->systemProxy.load(), 0);
    EXPECT_EQ(second->systemProxy.load(), 1);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2090");
}

// The browser-proxy button in the row flags the channel, checked, and takes the flag off again.
TEST_F(ChannelModeTest, BrowserProxyButtonInTheRow)
{
    const ToolbarLayout layout = Layout();
    channel->proxyMode = 0;
    const ImVec2 browser = BrowserButtonPoint(layout);
    ASSERT_GE(browser.x, 0.0f);
    EXPECT_GT(browser.x, layout.togglesX + modeWidth) << "after the mode toggle";
    Click(browser);
    EXPECT_EQ(channel->systemProxy.load(), 1);
    EXPECT_EQ(channel->proxyMode, 1);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2080");
    Click(browser);
    EXPECT_EQ(channel->systemProxy.load(), 0);
    EXPECT_EQ(QuerySystemProxy(), "");
}
