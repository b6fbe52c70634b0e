// Cost of a confirm box whose question is 10,000 characters long (measured, wrapped over many
// lines), on a headless interface context: the dialog call alone and the whole frame. A program
// to run by hand (under Wine beside the engine test double); it prints its figures and never
// fails.
//   bench_confirm_dialog [frames]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/confirm_dialog.h"
#include "tests/support/headless_imgui.h"

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    LoadLanguage(1);
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));
    AppWindow app;
    std::string question;
    while (question.size() < 10000) question += "Every node of this channel is tested again. ";
    question.resize(10000);
    std::int32_t counter = 0;
    double dialogSeconds = 0.0;
    int answered = 0;
    auto frame = [&](bool open) {
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 720));
            ImGui::Begin("caller", nullptr, ImGuiWindowFlags_NoTitleBar);
            if (open) ImGui::OpenPopup("confirm");
            counter = 0;
            const auto start = std::chrono::steady_clock::now();
            if (DrawConfirmDialog(app, "confirm", question.c_str(), counter, ImGui::GetCurrentWindow()) != -1)
                ++answered;
            dialogSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ImGui::End();
        });
    };
    frame(true);
    for (int i = 0; i < 10; ++i) frame(false);
    dialogSeconds = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("confirm box, 10000-character question: %.1f us in the dialog, %.1f us per frame (%d frames%s)\n",
                dialogSeconds * 1e6 / frames, seconds * 1e6 / frames, frames, answered ? ", answered!" : "");
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
