#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "views/settings/font_choices.h"

namespace {

// A fonts folder of the files in `present`; the scan is started but finished by the test.
class FakeFontFolder : public FontFolderProbe {
public:
    std::string WindowsFolder() override { return "C:\\Windows"; }
    bool FileExists(const std::string& path) override
    {
        ++existsCalls;
        return present.count(path) != 0;
    }
    void StartScan(std::vector<std::string>* fonts, std::atomic<bool>* ready) override
    {
        ++scans;
        scanList = fonts;
        scanReady = ready;
    }
    // Marks converted names, so a test sees which names went through the code page.
    std::string AnsiToUtf8(const std::string& text) override { return "ansi:" + text; }

    void FinishScan(const std::vector<std::string>& found)
    {
        scanList->insert(scanList->end(), found.begin(), found.end());
        scanReady->store(true, std::memory_order_release);
    }

    std::set<std::string> present;
    int scans = 0;
    int existsCalls = 0;
    std::vector<std::string>* scanList = nullptr;
    std::atomic<bool>* scanReady = nullptr;
};

const std::string Folder = "C:\\Windows\\Fonts\\";

}  // namespace

TEST(FontChoices, ChineseListsTheBuiltInFontsThatExistWithUtf8Names)
{
    FakeFontFolder folder;
    folder.present = {Folder + "simhei.ttf", Folder + "msyh.ttc", Folder + "STCAIYUN.TTF"};
    FontChoices fonts;
    fonts.Update(folder, 1, "");
    EXPECT_EQ(folder.scans, 0);
    const std::vector<std::string> names = {"黑体", "微软雅黑", "华文彩云"};
    EXPECT_EQ(fonts.Items(), names);  // never through the code page
    const std::vector<std::string> paths = {Folder + "simhei.ttf", Folder + "msyh.ttc", Folder + "STCAIYUN.TTF"};
    EXPECT_EQ(fonts.Paths(), paths);
    EXPECT_EQ(fonts.Chosen(), 1);  // the default face with no stored file
}

TEST(FontChoices, StoredFileChoosesItsEntryAndTheLaterMatchWins)
{
    FakeFontFolder folder;
    folder.present = {Folder + "simsun.ttc", Folder + "msyh.ttc"};
    FontChoices fonts;
    fonts.Update(folder, 2, Folder + "simsun.ttc");
    const std::vector<std::string> names = {"宋体", "新宋体", "微软雅黑"};
    ASSERT_EQ(fonts.Items(), names);
    EXPECT_EQ(fonts.Chosen(), 1);

    FontChoices unknown;
    unknown.Update(folder, 1, "D:\\gone.ttf");
    EXPECT_EQ(unknown.Chosen(), 0);  // not in the list: the first entry shows
}

TEST(FontChoices, OtherLanguagesScanOnceAndShowThePlaceholderMeanwhile)
{
    FakeFontFolder folder;
    folder.present = {Folder + "msyh.ttc"};
    FontChoices fonts;
    fonts.Update(folder, 0, "");
    ASSERT_EQ(folder.scans, 1);
    EXPECT_EQ(fonts.Items(), std::vector<std::string>{"..."});
    EXPECT_TRUE(fonts.ScanRunning());
    fonts.Update(folder, 0, "");  // the scan owns the list until it is ready
    EXPECT_EQ(fonts.Items(), std::vector<std::string>{"..."});

    folder.FinishScan({"Arial,C:\\Windows\\Fonts\\arial.ttf", "NoComma", "a,b,c"});
    fonts.Update(folder, 0, "");
    const std::vector<std::string> names = {"ansi:Arial", "ansi:NoComma", "ansi:a", "微软雅黑"};
    EXPECT_EQ(fonts.Items(), names);
    const std::vector<std::string> paths = {"C:\\Windows\\Fonts\\arial.ttf", "", "", Folder + "msyh.ttc"};
    EXPECT_EQ(fonts.Paths(), paths);  // an entry that is not exactly two pieces has no path
    EXPECT_EQ(fonts.Chosen(), 3);

    // Built once a run: a later frame, also in another language, keeps the list.
    fonts.Update(folder, 1, "");
    EXPECT_EQ(fonts.Items(), names);
    EXPECT_EQ(folder.scans, 1);
}

TEST(FontChoices, AScanThatFindsNothingKeepsThePlaceholder)
{
    FakeFontFolder folder;
    folder.present = {Folder + "msyh.ttc"};
    FontChoices fonts;
    fonts.Update(folder, 3, "");
    folder.FinishScan({});
    for (int frame = 0; frame < 5; ++frame) fonts.Update(folder, 3, "");
    EXPECT_EQ(fonts.Items(), std::vector<std::string>{"..."});
    EXPECT_EQ(fonts.Paths(), std::vector<std::string>{"..."});
    EXPECT_EQ(folder.scans, 1);
}

TEST(FontChoices, AnEmptyChineseListIsTriedAgainUntilAFontAppears)
{
    FakeFontFolder folder;
    FontChoices fonts;
    fonts.Update(folder, 1, "");
    EXPECT_TRUE(fonts.Items().empty());
    const int calls = folder.existsCalls;
    fonts.Update(folder, 1, "");
    EXPECT_GT(folder.existsCalls, calls);
    folder.present = {Folder + "Deng.ttf"};
    fonts.Update(folder, 1, "");
    EXPECT_EQ(fonts.Items(), std::vector<std::string>{"等线"});
    EXPECT_EQ(folder.scans, 0);
}
