/*
 * Covers the list of fonts offered to the user, from the rules for one face up to a scan of the
 * installed fonts. The rules are tested with tables: which faces make an entry, which registry
 * values belong to a face, and how a path is put together. FindFontFile then joins the last two
 * against a temporary value in the font registry. The scan runs once directly and once detached,
 * and both runs must give the same list.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "common/font_list.h"

namespace {

// Exists and Missing take the place of the file test, so the table gives the same result whatever
// fonts are installed.
bool Exists(const std::string&)
{
    return true;
}
bool Missing(const std::string&)
{
    return false;
}

}  // namespace

TEST(FontList, WhichFacesAreOffered)
{
    // An entry is the face, a comma and the path; an empty one means that the face is not offered.
    struct Case {
        const char* face;
        const char* path;
        bool (*exists)(const std::string&);
        const char* entry;
    } cases[] = {
        {"Arial", "C:\\Windows\\Fonts\\arial.ttf", Exists, "Arial,C:\\Windows\\Fonts\\arial.ttf"},
        {"SimSun", "C:\\Windows\\Fonts\\simsun.ttc", Exists, "SimSun,C:\\Windows\\Fonts\\simsun.ttc"},
        {"@SimSun", "C:\\Windows\\Fonts\\simsun.ttc", Exists, ""},
        {"Arial Narrow", "C:\\Windows\\Fonts\\ARIALN.TTF", Exists, ""},  // extension tested as written
        {"Marlett", "C:\\Windows\\Fonts\\marlett.fon", Exists, ""},
        {"Arial", "C:\\Windows\\Fonts\\arial.ttf", Missing, ""},
        {"Arial", "", Exists, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FontListEntry(c.face, c.path, c.exists), c.entry) << c.face << " " << c.path;
}

TEST(FontList, RegistryValueNamesMatchByPrefixIgnoringCase)
{
    // The face must be the start of the value name, so "Arial" also matches the bold variant,
    // while a value shorter than the face never matches.
    struct Case {
        const wchar_t* face;
        const wchar_t* value;
        bool matches;
    } cases[] = {
        {L"Arial", L"Arial (TrueType)", true},
        {L"Arial", L"Arial Bold (TrueType)", true},
        {L"arial", L"ARIAL (TrueType)", true},
        {L"Arial Black", L"Arial (TrueType)", false},
        {L"Tahoma", L"Arial (TrueType)", false},
        {L"Arial", L"Aria", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FontValueMatches(c.face, c.value), c.matches);
}

TEST(FontList, PathIsWindowsFontsFolderPlusFile)
{
    EXPECT_EQ(JoinFontPath(L"C:\\windows", L"arial.ttf"), "C:\\windows\\Fonts\\arial.ttf");
    // A value that already holds a full path is joined all the same; it then fails the file test.
    EXPECT_EQ(JoinFontPath(L"C:\\windows", L"D:\\f.ttf"), "C:\\windows\\Fonts\\D:\\f.ttf");
    // Letters beyond ASCII come out in UTF-8, as the settings keep the path; each UTF-16 unit was
    // cut to its low byte ("C:\windows\Fonts\Caf\xE9 \xAEo\xC5\xD1.ttf").
    EXPECT_EQ(JoinFontPath(L"C:\\windows", L"Caf\u00e9 \u5fae\u8f6f\u96c5\u9ed1.ttf"),
              u8"C:\\windows\\Fonts\\Café 微软雅黑.ttf");
}

TEST(FontList, FindFontFileReadsTheFontRegistry)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                            KEY_READ | KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const wchar_t name[] = L"Corvoprobe Sans Bold (TrueType)";
    // An array and not a pointer, so that sizeof gives the 30 bytes of 15 wide characters,
    // including the terminating zero that a REG_SZ value should carry.
    const wchar_t file[] = L"corvoprobe.ttf";
    if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(file), sizeof file) != ERROR_SUCCESS) {
        RegCloseKey(key);
        GTEST_SKIP() << "the font registry cannot be written here";
    }
    wchar_t windowsFolder[MAX_PATH] = {};
    GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    // No such font file is created here, so the lookups below show that FindFontFile goes by the
    // registry and does not test for the file.
    const std::string expected = JoinFontPath(windowsFolder, file);

    // EXPECT and not ASSERT: after a failure the test must still go on to delete its registry
    // value.
    EXPECT_EQ(FindFontFile("Corvoprobe Sans"), expected);
    EXPECT_EQ(FindFontFile("CORVOPROBE"), expected);
    EXPECT_EQ(FindFontFile("Corvoprobe Serif"), "");

    RegDeleteValueW(key, name);
    RegCloseKey(key);
    // The same face was found a moment ago, so the registry has to be read again and not answered
    // from memory.
    EXPECT_EQ(FindFontFile("Corvoprobe Sans"), "");
}

TEST(FontList, ScanOfTheInstalledFonts)
{
    std::vector<std::string> fonts;
    std::atomic<bool> ready{false};
    FontScanThread(nullptr, &fonts, &ready);
    EXPECT_TRUE(ready.load());
    for (const std::string& entry : fonts) {
        std::size_t comma = entry.find(',');
        // Has to hold before the substr: npos + 1 wraps to 0 and the whole entry would pass for
        // the path.
        ASSERT_NE(comma, std::string::npos) << entry;
        std::string path = entry.substr(comma + 1);
        EXPECT_NE(entry[0], '@');
        EXPECT_TRUE(path.find(".ttf") != std::string::npos || path.find(".ttc") != std::string::npos) << entry;
        // The path is kept in UTF-8 and must be widened for the file test.
        EXPECT_TRUE(PathFileExistsW(Utf8ToWide(path).c_str())) << entry;
    }

    // The detached form hands the same list over through the flag.
    std::vector<std::string> later;
    std::atomic<bool> done{false};
    StartFontScan(nullptr, &later, &done);
    // Waits at most 600 times 50 ms, about 30 seconds. The list may be read only once the
    // acquiring load has returned true, as the other thread fills it until then.
    for (int i = 0; i < 600 && !done.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(done.load(std::memory_order_acquire));
    EXPECT_EQ(later, fonts);
}
