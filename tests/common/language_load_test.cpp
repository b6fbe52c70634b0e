/*
 * Loads languages with LoadLanguage and checks what GetText and ImGui then return. Built-in
 * Chinese and its traditional form also register texts with ImGui, so those tests create a
 * HeadlessImGui first. Other languages come from the "local" folder beside the executable or fall
 * back to the built-in texts. The current table is process-wide, so each test loads the language
 * it needs.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "imgui.h"
#include "imgui_internal.h"

#include "common/default_texts.h"
#include "common/files.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/traditional_map.h"
#include "common/wide_file.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/test_paths.h"

namespace {

// A language file beside the test executable, where the program looks for it; removed again
// (with the "local" folder when this test made it and nothing else is left in it).
class LanguageFileBesideExe {
public:
    LanguageFileBesideExe(const char* locale, const std::string& bytes)
        : folder_(GetExeDirectory() + "local"), path_(folder_ + "\\" + locale)
    {
        // False when the folder was already there, and then the destructor leaves it alone.
        madeFolder_ = CreateDirectoryA(folder_.c_str(), nullptr) != FALSE;
        written_ = WriteWholeFile(path_, bytes);
    }
    ~LanguageFileBesideExe()
    {
        DeleteFileA(path_.c_str());
        if (madeFolder_) RemoveDirectoryA(folder_.c_str());
    }
    bool Written() const { return written_; }

private:
    // folder_ must stay declared before path_: members are initialised in declaration order, and
    // path_ is built from folder_.
    std::string folder_;
    std::string path_;
    bool madeFolder_ = false;
    bool written_ = false;
};

}  // namespace

TEST(LoadLanguage, BuiltInChineseRegistersTheLibraryTexts)
{
    HeadlessImGui ui;
    LoadLanguage(1);
    EXPECT_STREQ(GetText(463), u8"正在重启......");
    EXPECT_STREQ(GetText(464), "");
    EXPECT_STREQ(GetText(-1), "");
    // ImGui makes the item's id from the part after ###, so the id does not change with the
    // translation.
    EXPECT_STREQ(ImGui::LocalizeGetMsg(ImGuiLocKey_TableSizeOne), u8"该列自动宽###SizeOne");
    EXPECT_STREQ(ImGui::LocalizeGetMsg(ImGuiLocKey_WindowingUntitled), "(Untitled)");
    EXPECT_STREQ(ImGui::LocalizeGetMsg(ImGuiLocKey_VersionStr), "");
}

TEST(LoadLanguage, TraditionalTextsStayWithTheLibraryAfterAFileLanguage)
{
    ScratchFolder source("language_traditional");
    // The map must be loaded before LoadLanguage(2) converts the texts. It has no pair for 宽,
    // which therefore stays simplified in the results below.
    ASSERT_TRUE(WriteWideFileBytes(JoinWidePath(source.Path() + "\\", u8"简繁对照表.txt"), u8"该,該\n动,動\n"));
    LoadTraditionalMapFrom(source.Path() + "\\");

    HeadlessImGui ui;
    LoadLanguage(2);
    EXPECT_STREQ(GetText(1), u8"該列自動宽###SizeOne");
    for (int i = 0; i < kDefaultTextCount; ++i)
        ASSERT_EQ(GetText(i), ToTraditionalChinese(kBuiltInTexts[i])) << i;
    // ImGui keeps the pointer it is given and makes no copy, so the traditional table must stay in
    // memory after the switch to language 0 below.
    const char* registered = ImGui::LocalizeGetMsg(ImGuiLocKey_TableSizeAllFit);
    EXPECT_EQ(registered, GetText(2));

    LoadLanguage(0);
    EXPECT_EQ(ImGui::LocalizeGetMsg(ImGuiLocKey_TableSizeAllFit), registered);
    EXPECT_EQ(std::string(registered), ToTraditionalChinese(kBuiltInTexts[2]));
    EXPECT_STREQ(ImGui::LocalizeGetMsg(ImGuiLocKey_TableSizeOne), u8"該列自動宽###SizeOne");
    ResetTraditionalMap();
}

TEST(LoadLanguage, ReadsTheLanguageFileBesideTheProgram)
{
    LanguageFileBesideExe file("fr-FR", "Retour\r\nAvant\nSupprimé %s enregistrements\n");
    ASSERT_TRUE(file.Written());
    LoadLanguage(3);
    EXPECT_STREQ(GetText(0), "Retour\r");
    EXPECT_STREQ(GetText(1), "Avant");
    // Text 2 takes no argument in the built-in table: a translation expecting one is not used.
    EXPECT_STREQ(GetText(2), kBuiltInTexts[2]);
    // The file has three lines; a number past its end gives an empty text, not the built-in one.
    EXPECT_STREQ(GetText(3), "");
}

TEST(LoadLanguage, MissingFilesFallBackToBuiltInTexts)
{
    // No "local\ru-RU" and no "local\en-US" beside the test program.
    ASSERT_FALSE(FileExists("local\\ru-RU"));
    ASSERT_FALSE(FileExists("local\\en-US"));
    LoadLanguage(8);
    EXPECT_STREQ(GetText(8), kBuiltInTexts[8]);
    EXPECT_STREQ(GetText(463), kBuiltInTexts[463]);
}
