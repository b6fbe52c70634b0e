#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "engine/engine_binding.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/fonts.h"
#include "shell/theme.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/test_paths.h"

namespace {

// The CJK font the program ships in its "Fonts\" folder under Wine.
const std::string DebianFont = "Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc";

std::string ChoosePath(const std::string& user, const std::string& exe, const std::string& windows, int language,
                       ImFontConfig& config)
{
    char path[260];
    ChooseFontFileIn(user, exe, windows, language, 18, config, path);
    return path;
}

}  // namespace

TEST(FontFiles, OnlyReadableFontsAreAccepted)
{
    ScratchFolder folder("fontfiles");
    std::string font = ReadWholeFile(DebianFont);
    ASSERT_FALSE(font.empty()) << "fonts-wqy-microhei is not installed";
    WriteWholeFile(folder.File("good.ttc"), font);
    WriteWholeFile(folder.File("desktop.ini"), "[.ShellClassInfo]\r\nLocalizedResourceName=@font\r\n");
    WriteWholeFile(folder.File("text.ttf"), "this is not a font at all, only words.");
    WriteWholeFile(folder.File("cut.ttc"), font.substr(0, 4096));
    WriteWholeFile(folder.File("renamed.txt"), font);
    // A table directory that points past the end of the file.
    std::string lying("\x00\x01\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00"
                      "glyf\x00\x00\x00\x00\x00\x00\x10\x00\x7f\xff\xff\xff", 28);
    WriteWholeFile(folder.File("lying.ttf"), lying);

    struct Case {
        const char* name;
        bool usable;
    } cases[] = {
        {"good.ttc", true},     {"desktop.ini", false}, {"text.ttf", false},   {"cut.ttc", false},
        {"renamed.txt", false}, {"lying.ttf", false},   {"missing.ttf", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUsableFontFile(folder.File(c.name)), c.usable) << c.name;
}

TEST(FontChoice, FontsFolderSkipsWhatIsNotAFont)
{
    ScratchFolder exe("fontchoice");
    CreateDirectoryA(exe.File("Fonts").c_str(), nullptr);
    WriteWholeFile(exe.File("Fonts\\desktop.ini"), "[.ShellClassInfo]\r\n");
    WriteWholeFile(exe.File("Fonts\\wqy.ttc"), ReadWholeFile(DebianFont));
    ImFontConfig config;
    EXPECT_EQ(ChoosePath("", exe.Path() + "\\", "C:\\windows", 0, config), exe.File("Fonts\\wqy.ttc"));

    // A user font that is not a font falls through to the folder.
    WriteWholeFile(exe.File("notafont.ttf"), "nothing");
    EXPECT_EQ(ChoosePath(exe.File("notafont.ttf"), exe.Path() + "\\", "C:\\windows", 0, config),
              exe.File("Fonts\\wqy.ttc"));
    // A usable user font wins.
    EXPECT_EQ(ChoosePath(exe.File("Fonts\\wqy.ttc"), "Q:\\nowhere\\", "C:\\windows", 0, config),
              exe.File("Fonts\\wqy.ttc"));
}

// A user font whose name holds letters beyond ASCII, kept as UTF-8 by the settings: the ANSI
// file calls it was opened with could not find it (nor, on a Western system, a Chinese name).
TEST(FontChoice, AUserFontNamedBeyondAsciiIsOpened)
{
    ScratchFolder exe("fontchoice_named");
    const char* const names[] = {u8"Café Ñandú.ttc", u8"微软雅黑.ttc"};
    for (const char* name : names) {
        const std::string path = exe.File(name);
        ASSERT_NE(CopyFileW(ToWide(DebianFont).c_str(), Utf8ToWide(path).c_str(), FALSE), FALSE) << path;
        EXPECT_TRUE(IsUsableFontFile(path)) << path;
        ImFontConfig config;
        EXPECT_EQ(ChoosePath(path, "Q:\\nowhere\\", "C:\\windows", 0, config), path);
    }
}

TEST(FontChoice, WindowsFontByLanguage)
{
    ScratchFolder exe("fontchoice_windows");
    CreateDirectoryA(exe.File("Fonts").c_str(), nullptr);  // only "." and ".."
    std::string folder = exe.Path() + "\\";
    struct Case {
        int language;
        std::string path;
    } cases[] = {
        {4, "C:\\windows\\Fonts\\YuGothL.ttc"}, {9, "C:\\windows\\Fonts\\malgun.ttf"},
        {8, folder + "ArialUni.ttf"},           {15, folder + "ArialUni.ttf"},
        {0, "C:\\windows\\Fonts\\msyh.ttc"},    {12, "C:\\windows\\Fonts\\msyh.ttc"},
        {16, "C:\\windows"},
    };
    for (const Case& c : cases) {
        ImFontConfig config;
        EXPECT_EQ(ChoosePath("", folder, "C:\\windows", c.language, config), c.path) << c.language;
        EXPECT_TRUE(config.PixelSnapH);
        EXPECT_EQ(config.SizePixels, 18.0f);
    }
    ImFontConfig japanese;
    ChoosePath("", folder, "C:\\windows", 4, japanese);
    ImFontAtlas ranges;
    EXPECT_EQ(japanese.GlyphRanges, ranges.GetGlyphRangesJapanese());
}

TEST(FontChoice, ConfigurationName)
{
    EXPECT_EQ(FontConfigName("C:\\Windows\\Fonts\\msyh.ttc", 18.0f), "msyh.ttc, 18px");
    EXPECT_EQ(FontConfigName("fonts/a.ttf", 31.0f), "a.ttf, 31px");
    EXPECT_EQ(FontConfigName("x.ttf", 12.0f).size(), 11u);
    EXPECT_LE(FontConfigName(std::string(100, 'n') + ".ttf", 12.0f).size(), 39u);
}

TEST(GlyphRanges, CommonChineseTable)
{
    const ImWchar* ranges = GetCommonChineseGlyphRanges();
    EXPECT_EQ(ranges[0], 0x0001);
    EXPECT_EQ(ranges[1], 0x00FF);
    EXPECT_EQ(ranges[32], 0xFFFD);
    EXPECT_EQ(ranges[33], 0xFFFD);
    // Then one range per character from U+4E00: 一 丁 七 万 丈.
    const ImWchar first[] = {0x4E00, 0x4E01, 0x4E03, 0x4E07, 0x4E08};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ranges[34 + 2 * i], first[i]);
        EXPECT_EQ(ranges[35 + 2 * i], first[i]);
    }
    int count = 0;
    const ImWchar* r = ranges + 34;
    for (; r[0] != 0; r += 2) {
        EXPECT_EQ(r[0], r[1]);
        if (count > 0) {
            EXPECT_GT(r[0], r[-2]);  // code-point order
        }
        ++count;
    }
    EXPECT_EQ(count, 3500);
    EXPECT_EQ(r[-1], 0x9F9F);  // 龟, the last of them
    EXPECT_EQ(GetCommonChineseGlyphRanges(), ranges);  // built once
}

TEST(FontAtlas, NotAFontFallsBackToTheDefaultFont)
{
    ScratchFolder exe("fontatlas");
    AppSettings settings;
    InstallSettings(&settings);
    settings.FontFile = exe.File("desktop.ini");
    WriteWholeFile(settings.FontFile, "[.ShellClassInfo]\r\n");
    AppWindow window(nullptr, false);
    // With no usable file anywhere (language 16 names only the Windows folder) the library's
    // own font is built at the size asked for.
    settings.language = 16;
    ImFontAtlas* atlas = window.LoadFonts(20.0f, nullptr, 1);
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->Fonts.Size, 1);
    EXPECT_EQ(atlas->Fonts[0]->FontSize, 20.0f);
    EXPECT_TRUE(atlas->IsBuilt());
    IM_DELETE(atlas);

    settings.FontFile = DebianFont;
    ImFontAtlas* cjk = window.LoadFonts(31.0f, nullptr, 1);
    ASSERT_EQ(cjk->Fonts.Size, 1);
    EXPECT_STREQ(cjk->ConfigData[0].Name, "wqy-microhei.ttc, 31px");
    EXPECT_EQ(cjk->ConfigData[0].OversampleH, 1);
    EXPECT_NE(cjk->Fonts[0]->FindGlyphNoFallback(0x4E2D), nullptr);  // 中
    EXPECT_EQ(cjk->Fonts[0]->FallbackChar, static_cast<ImWchar>(' '));
    IM_DELETE(cjk);
    ImFontAtlas* small = window.LoadFonts(30.0f, nullptr, 1);
    EXPECT_EQ(small->ConfigData[0].OversampleH, 2);
    IM_DELETE(small);
    InstallSettings(nullptr);
}

TEST(FontAtlas, BackgroundRebuildHandsOverAFreshAtlas)
{
    AppSettings settings;
    InstallSettings(&settings);
    settings.FontFile = DebianFont;
    settings.FontSize = 16;
    AppWindow window(nullptr, false);
    ReloadFontThread(&window, &settings);
    ImFontAtlas* first = settings.fontAtlasHandOver.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(settings.fontsReady.load(), 1);
    // Not taken yet: the next rebuild replaces it with a fresh one.
    ReloadFontThread(&window, &settings);
    ImFontAtlas* second = settings.fontAtlasHandOver.exchange(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsBuilt());
    EXPECT_NE(second->Fonts[0]->FindGlyphNoFallback(0xAC00), nullptr);  // every range: Korean too
    IM_DELETE(second);
    InstallSettings(nullptr);
}

// The full atlas is built on a worker while the interface thread runs frames: the library's
// allocator must not write the interface context's allocation counters from that thread.
TEST(FontAtlas, BuiltOnAWorkerLeavesTheInterfaceContextAlone)
{
    AppSettings settings;
    InstallSettings(&settings);
    settings.FontFile = DebianFont;
    settings.FontSize = 16;
    AppWindow window(nullptr, false);
    ImGuiContext* context = ImGui::CreateContext();
    const ImGuiDebugAllocInfo before = context->DebugAllocInfo;
    std::thread worker([&] { ReloadFontThread(&window, &settings); });
    worker.join();
    ImFontAtlas* atlas = settings.fontAtlasHandOver.exchange(nullptr);
    EXPECT_EQ(context->DebugAllocInfo.TotalAllocCount, before.TotalAllocCount);
    EXPECT_EQ(context->DebugAllocInfo.TotalFreeCount, before.TotalFreeCount);
    ASSERT_NE(atlas, nullptr);
    IM_DELETE(atlas);
    ImGui::DestroyContext(context);
    InstallSettings(nullptr);
}

TEST(SettingsLists, SplitAtEverySeparator)
{
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"alpha\xEF\xBC\x9B" "beta\xEF\xBC\x8C" "gamma", {"alpha", "beta", "gamma"}},
        {";;word", {"word"}},
        {"a b,c;d\ne\rf", {"a", "b", "c", "d", "e", "f"}},
        {"  ,; \r\n", {}},
        {std::string(600, 'x'), {std::string(519, 'x')}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> entries;
        SplitSettingsList(c.text, entries);
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

// The loader asks the engine for its speed-test servers until it has some, 20 times at most.
TEST(SettingsLists, SpeedServersAskedUntilThereAreSome)
{
    EngineBinding* engine = GetEngine();
    ASSERT_NE(engine, nullptr);
    EngineDoubleClient client(engine->module);
    ASSERT_TRUE(client.Ready());
    AppSettings settings;
    InstallSettings(&settings);
    auto asked = [&client] {
        int count = 0;
        for (const std::string& name : client.CallNames()) count += name == "GoGetServers";
        return count;
    };

    client.Reset();
    PrepareSettingsLists(settings);  // the engine has none: 20 tries, then on with an empty list
    EXPECT_EQ(asked(), 20);
    EXPECT_TRUE(settings.speedServers.empty());

    client.Reset();
    client.ScriptAnswer("GoGetServers", "");
    client.ScriptAnswer("GoGetServers", "not json");
    client.ScriptAnswer("GoGetServers", "[{\"url\":\"http://speed.example/dl\"},{\"url\":\"http://b.example/\"}]");
    PrepareSettingsLists(settings);
    EXPECT_EQ(asked(), 3);
    EXPECT_EQ(settings.speedServers.size(), 2u);

    client.Reset();
    PrepareSettingsLists(settings);  // a list already there is kept
    EXPECT_EQ(asked(), 0);
    EXPECT_EQ(settings.speedServers.size(), 2u);
    InstallSettings(nullptr);
}
