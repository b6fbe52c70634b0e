#pragma once
// A headless interface context with the program's texts, a dock layer (whose native windows the
// modals switch off), the shell's settable clock and pointer, and one caller window at (0, 0),
// 1000 by 700, inside which each frame draws a dialog.
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/feedback_form.h"
#include "shell/import_form.h"
#include "shell/modal_frame.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/headless_imgui.h"

class DialogsFixture : public ::testing::Test {
protected:
    DialogsFixture()
    {
        LoadLanguage(1);
        dock = Dock::CreateContext();
        Dock::SetCurrentContext(dock);
        ForgetLastModal();
        GetFeedbackFormState() = FeedbackFormState();
        GetImportFormState() = ImportFormState();
    }
    ~DialogsFixture() override
    {
        Dock::SetCurrentContext(nullptr);
        Dock::DestroyContext(dock);
    }

    // One frame: the caller window, then `draw` inside it.
    void Frame(const std::function<void()>& draw)
    {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("caller", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar);
            caller = ImGui::GetCurrentWindow();
            counter = 0;
            draw();
            ImGui::End();
        });
    }
    // A few frames of `draw`: a keyboard focus request takes effect two frames after it is made.
    void Settle(const std::function<void()>& draw, int frames = 3)
    {
        for (int i = 0; i < frames; ++i) Frame(draw);
    }
    // Where the title row's close button is, in a dialog window at `rect`.
    static ImVec2 CloseButtonOf(const ImRect& rect)
    {
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        const float font = ImGui::GetFontSize();
        return ImVec2(rect.Max.x - 30 + font * 0.5f, rect.Min.y + padding.y + 5 + 3 + font * 0.5f);
    }
    void OpenPopup(const char* name)
    {
        Frame([&] { ImGui::OpenPopup(name); });
    }
    // Presses `key` with `modifier` held for one frame of `draw`, then lets both go. A frame of
    // `draw` first takes in what is still queued: the library spreads a key's release and its
    // next press over two frames, which would hold back the press.
    void PressWith(ImGuiKey modifier, ImGuiKey key, const std::function<void()>& draw)
    {
        Frame(draw);
        ui.Key(modifier, true);
        ui.Key(key, true);
        Frame(draw);
        ui.Key(key, false);
        ui.Key(modifier, false);
    }

    HeadlessImGui ui;
    FakeShellInput input;
    AppWindow app;
    DockContext* dock = nullptr;
    ImGuiWindow* caller = nullptr;
    std::int32_t counter = 0;
};
