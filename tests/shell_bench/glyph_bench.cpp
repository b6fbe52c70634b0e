// One hundred glyph buttons in one interface frame on a headless context, all kinds, bright
// and dim, the pointer over one of them. Figures are microseconds for the hundred buttons
// (timed inside the frame, so the library's own frame work is left out), the median of
// several runs: once with the system's pointer and button (GetCursorPos and GetAsyncKeyState,
// server calls under Wine, read once a frame), once with both stubbed; then the cost of one
// such read. Run: bench_glyph_buttons.exe [frames]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"
#include "tests/support/headless_imgui.h"

namespace {

class PlainWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

ImVec2 StubPointer() { return ImVec2(113.0f, 63.0f); }
bool StubButton() { return false; }

// Median microseconds of the hundred buttons per frame over `frames` frames.
double MeasureButtons(bool stubbed, int frames)
{
    SetShellMouseSource(stubbed ? &StubPointer : nullptr);
    SetShellLeftButtonSource(stubbed ? &StubButton : nullptr);
    HeadlessImGui ui;
    PlainWindow window;
    ui.MoveMouse(ImVec2(113.0f, 63.0f));
    std::vector<double> samples;
    int pressed = 0;
    for (int frame = 0; frame < frames; ++frame) {
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 720));
            ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            const double start = Now();
            for (int i = 0; i < 100; ++i) {
                const ImVec2 at(50.0f + 30.0f * static_cast<float>(i % 40), 50.0f + 30.0f * static_cast<float>(i / 40));
                if (window.DrawGlyphButton(nullptr, static_cast<ImGuiID>(1000 + i), at, i % 29, "tip", (i & 1) == 0))
                    ++pressed;
            }
            samples.push_back((Now() - start) * 1e6);
            ImGui::End();
        });
    }
    SetShellMouseSource(nullptr);
    SetShellLeftButtonSource(nullptr);
    std::sort(samples.begin(), samples.end());
    if (pressed != 0) std::printf("  (%d presses: the stub's button is up, none expected)\n", pressed);
    return samples[samples.size() / 2];
}

// Microseconds of one read of the system's pointer and of its left button.
void MeasureSystemReads()
{
    const int reads = 200;
    double start = Now();
    for (int i = 0; i < reads; ++i) ShellMousePos();
    const double pointer = (Now() - start) * 1e6 / reads;
    start = Now();
    for (int i = 0; i < reads; ++i) ShellLeftButtonDown();
    const double button = (Now() - start) * 1e6 / reads;
    std::printf("  one GetCursorPos %.1f us, one GetAsyncKeyState %.1f us\n", pointer, button);
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    std::printf("100 glyph buttons in one frame, median of %d frames\n", frames);
    std::printf("  system pointer and button: %8.1f us\n", MeasureButtons(false, frames));
    std::printf("  stubbed pointer and button: %7.1f us\n", MeasureButtons(true, frames));
    MeasureSystemReads();
    return 0;
}
