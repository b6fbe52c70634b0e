// Saves and the copy aside of a damaged file on a volume with no room left: the folder named by
// CORVO_SMALL_VOLUME lies on a small volume of its own (full_volume.sh mounts one); without it
// these cases are skipped. The program's folder on a full disk used to lose every change of a
// run without a word and leave a cut "settingstmp.txt"; a copy aside that did not fit was left
// cut under the name of a whole copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/base64.h"
#include "settings/settings_file.h"
#include "tests/engine/full_volume_support.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class SettingsFullVolumeTest : public SettingsFileFixture {
protected:
    void SetUp() override
    {
        SettingsFileFixture::SetUp();
        folder_ = SmallVolumeFolder();
        if (folder_.empty())
            GTEST_SKIP() << "CORVO_SMALL_VOLUME names no folder on a small volume (full_volume.sh sets it)";
        DeleteFileA(Path("filler").c_str());
        DeleteFileA(Path("settings.txt").c_str());
        DeleteFileA(Path("settings.txt.unreadable").c_str());
        DeleteFileA(Path("settingstmp.txt").c_str());
    }

    void TearDown() override
    {
        if (!folder_.empty()) {
            DeleteFileA(Path("filler").c_str());
            DeleteFileA(Path("settings.txt").c_str());
            DeleteFileA(Path("settings.txt.unreadable").c_str());
            DeleteFileA(Path("settingstmp.txt").c_str());
        }
        SettingsFileFixture::TearDown();
    }

    std::string Path(const char* name) const { return folder_ + name; }

    // A channel whose file is about a hundred kilobytes: more than the room left. Few nodes with
    // long links: each node read starts a location lookup, which the test waits for.
    void FillChannels(int port)
    {
        ChannelPtr channel = MakeChannel("127.0.0.1", port);
        for (int i = 0; i < 150; ++i) {
            NodePtr node = MakeNode("node" + std::to_string(i), "10.9.0." + std::to_string(i), 1000 + i);
            node->link += "?path=" + std::string(500, 'p');
            channel->nodes.push_back(node);
        }
        GetChannelMap().Insert(channel);
    }

    void FillVolume(DWORD room) { ::FillVolume(Path("filler"), room); }

    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::string folder_;
};

// The save at exit and on message 3144 both write through WriteSettingsFile.
TEST_F(SettingsFullVolumeTest, ASaveThatDoesNotFitLeavesTheFileAndIsTold)
{
    settings->FontSize = 21;
    ASSERT_TRUE(WriteSettingsFile(*settings, Path("settings.txt")));
    const std::string before = ReadWholeFile(Path("settings.txt"));
    FillChannels(3801);
    FillVolume(16 * 1024);
    settings->FontSize = 33;
    notifier.texts.clear();
    EXPECT_FALSE(WriteSettingsFile(*settings, Path("settings.txt")));
    EXPECT_TRUE(ReadWholeFile(Path("settings.txt")) == before);
    EXPECT_FALSE(Exists(Path("settingstmp.txt"))) << "a cut temporary file was left";
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find("could not be saved"), std::string::npos) << notifier.texts[0];
    EXPECT_NE(notifier.texts[0].find(Path("settings.txt")), std::string::npos) << notifier.texts[0];
}

// A damaged file whose copy does not fit: no cut copy stays, and the user is told, in both
// languages, that the file was kept in place, not copied, and what becomes of the run's changes
// (the Chinese line said it was copied). Every later save used to return without a word, even
// once there was room again: a save without room is refused and told; with room, the file is
// copied aside first and the save goes on.
TEST_F(SettingsFullVolumeTest, ACopyAsideThatDoesNotFitKeepsTheFileAndEverySaveTellsTheChangesFate)
{
    FillChannels(3802);
    ASSERT_TRUE(WriteSettingsFile(*settings, Path("settings.txt")));
    GetChannelMap().Clear();
    std::string file = ReadWholeFile(Path("settings.txt"));
    const std::string alphabet = Base64Alphabet;
    const std::size_t at = file.size() / 2;
    file[at] = alphabet[(alphabet.find(file[at]) + 29) % 64];
    ASSERT_TRUE(WriteWholeFile(Path("settings.txt"), file));
    FillVolume(16 * 1024);
    notifier.texts.clear();
    AppSettings target;
    ReadAndSettle(target, Path("settings.txt"));
    EXPECT_EQ(GetChannelCount(), 1u);
    EXPECT_FALSE(Exists(Path("settings.txt.unreadable"))) << "a cut copy was left";
    ASSERT_EQ(notifier.texts.size(), 1u);
    const std::string& told = notifier.texts[0];
    EXPECT_NE(told.find(u8"已原样保留为 \"settings.txt\"，没有复制"), std::string::npos) << told;
    EXPECT_EQ(told.find(u8"已复制为"), std::string::npos) << told;
    EXPECT_NE(told.find(u8"本次运行中的更改只有在能先复制该文件之后才会保存"), std::string::npos) << told;
    EXPECT_NE(told.find("kept in place as \"settings.txt\", not copied"), std::string::npos) << told;
    EXPECT_NE(told.find("The changes of this run are saved only once a copy of it can be made"), std::string::npos)
        << told;

    // Still no room: the save is refused, and told.
    target.FontSize = 29;
    notifier.texts.clear();
    EXPECT_FALSE(WriteSettingsFile(target, Path("settings.txt")));
    EXPECT_TRUE(ReadWholeFile(Path("settings.txt")) == file);
    EXPECT_FALSE(Exists(Path("settings.txt.unreadable")));
    EXPECT_FALSE(Exists(Path("settingstmp.txt")));
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find("still could not be copied aside"), std::string::npos) << notifier.texts[0];
    EXPECT_NE(notifier.texts[0].find(u8"仍然无法复制"), std::string::npos) << notifier.texts[0];

    // Room again: the file as it was is copied aside, then replaced by the run's settings.
    DeleteFileA(Path("filler").c_str());
    notifier.texts.clear();
    EXPECT_TRUE(WriteSettingsFile(target, Path("settings.txt")));
    EXPECT_TRUE(notifier.texts.empty()) << notifier.texts[0];
    EXPECT_TRUE(ReadWholeFile(Path("settings.txt.unreadable")) == file);
    GetChannelMap().Clear();
    AppSettings again;
    ReadAndSettle(again, Path("settings.txt"));
    EXPECT_TRUE(notifier.texts.empty()) << notifier.texts[0];
    EXPECT_EQ(again.FontSize, 29);
}

}  // namespace
