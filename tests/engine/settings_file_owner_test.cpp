// A run that shares its folder with the run owning it ("-child" beside the first) reads the
// settings file but leaves every settings file as it found it: the owner saves over it when it
// ends, and anything this run wrote, moved or copied aside would undo that or pile up.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "settings/settings_file.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class SettingsNotOwnedTest : public SettingsFileFixture {
protected:
    void TearDown() override
    {
        SetSettingsFilesOwned(true);
        SettingsFileFixture::TearDown();
    }

    static std::vector<std::string> FolderNames(const std::string& folder)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }
};

TEST_F(SettingsNotOwnedTest, ReadingAndSavingLeaveEverySettingsFileAsItWas)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 3701);
    for (int i = 0; i < 40; ++i)
        channel->nodes.push_back(MakeNode("n" + std::to_string(i), "10.1.0." + std::to_string(i), 2000 + i));
    GetChannelMap().Insert(channel);
    settings->FontSize = 27;
    const std::string whole = Encipher(BuildSettingsText(*settings));
    GetChannelMap().Clear();
    settings->FontSize = 18;
    // One Base64 character changed inside the node lines: a file read with records lost, which
    // the owner would copy aside before its next save.
    std::string damaged = whole;
    const std::size_t at = damaged.size() / 2;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"whole", whole},
        {"damaged", damaged},
        {"not a settings file", "hello world\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("not_owned");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteWholeFile(path, c.file));
        GetChannelMap().Clear();
        notifier.texts.clear();
        SetSettingsFilesOwned(false);
        AppSettings target;
        ReadAndSettle(target, path);
        target.FontSize = 31;
        EXPECT_FALSE(WriteSettingsFile(target, path));
        EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>({"settings.txt"}));
        EXPECT_TRUE(ReadWholeFile(path) == c.file);
        // A box about the file names the file itself: nothing was kept under another name.
        for (const std::string& text : notifier.texts) EXPECT_EQ(text.find(".unreadable"), std::string::npos) << text;
    }
    // The owning run's saves are unchanged.
    SetSettingsFilesOwned(true);
    ScratchFolder folder("owned");
    AppSettings target;
    target.FontSize = 31;
    EXPECT_TRUE(WriteSettingsFile(target, folder.File("settings.txt")));
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>({"settings.txt"}));
}

}  // namespace
