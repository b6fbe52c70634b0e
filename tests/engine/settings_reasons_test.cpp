// What the box of a damaged or unsaved settings file says must be what happened: the figures it
// tells are what the program holds after a shift inside a channel header, a file that ends in
// bytes that are not settings is told as that, a save that met another saver holding the
// temporary file is told as that, and a plain file's values are each kept in the encoding they
// were written in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/encoding.h"
#include "engine/subscription_item.h"
#include "settings/channel_account_reader.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// A small file of the program's own making: 4 channels of 2 groups of a few nodes, each channel
// with settings of its own that differ from a new channel's, so that a loss shows.
class SettingsHeaderShiftTest : public SettingsFileFixture {
protected:
    static constexpr int kChannels = 4;
    static constexpr int kNodes = 3;  // per group
    static constexpr int kFirstPort = 3801;

    struct Place {
        std::size_t begin, end;  // Base64 characters in the plain text
    };
    struct Line {
        std::string line;
        int channel;
        Place place;
    };

    void SetUp() override
    {
        SettingsFileFixture::SetUp();
        for (int c = 0; c < kChannels; ++c) {
            ChannelPtr channel = MakeChannel("127.0.0.1", kFirstPort + c);
            SetChannelName(*channel, NameOf(c));
            channel->activeGroup = "main";
            channel->proxyMode = 2;
            channel->failoverMode = 2;
            channel->nodeLock = 1;
            if (c == 0) {
                auto item = std::make_shared<SubscriptionItem>();
                item->url = "https://own.example/list";
                SetSubscriptionName(*item, "own");
                item->enabled = 1;
                channel->subscriptions.push_back(item);
            }
            NodeList spare;
            for (int i = 0; i < kNodes; ++i) {
                const std::string tag = std::to_string(c) + "." + std::to_string(i);
                channel->nodes.push_back(MakeNode("m" + tag, "10.1." + tag, 1000 + i));
                spare.push_back(MakeNode("s" + tag, "10.2." + tag, 2000 + i));
            }
            channel->groups["main"] = channel->nodes;
            channel->groups["spare"] = spare;
            GetChannelMap().Insert(channel);
        }
        ScratchFolder folder("header_source");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteSettingsFile(*settings, path));
        file_ = ReadWholeFile(path);
        const std::string plain = Decipher(file_);
        ASSERT_EQ(plain, BuildSettingsText(*settings));

        const std::string accountKey = "\n#ChannelAccount\n";
        const std::size_t valueStart = plain.find(accountKey) + accountKey.size();
        const std::size_t valueEnd = plain.find('\n', valueStart);
        const std::string accounts = Base64Decode(plain.substr(valueStart, valueEnd - valueStart));
        auto placeOf = [valueStart](std::size_t begin, std::size_t end) {
            return Place{valueStart + begin / 3 * 4, valueStart + (end + 2) / 3 * 4};
        };
        std::vector<std::size_t> headerAt;
        for (int c = 0; c < kChannels; ++c) {
            const std::size_t at = accounts.find(",#channel#," + NameOf(c) + ",");
            ASSERT_NE(at, std::string::npos);
            headerAt.push_back(at);
            headers_.push_back(placeOf(at, accounts.find('\b', at) + 1));
        }
        // Each node line, with the channel it was written in.
        std::set<std::string> written;
        for (const ChannelPtr& channel : GetChannelMap().Snapshot())
            for (const auto& group : channel->groups)
                for (const NodePtr& node : group.second) written.insert(LineOf(*node));
        for (std::size_t at = 0; at < accounts.size();) {
            std::size_t end = accounts.find('\b', at);
            if (end == std::string::npos) end = accounts.size();
            const std::string line = Base64Decode(accounts.substr(at, end - at));
            if (end - at > 16 && written.count(line) == 1) {
                const int channel = static_cast<int>(
                    std::upper_bound(headerAt.begin(), headerAt.end(), at) - headerAt.begin() - 1);
                lines_.push_back({line, channel, placeOf(at, end)});
            }
            at = end + 1;
        }
        ASSERT_EQ(lines_.size(), written.size());
        ASSERT_EQ(lines_.size(), static_cast<std::size_t>(kChannels * kNodes * 2));
        GetChannelMap().Clear();
        settings = new AppSettings();
        InstallSettings(settings);
    }

    // The channel a node line was written in, from its name ("m<channel>.<node>").
    static int WrittenChannel(const ProxyNode& node) { return std::stoi(node.name.substr(1)); }

    // Short headers: a damage spoils the whole of one more often.
    static std::string NameOf(int index) { return index == 0 ? u8"频道 0" : "c" + std::to_string(index); }

    static bool OwnSettingsKept(const Channel& channel, int index)
    {
        return GetChannelName(channel) == NameOf(index) && channel.port == kFirstPort + index &&
               channel.proxyMode == 2 && channel.failoverMode == 2 && channel.nodeLock == 1 &&
               channel.activeGroup == "main" && channel.subscriptions.size() == (index == 0 ? 1u : 0u);
    }

    // Reads `file`, damaged at character `at` of the file as written, and checks what is held
    // against what the box tells.
    void CheckRead(const std::string& name, const std::string& file, std::size_t at)
    {
        SCOPED_TRACE(name);
        ScratchFolder folder("header_case");
        AppSettings target;
        ReadAsSettingsFile(folder, file, target);
        ASSERT_LE(notifier.texts.size(), 1u);
        const std::string box = notifier.texts.empty() ? std::string() : notifier.texts[0];

        // The plain bytes a shift at `at` may cost: its cipher blocks and two on either side.
        const std::size_t block = at * 6 / 8 / 16;
        const Place spoiled{block > 2 ? (block - 2) * 16 : 0, (block + 5) * 16};
        auto touched = [&spoiled](const Place& place) {
            return place.begin < spoiled.end && spoiled.begin < place.end;
        };

        std::size_t channelsHeld = 0;
        std::map<std::string, int> held;  // node line: times held
        for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            const bool fallback = channel->port == 2081 && channel->nodes.empty() && channel->groups.size() <= 1;
            if (!fallback) ++channelsHeld;
            std::set<int> from;
            auto take = [&](const NodeList& nodes) {
                for (const NodePtr& node : nodes) {
                    ++held[LineOf(*node)];
                    from.insert(WrittenChannel(*node));
                }
            };
            take(channel->nodes);
            for (const auto& group : channel->groups)
                if (group.first != channel->activeGroup) take(group.second);
            // Lines under a header kept whole are that channel's own; any other channel that holds
            // lines is named in the box, with the port it listens on now.
            const bool own = from.size() == 1 && OwnSettingsKept(*channel, *from.begin());
            const std::string told =
                "\"" + GetChannelName(*channel) + "\" (listening on port " + std::to_string(channel->port) + ")";
            EXPECT_TRUE(from.empty() || own || box.find(told) != std::string::npos)
                << "a channel holding lines of channels " << ::testing::PrintToString(from)
                << " is neither theirs nor named: " << told << "\n" << box;
        }
        std::size_t linesHeld = 0;
        for (const auto& line : held) {
            linesHeld += static_cast<std::size_t>(line.second);
            EXPECT_EQ(line.second, 1) << "a node line held twice";
        }
        // A shift is mended a block or two from where it is: it may cost one neighbouring line more.
        std::size_t before = lines_.size(), after = lines_.size(), lostBeside = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].place.end <= spoiled.begin) before = i;
            if (after == lines_.size() && lines_[i].place.begin >= spoiled.end) after = i;
        }
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (held.count(lines_[i].line) == 1 || touched(lines_[i].place)) continue;
            const bool beside = (i == before || i == after) && ++lostBeside == 1;
            EXPECT_TRUE(beside) << "a node line of channel " << lines_[i].channel
                                << " lost, which the damage did not touch\n" << box;
        }
        for (int c = 0; c < kChannels; ++c) {
            if (touched(headers_[static_cast<std::size_t>(c)])) continue;
            const ChannelPtr found = FindChannelByKey("127.0.0.1:" + std::to_string(kFirstPort + c));
            EXPECT_TRUE(found && OwnSettingsKept(*found, c)) << "channel " << c << " lost, which the damage did not touch";
        }
        if (box.empty()) {
            EXPECT_EQ(linesHeld, lines_.size()) << "node lines lost without a word";
            return;
        }
        unsigned long channelFigure = 0, lineFigure = 0;
        ASSERT_TRUE(ToldFigures(box, channelFigure, lineFigure)) << box;
        EXPECT_EQ(channelFigure, channelsHeld) << box;
        EXPECT_EQ(lineFigure, linesHeld) << box;
    }

    std::string file_;
    std::vector<Place> headers_;
    std::vector<Line> lines_;
};

// One character lost 36 characters into a channel's header made its group part read on as the
// channel before's: the groups of the same names were dropped when that channel was made, and
// the box counted them as read. Every character lost and every one put in, over each header and
// 20 characters on either side.
TEST_F(SettingsHeaderShiftTest, AShiftInAHeaderKeepsEveryLineItDoesNotTouchAndTheFiguresTrue)
{
    for (std::size_t h = 0; h < headers_.size(); ++h) {
        const std::size_t first = headers_[h].begin * 4 / 3 - 20;
        const std::size_t last = headers_[h].end * 4 / 3 + 20;
        for (std::size_t at = first; at <= last; ++at) {
            std::string lost = file_;
            lost.erase(at, 1);
            CheckRead("header " + std::to_string(h) + ", character " + std::to_string(at) + " lost", lost, at);
            std::string putIn = file_;
            putIn.insert(at, 1, Base64Alphabet[(at * 7) % 64]);
            CheckRead("header " + std::to_string(h) + ", character put in at " + std::to_string(at), putIn, at);
        }
    }
}

// Sets the ANSI code page for one scope: the plain file is read as on a Western and on a Chinese
// system, whichever the machine running the tests uses.
class CodePageScope {
public:
    explicit CodePageScope(unsigned codePage) { SetAnsiCodePage(codePage); }
    ~CodePageScope() { SetAnsiCodePage(0); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};

class SettingsReasonsTest : public SettingsFileFixture {
protected:
    // The file this program writes for font size 27 and one channel on port 3601 with two nodes.
    std::string WrittenFile()
    {
        settings->FontSize = 27;
        ChannelPtr channel = MakeChannel("127.0.0.1", 3601);
        channel->nodes = {MakeNode("n1", "1.2.3.4", 443), MakeNode("n2", "5.6.7.8", 80)};
        GetChannelMap().Insert(channel);
        ScratchFolder folder("reasons_source");
        const std::string path = folder.File("settings.txt");
        EXPECT_TRUE(WriteSettingsFile(*settings, path));
        const std::string bytes = ReadWholeFile(path);
        GetChannelMap().Clear();
        settings->FontSize = 18;
        return bytes;
    }
};

// The group part of a channel whose header a damage spoiled from its leading ',' to its last
// field ran on as the channel before's: its groups, of the same names, were dropped when that
// channel was made, and counted as read. They make a channel of their own, told as one whose
// settings were lost; the channel before keeps its own lines only.
TEST_F(SettingsReasonsTest, AGroupPartThatRunsIntoTheChannelBeforeMakesAChannelOfItsOwn)
{
    auto add = [](const std::string& name, int port, const std::string& node, const std::string& second) {
        ChannelPtr channel = MakeChannel("127.0.0.1", port);
        SetChannelName(*channel, name);
        channel->activeGroup = "main";
        channel->proxyMode = 2;
        for (int i = 1; i <= 2; ++i) channel->nodes.push_back(MakeNode(node + std::to_string(i), "1.1.1." + std::to_string(i), i));
        channel->groups["main"] = channel->nodes;
        channel->groups[second] = {MakeNode(node + "3", "1.1.1.3", 3)};
        return channel;
    };
    struct Case {
        const char* name;
        std::string secondGroup;  // of the second channel; the first one's is "spare"
        std::string expected;
    };
    const Case cases[] = {
        {"groups of the same names", "spare",
         "a 3501 mode 2 kept: main a1 a2; spare a3\n127.0.0.1:10100 10100 mode 1 lost: main b1 b2; spare b3\n"},
        {"a group of another name", "other",
         "a 3501 mode 2 kept: main a1 a2; spare a3\n127.0.0.1:10100 10100 mode 1 lost: main b1 b2; other b3\n"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        GetChannelMap().Clear();
        GetChannelMap().Insert(add("a", 3501, "a", "spare"));
        GetChannelMap().Insert(add("b", 3502, "b", entry.secondGroup));
        const std::string text = BuildChannelAccounts();
        GetChannelMap().Clear();
        // From the second record's leading ',' to the ',' before its group part, every comma too.
        const std::size_t from = text.find(",#channel#,b,");
        const std::size_t to = text.find('\b', from) - 1;
        ASSERT_EQ(text[to], ',');
        const std::string noise(to + 1 - from, '\x93');
        ChannelAccountReader reader(nullptr);
        reader.SetDamaged();
        reader.Feed(text.data(), from);
        reader.Feed(noise.data(), noise.size(), true);
        reader.Feed(text.data() + to + 1, text.size() - to - 1);
        std::string summary;
        for (const StoredChannel& stored : reader.Finish()) {
            summary += GetChannelName(*stored.channel) + " " + std::to_string(stored.channel->port.load()) + " mode " +
                       std::to_string(stored.channel->proxyMode) + (stored.settingsLost ? " lost:" : " kept:");
            bool first = true;
            for (const auto& group : stored.groups) {
                summary += (first ? " " : "; ") + group.first;
                first = false;
                for (const NodePtr& node : group.second) summary += " " + node->name;
            }
            summary += "\n";
        }
        EXPECT_EQ(summary, entry.expected);
    }
}

// A plain file whose values were typed in two encodings was converted from the code page as a
// whole: the UTF-8 font path came back as "C:\Fonts\å¾®è½¯é›…é»‘ CafÃ©.ttf" with no word, and
// the next save kept it. Each value is decided alone.
TEST_F(SettingsReasonsTest, APlainFileKeepsEachValueInTheEncodingItWasWrittenIn)
{
    const std::string fontFile = u8"C:\\Fonts\\微软雅黑 Café.ttf";
    struct Case {
        unsigned codePage;
        std::string keywords;  // as the file holds them
        std::string expected;
    };
    const Case cases[] = {
        {1252, "caf\xE9,na\xEFve", u8"café,naïve"},
        {936, "\xB4\xFA\xC0\xED,proxy,\xBD\xDA\xB5\xE3", u8"代理,proxy,节点"},
        {936, u8"代理,proxy,节点", u8"代理,proxy,节点"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ": " + c.expected);
        CodePageScope scope(c.codePage);
        ScratchFolder folder("mixed_plain");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(
            folder, "\n#FontSize\n20\n#FontFile\n" + fontFile + "\n#keywords\n" + c.keywords + "\n", target);
        EXPECT_TRUE(notifier.texts.empty()) << notifier.texts[0];
        EXPECT_EQ(target.FontSize, 20);
        EXPECT_EQ(target.FontFile, fontFile);
        EXPECT_EQ(std::string(target.crawler.keywords), c.expected);
        // Saved and read again: the same texts.
        ASSERT_TRUE(WriteSettingsFile(target, path));
        AppSettings again;
        GetChannelMap().Clear();
        ReadAndSettle(again, path);
        EXPECT_EQ(again.FontFile, fontFile);
        EXPECT_EQ(std::string(again.crawler.keywords), c.expected);
    }
}

// A whole file followed by the zeros a power loss leaves was told "the rest could not be read"
// (one zero), or set aside as unreadable with every setting lost (a small file and 5,000): all of
// it is read, and the box says what was found.
TEST_F(SettingsReasonsTest, ZerosAfterAWholeFileAreToldAsWhatTheyAreAndCostNothing)
{
    const std::string good = WrittenFile();
    for (const std::string& tail : {std::string(1, '\0'), std::string(5000, '\0'), "\r\n" + std::string(700, '\0')}) {
        SCOPED_TRACE(std::to_string(tail.size()) + " bytes after the file");
        ScratchFolder folder("zero_tail");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(folder, good + tail, target);
        EXPECT_EQ(target.FontSize, 27);
        const ChannelPtr channel = FindChannelByKey("127.0.0.1:3601");
        ASSERT_TRUE(channel);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            EXPECT_EQ(channel->nodes.size(), 2u);
        }
        ASSERT_EQ(notifier.texts.size(), 1u);
        const std::string& box = notifier.texts[0];
        EXPECT_NE(box.find("ends in bytes that are not settings"), std::string::npos) << box;
        EXPECT_NE(box.find("Everything before them was read: 1 channels and 2 node lines"), std::string::npos) << box;
        EXPECT_EQ(box.find("could not be read"), std::string::npos) << box;
        EXPECT_NE(box.find("settings.txt.unreadable"), std::string::npos) << box;
        EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == good + tail);
        // The next save writes the file without them.
        ASSERT_TRUE(WriteSettingsFile(target, path));
        EXPECT_EQ(Decipher(ReadWholeFile(path)), Decipher(good));
    }
    // Nothing but zeros holds no settings at all: kept aside as unreadable, as before.
    ScratchFolder folder("zero_only");
    AppSettings target;
    const std::string zeros(5000, '\0');
    const std::string path = ReadAsSettingsFile(folder, zeros, target);
    EXPECT_EQ(target.FontSize, AppSettings().FontSize);
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find("could not be deciphered"), std::string::npos) << notifier.texts[0];
    EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == zeros);
}

// A save that found the temporary file open by another program saving through it was told "the
// disk may be full": it is told as what it was, and that program's file is left to it.
TEST_F(SettingsReasonsTest, ATemporaryFileInUseByAnotherSaverIsToldAsThat)
{
    const std::string good = WrittenFile();
    ScratchFolder folder("temp_in_use");
    const std::string path = folder.File("settings.txt");
    const std::string tempPath = folder.File("settingstmp.txt");
    ASSERT_TRUE(WriteWholeFile(path, good));
    ASSERT_TRUE(WriteWholeFile(tempPath, "another save"));
    // As another saver holds it while it writes.
    const HANDLE other = CreateFileA(tempPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    notifier.texts.clear();
    settings->FontSize = 33;
    const bool saved = WriteSettingsFile(*settings, path);
    CloseHandle(other);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadWholeFile(path), good);
    EXPECT_EQ(ReadWholeFile(tempPath), "another save");
    ASSERT_EQ(notifier.texts.size(), 1u);
    const std::string& box = notifier.texts[0];
    EXPECT_NE(box.find(tempPath), std::string::npos) << box;
    EXPECT_NE(box.find("in use by another program saving the settings"), std::string::npos) << box;
    EXPECT_EQ(box.find("disk may be full"), std::string::npos) << box;
    // Once it is let go, the next save goes through.
    EXPECT_TRUE(WriteSettingsFile(*settings, path));
    EXPECT_EQ(Decipher(ReadWholeFile(path)), BuildSettingsText(*settings));
}

}  // namespace
