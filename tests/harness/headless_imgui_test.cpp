#include <string>
#include <gtest/gtest.h>

#include "tests/support/headless_imgui.h"

// Interface logic is tested on a context without a window: input injected through io must
// reach widgets exactly as it would from the Win32 back end.
TEST(HeadlessImGui, InjectedClickPressesButton) {
    HeadlessImGui ui;
    int pressed = 0;
    ImVec2 buttonCentre;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("panel");
        if (ImGui::Button("Press", ImVec2(100, 30))) ++pressed;
        ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        buttonCentre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
    };
    ui.Frame(draw);
    ui.Click(buttonCentre, draw);
    EXPECT_EQ(pressed, 1);

    ui.Click(ImVec2(400, 400), draw);  // outside the window
    EXPECT_EQ(pressed, 1);
}

TEST(HeadlessImGui, TypedCharactersReachTheFocusedInput) {
    HeadlessImGui ui;
    char text[32] = "";
    auto draw = [&] {
        ImGui::Begin("form");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##name", text, sizeof text);
        ImGui::End();
    };
    ui.Frame(draw);
    ui.Frame(draw);
    for (char c : std::string("abc")) ui.Char(static_cast<unsigned char>(c));
    ui.Frame(draw);
    ui.Frame(draw);
    EXPECT_STREQ(text, "abc");
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}
