// Where the interface's memory goes: the font atlas the program builds, the common Chinese one
// at start and the full one the worker hands over, each with its pixels on the processor
// (alpha and RGBA, as the Direct3D back end asks for them) and after they are released once
// the texture is made. Figures are the process's working set and commit charge after each
// step (working set and commit charge) and the atlas's own sizes. A program, not a test. Run: bench_memory.exe [font file]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"

namespace {

struct Memory {
    double workingSetMb = 0.0;
    double commitMb = 0.0;
};

Memory Measure()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    Memory memory;
    memory.workingSetMb = static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
    // Wine reports no private bytes; the commit charge stands in for them.
    memory.commitMb = static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
    return memory;
}

void Report(const char* step, const Memory& base)
{
    const Memory now = Measure();
    std::printf("  %-44s working set %7.1f MB (%+7.1f)  commit %7.1f MB (%+7.1f)\n", step, now.workingSetMb,
                now.workingSetMb - base.workingSetMb, now.commitMb, now.commitMb - base.commitMb);
}

void MeasureAtlas(AppWindow& window, int mode, const char* name)
{
    const Memory base = Measure();
    std::printf("%s atlas (LoadFonts mode %d)\n", name, mode);
    ImFontAtlas* atlas = window.LoadFonts(static_cast<float>(GetSettings().FontSize), nullptr, mode);
    Report("built (alpha pixels)", base);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    Report("RGBA pixels made for the upload", base);
    const double alphaMb = static_cast<double>(width) * height / (1024.0 * 1024.0);
    std::printf("  %d glyphs, texture %d x %d: alpha %.1f MB + RGBA %.1f MB on the processor; font file %.1f MB\n",
                atlas->Fonts.empty() ? 0 : atlas->Fonts[0]->Glyphs.Size, width, height, alphaMb, alphaMb * 4.0,
                atlas->ConfigData.empty() ? 0.0 : atlas->ConfigData[0].FontDataSize / (1024.0 * 1024.0));
    atlas->ClearTexData();
    Report("pixels released after the upload", base);
    IM_DELETE(atlas);
    Report("atlas deleted", base);
}

}  // namespace

int main(int argc, char** argv)
{
    AppSettings* settings = new AppSettings();
    AppWindow window(settings, false);
    settings->FontFile = argc > 1 ? argv[1] : "Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc";
    settings->FontSize = 18;
    std::printf("font %s at %d px\n", settings->FontFile.c_str(), settings->FontSize);
    Report("start", Measure());
    MeasureAtlas(window, 1, "common Chinese");
    MeasureAtlas(window, 3, "full");
    return 0;
}
