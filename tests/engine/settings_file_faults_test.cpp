// The settings file is never lost: endings that editors and sync tools add, files that hold no
// record, files another program holds open, a replacement that fails, and a subscription list
// that grows while a save reads it. Every case is a real file in a scratch folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "common/strings.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

class SettingsFaultsTest : public SettingsFileFixture {
protected:
    // The file this program writes for font size 27 and one channel on port `port` with two
    // nodes: what a user stands to lose.
    std::string WrittenFile(const std::string& folderName, int port)
    {
        settings->FontSize = 27;
        ChannelPtr channel = MakeChannel("127.0.0.1", port);
        channel->nodes = {MakeNode("n1", "1.2.3.4", 443), MakeNode("n2", "5.6.7.8", 80)};
        GetChannelMap().Insert(channel);
        ScratchFolder folder(folderName);
        const std::string path = folder.File("settings.txt");
        EXPECT_TRUE(WriteSettingsFile(*settings, path));
        const std::string bytes = ReadWholeFile(path);
        GetChannelMap().Clear();
        settings->FontSize = 18;
        return bytes;
    }

    // True when the channel of the written file came back with both nodes.
    static bool HasWrittenChannel(int port)
    {
        ChannelPtr channel = FindChannelByKey("127.0.0.1:" + std::to_string(port));
        if (!channel) return false;
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->nodes.size() == 2 && channel->nodes[1]->name == "n2";
    }
};

// Holds a file open from another "program" until released: CreateFile with the given access and
// sharing, closed by Release or after `releaseAfterMs` on a thread of its own.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD access, DWORD share)
        : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~FileHolder()
    {
        if (releaser_.joinable()) releaser_.join();
        Release();
    }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Release()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    void ReleaseAfter(int milliseconds)
    {
        releaser_ = std::thread([this, milliseconds] {
            try {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                Release();
            } catch (...) {
            }
        });
    }

private:
    HANDLE handle_;
    std::thread releaser_;
};

std::string RandomBytes(std::size_t count)
{
    std::mt19937 generator(32);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A valid file ending in CR LF (editors, sync tools, text-mode transfers) used to be read as an
// empty plain text: defaults, not a word, and the next save replaced every channel.
TEST_F(SettingsFaultsTest, TrailingLineEndsAndBlanksAreNotPartOfTheFile)
{
    const std::string good = WrittenFile("blank_source", 3501);
    std::string checked = good;
    ASSERT_TRUE(IsBase64Text(checked));
    const char* const endings[] = {"\r\n", "\r\n\r\n", "\n", " \t\r\n", "\r", "\t", "\n\r\n  "};
    for (const char* ending : endings) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ending)));
        ScratchFolder folder("blank_ending");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteWholeFile(path, good + ending));
        GetChannelMap().Clear();
        notifier.texts.clear();
        AppSettings target;
        ReadAndSettle(target, path);
        EXPECT_EQ(target.FontSize, 27);
        EXPECT_EQ(GetChannelCount(), 1u);
        EXPECT_TRUE(HasWrittenChannel(3501));
        EXPECT_TRUE(notifier.texts.empty());
        EXPECT_EQ(ReadWholeFile(path + ".unreadable"), "");
        // The next save writes back what was read.
        ASSERT_TRUE(WriteSettingsFile(target, path));
        EXPECT_EQ(Decipher(ReadWholeFile(path)), Decipher(good));
    }
    // Line breaks before the Base64 are foreign characters, which cost nothing; a word after it
    // is damage: told, with everything read and the file copied aside. (Both were set aside as
    // unreadable, every channel lost to the defaults.)
    struct Around {
        const char* name;
        std::string file;
        bool told;
    };
    const Around around[] = {
        {"blank before the text", "\r\n" + good, false},
        {"text after the line end", good + "\r\nmore", true},
    };
    for (const Around& c : around) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("blank_around");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(folder, c.file, target);
        EXPECT_EQ(target.FontSize, 27);
        EXPECT_TRUE(HasWrittenChannel(3501));
        EXPECT_EQ(notifier.texts.size(), c.told ? 1u : 0u);
        EXPECT_EQ(ReadWholeFile(path + ".unreadable"), c.told ? c.file : "");
    }
    // A plain settings text with Windows line ends reads too.
    ScratchFolder folder("blank_plain");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteWholeFile(path, "\r\n#FontSize\r\n27\r\n"));
    GetChannelMap().Clear();
    notifier.texts.clear();
    AppSettings target;
    ReadAndSettle(target, path);
    EXPECT_EQ(target.FontSize, 27);
    EXPECT_TRUE(notifier.texts.empty());
}

// A file that is not empty but yields no record at all used to be read as defaults and
// replaced by the next save: it is kept aside as an undecipherable one is.
TEST_F(SettingsFaultsTest, FileWithoutAnyRecordIsKeptAsideAndTheUserTold)
{
    const std::string good = WrittenFile("norecord_source", 3502);
    struct Case {
        const char* name;
        std::string file;
        bool keptAside;
    };
    const Case cases[] = {
        {"words", "hello world\r\n", true},
        {"values without a key", "20\n30\n", true},
        {"only blanks", " \r\n\t\r\n", false},
        {"empty", "", false},
        {"an enciphered empty text", Encipher(""), false},
        // Not text at all: by chance random bytes hold "\n#" pairs, which read as keys.
        {"1 MB of random bytes", RandomBytes(1u << 20), true},
        {"keys none of which is ours", "\n#Colour\n20\n#Size\n1", true},
        {"a NUL among the records", std::string("\n#FontSize\n20\n\0\x01\x02", 16), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("norecord");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteWholeFile(path, c.file));
        GetChannelMap().Clear();
        notifier.texts.clear();
        AppSettings target;
        target.FontSize = 11;
        ReadAndSettle(target, path);
        EXPECT_EQ(target.FontSize, 11);
        EXPECT_EQ(GetChannelCount(), 1u);  // the default channel
        // Compared as a truth: a failure must not print a megabyte.
        EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == (c.keptAside ? c.file : ""));
        ASSERT_EQ(notifier.texts.size(), c.keptAside ? 1u : 0u);
        if (c.keptAside) {
            EXPECT_NE(notifier.texts[0].find("settings.txt.unreadable"), std::string::npos);
            // The save writes a new file beside the kept one and leaves that alone.
            ASSERT_TRUE(WriteSettingsFile(target, path));
            EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == c.file);
        }
    }
}

// A file held by another program used to be read as defaults and replaced at the next save. A
// short hold is waited out; a long one leaves the file alone for the whole run.
TEST_F(SettingsFaultsTest, FileHeldByAnotherProgram)
{
    const std::string good = WrittenFile("held_source", 3503);
    struct Case {
        const char* name;
        DWORD access;
        DWORD share;
        int releaseAfterMs;  // -1: held through the read
        bool readable;
    };
    const Case cases[] = {
        {"no sharing, released soon", GENERIC_READ, 0, 30, true},
        {"a writer, released soon", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 30, true},
        {"another reader", GENERIC_READ, FILE_SHARE_READ, -1, true},
        {"no sharing", GENERIC_READ, 0, -1, false},
        {"a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, -1, false},
    };
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each its own folder: a file that was not read stays out of reach of the saves of the
        // whole run.
        ScratchFolder folder("held" + std::to_string(++folderNumber));
        const std::string path = folder.File("settings.txt");
        const std::string tempPath = folder.File("settingstmp.txt");
        ASSERT_TRUE(WriteWholeFile(path, good));
        GetChannelMap().Clear();
        notifier.texts.clear();
        AppSettings target;
        const auto begin = Clock::now();
        {
            FileHolder holder(path, c.access, c.share);
            ASSERT_TRUE(holder.Held());
            if (c.releaseAfterMs >= 0) holder.ReleaseAfter(c.releaseAfterMs);
            ReadAndSettle(target, path);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        // The read gives up on a held file after some tenths of a second; the bound, far wider,
        // only tells that from a read that waits for the holder.
        EXPECT_LT(elapsed, 30000);
        EXPECT_EQ(target.FontSize, c.readable ? 27 : 18);
        EXPECT_EQ(HasWrittenChannel(3503), c.readable);
        EXPECT_EQ(ReadWholeFile(path + ".unreadable"), "");
        if (c.readable) {
            EXPECT_TRUE(notifier.texts.empty());
            ASSERT_TRUE(WriteSettingsFile(target, path));
            continue;
        }
        ASSERT_EQ(notifier.texts.size(), 1u);
        EXPECT_NE(notifier.texts[0].find(path), std::string::npos);
        EXPECT_NE(notifier.texts[0].find(tempPath), std::string::npos);
        // Released now, the file is still never replaced in this run: the saves go to the
        // temporary file only, and each of them is whole.
        target.FontSize = 40;
        EXPECT_FALSE(WriteSettingsFile(target, path));
        EXPECT_FALSE(WriteSettingsFile(target, path));
        EXPECT_EQ(ReadWholeFile(path), good);
        EXPECT_EQ(Decipher(ReadWholeFile(tempPath)), BuildSettingsText(target));
        EXPECT_EQ(notifier.texts.size(), 1u);  // told once, at the read
    }
}

// A failed replacement of the settings file by the written temporary file was neither retried
// nor reported.
TEST_F(SettingsFaultsTest, FailedReplacementIsRetriedThenReported)
{
    const std::string good = WrittenFile("replace_source", 3504);
    struct Case {
        const char* name;
        int releaseAfterMs;  // -1: held through the save
        bool replaced;
    };
    const Case cases[] = {
        {"held briefly", 30, true},
        {"held through the save", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("replace");
        const std::string path = folder.File("settings.txt");
        const std::string tempPath = folder.File("settingstmp.txt");
        ASSERT_TRUE(WriteWholeFile(path, good));
        notifier.texts.clear();
        settings->FontSize = 33;
        bool saved = false;
        {
            FileHolder holder(path, GENERIC_READ, 0);
            ASSERT_TRUE(holder.Held());
            if (c.releaseAfterMs >= 0) holder.ReleaseAfter(c.releaseAfterMs);
            saved = WriteSettingsFile(*settings, path);
        }
        EXPECT_EQ(saved, c.replaced);
        const std::string text = BuildSettingsText(*settings);
        if (c.replaced) {
            EXPECT_TRUE(notifier.texts.empty());
            EXPECT_EQ(Decipher(ReadWholeFile(path)), text);
            continue;
        }
        EXPECT_EQ(ReadWholeFile(path), good);
        EXPECT_EQ(Decipher(ReadWholeFile(tempPath)), text);
        ASSERT_EQ(notifier.texts.size(), 1u);
        EXPECT_NE(notifier.texts[0].find(tempPath), std::string::npos);
        EXPECT_NE(notifier.texts[0].find(path), std::string::npos);
    }
}

// The import job appends subscriptions under the list lock while a save reads the list: the
// save takes a copy under the same lock, so each text holds a whole prefix of the list.
TEST_F(SettingsFaultsTest, SubscriptionsAppendedWhileSavingKeepEveryTextWhole)
{
    constexpr int kItems = 300;
    auto url = [](int i) { return "https://sub.example/" + std::to_string(i); };
    std::atomic<bool> done{false};
    std::thread importer([this, &done, &url] {
        try {
            for (int i = 0; i < kItems; ++i) {
                auto item = std::make_shared<SubscriptionItem>();
                item->url = url(i);
                SetSubscriptionName(*item, "s" + std::to_string(i));
                item->enabled = 1;
                std::lock_guard<std::mutex> lock(settings->listLock);
                settings->subscriptions.push_back(item);
            }
        } catch (...) {
        }
        done = true;
    });
    // The subscriptions of one save, in order; false when the text is not a whole prefix of the
    // list that grows, or lost items an earlier save held.
    std::size_t previous = 0;
    auto checkSave = [this, &previous, &url] {
        const std::string text = BuildSettingsText(*settings);
        const std::size_t key = text.find("\n#subitem\n");
        if (key == std::string::npos) return false;
        SubscriptionList read;
        ParseSubscriptionLines(Base64Decode(text.substr(key + 10)), read);
        if (read.size() < previous) return false;
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i]->url != url(static_cast<int>(i))) return false;
        previous = read.size();
        return true;
    };
    bool whole = true;
    while (whole && !done) whole = checkSave();
    importer.join();
    // One save after the list has stopped growing holds all of it.
    EXPECT_TRUE(whole && checkSave());
    EXPECT_EQ(previous, static_cast<std::size_t>(kItems));
}

// One damaged character of the channel account used to cost every channel after it: the
// decoding lost its group boundary there and read the rest as noise, the file still counted as
// read, and the next save replaced it. Now the damage costs the records it touches, the file is
// copied aside, and the user is told what was read; a foreign character that cost nothing is
// left out silently. Each case is the program's own file (10 channels of 30
// nodes) damaged at the start, the middle or the end of the channel account, as a plain text
// and enciphered.
TEST_F(SettingsFaultsTest, DamagedChannelAccountCostsOnlyTheRecordsItTouches)
{
    constexpr int kChannels = 10;
    constexpr int kNodes = 30;
    // Texts beyond ASCII, as a Chinese user's file holds them: the mending must not take them
    // for damage.
    std::string keywords;
    while (keywords.size() + 9 < sizeof(settings->crawler.keywords)) keywords += u8"代理节点";
    std::snprintf(settings->crawler.keywords, sizeof(settings->crawler.keywords), "%s", keywords.c_str());
    settings->FontSize = 27;
    for (int c = 0; c < kChannels; ++c) {
        ChannelPtr channel = MakeChannel("127.0.0.1", 3601 + c);
        SetChannelName(*channel, u8"频道 " + std::to_string(c));
        channel->activeGroup = "main";
        for (int i = 0; i < kNodes; ++i) {
            const std::string name = "c" + std::to_string(c) + "n" + std::to_string(i);
            channel->nodes.push_back(MakeNode(name, "10.0." + std::to_string(c) + "." + std::to_string(i), 1000 + i));
        }
        GetChannelMap().Insert(channel);
    }
    const std::string plain = BuildSettingsText(*settings);
    const std::string enciphered = Encipher(plain);
    // Where each record stands in the channel-account text, to know which ones a damage touches.
    const std::string accountKey = "\n#ChannelAccount\n";
    const std::size_t valueStart = plain.find(accountKey) + accountKey.size();
    const std::size_t valueEnd = plain.find('\n', valueStart);
    const std::string accounts = Base64Decode(plain.substr(valueStart, valueEnd - valueStart));
    struct Span {
        std::size_t begin, end;
    };
    std::vector<std::vector<Span>> nodeSpans(kChannels);
    std::vector<Span> headerSpans(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        ChannelPtr channel = FindChannelByKey("127.0.0.1:" + std::to_string(3601 + c));
        ASSERT_TRUE(channel);
        const std::size_t header = accounts.find(",#channel#," + GetChannelName(*channel) + ",");
        ASSERT_NE(header, std::string::npos);
        headerSpans[c] = {header, accounts.find("\b", header) + 1};
        for (const NodePtr& node : channel->nodes) {
            const std::string line = Base64Encode(LineOf(*node));
            const std::size_t at = accounts.find("\b" + line + "\b", header);
            ASSERT_NE(at, std::string::npos);
            nodeSpans[c].push_back({at + 1, at + 2 + line.size()});
        }
    }
    GetChannelMap().Clear();
    settings->FontSize = 18;
    settings->crawler.keywords[0] = '\0';

    enum class Form { Plain, Enciphered };
    enum class Damage { Changed, Foreign, Removed };
    struct Case {
        const char* name;
        Form form;
        Damage damage;
        double at;  // where in the channel account's Base64, from its start (negative: from its end)
    };
    const Case cases[] = {
        {"plain, foreign character at the start", Form::Plain, Damage::Foreign, 30},
        {"plain, foreign character in the middle", Form::Plain, Damage::Foreign, 0.5},
        {"plain, foreign character at the end", Form::Plain, Damage::Foreign, -30},
        {"plain, removed character at the start", Form::Plain, Damage::Removed, 30},
        {"plain, removed character in the middle", Form::Plain, Damage::Removed, 0.5},
        {"plain, removed character at the end", Form::Plain, Damage::Removed, -30},
        {"plain, foreign character for another", Form::Plain, Damage::Changed, 0.3},
        {"enciphered, changed character at the start", Form::Enciphered, Damage::Changed, 30},
        {"enciphered, changed character in the middle", Form::Enciphered, Damage::Changed, 0.5},
        {"enciphered, changed character at the end", Form::Enciphered, Damage::Changed, -30},
        {"enciphered, foreign character in the middle", Form::Enciphered, Damage::Foreign, 0.5},
        {"enciphered, removed character at the start", Form::Enciphered, Damage::Removed, 30},
        {"enciphered, removed character in the middle", Form::Enciphered, Damage::Removed, 0.5},
        {"enciphered, removed character at the end", Form::Enciphered, Damage::Removed, -30},
    };
    const std::string alphabet = Base64Alphabet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t valueLength = valueEnd - valueStart;
        const std::size_t inValue = c.at < 0    ? valueLength - static_cast<std::size_t>(-c.at)
                                    : c.at < 1  ? static_cast<std::size_t>(valueLength * c.at)
                                                : static_cast<std::size_t>(c.at);
        const std::size_t inPlain = valueStart + inValue;
        // The bytes of the channel-account text the damage may spoil: those of the character's
        // group and one on either side (a lost byte may have been a separator), and for the
        // enciphered file those of its cipher block and the next one.
        std::string file;
        std::size_t spoiledBegin = 0, spoiledEnd = 0;
        if (c.form == Form::Plain) {
            file = plain;
            spoiledBegin = inValue / 4 * 3 - 1;
            spoiledEnd = spoiledBegin + 5;
        } else {
            file = enciphered;
            const std::size_t block = inPlain / 16 * 16;
            spoiledBegin = block < valueStart + 16 ? 0 : (block - 16 - valueStart) / 4 * 3;
            spoiledEnd = (block + 48 - valueStart) / 4 * 3;
        }
        const std::size_t at = c.form == Form::Plain ? inPlain : inPlain / 3 * 4 + 1;
        if (c.damage == Damage::Changed && c.form == Form::Plain)
            file[at] = '*';
        else if (c.damage == Damage::Changed)
            file[at] = alphabet[(alphabet.find(file[at]) + 29) % 64];
        else if (c.damage == Damage::Foreign)
            file.insert(at, 1, '*');
        else
            file.erase(at, 1);

        ScratchFolder folder("damaged_accounts");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(folder, file, target);

        EXPECT_EQ(target.FontSize, 27);
        EXPECT_EQ(std::string(target.crawler.keywords), keywords);
        // Every channel comes back, the one whose header was spoiled as a channel of its own;
        // every node line the damage did not touch comes back in its channel, in order, and no
        // node comes back that was not written.
        std::vector<ChannelPtr> read = GetChannelMap().Snapshot();
        EXPECT_EQ(read.size(), static_cast<std::size_t>(kChannels));
        for (int ch = 0; ch < kChannels; ++ch) {
            const bool headerSpoiled = headerSpans[ch].begin < spoiledEnd && spoiledBegin < headerSpans[ch].end;
            std::vector<std::string> expected;
            for (int i = 0; i < kNodes; ++i) {
                const Span& span = nodeSpans[ch][i];
                if (span.begin < spoiledEnd && spoiledBegin < span.end)
                    continue;
                expected.push_back("c" + std::to_string(ch) + "n" + std::to_string(i));
            }
            ChannelPtr found;
            if (!headerSpoiled) {
                found = FindChannelByKey("127.0.0.1:" + std::to_string(3601 + ch));
                EXPECT_TRUE(found) << "channel " << ch;
                if (!found) continue;
                EXPECT_EQ(GetChannelName(*found), u8"频道 " + std::to_string(ch));
            } else {
                for (const ChannelPtr& channel : read) {
                    std::lock_guard<std::mutex> lock(channel->mutex);
                    for (const NodePtr& node : channel->nodes)
                        if (!expected.empty() && node->name == expected[0]) found = channel;
                }
                EXPECT_TRUE(found || expected.empty()) << "channel " << ch;
                if (!found) continue;
            }
            std::vector<std::string> names;
            {
                std::lock_guard<std::mutex> lock(found->mutex);
                for (const NodePtr& node : found->nodes) names.push_back(node->name);
            }
            std::size_t next = 0;
            for (const std::string& name : names)
                if (next < expected.size() && name == expected[next]) ++next;
            EXPECT_EQ(next, expected.size()) << "channel " << ch;
        }
        std::size_t readCount = 0;
        for (const ChannelPtr& channel : read) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const NodePtr& node : channel->nodes) {
                ++readCount;
                const bool written = node->name.size() > 3 && node->name[0] == 'c' && node->server.rfind("10.0.", 0) == 0;
                EXPECT_TRUE(written) << "a node that was not written: " << node->name;
            }
        }
        EXPECT_LE(readCount, static_cast<std::size_t>(kChannels * kNodes));
        // A foreign character left out costs nothing: no word, no copy.
        if (c.damage == Damage::Foreign && readCount == kChannels * kNodes && read.size() == kChannels) {
            EXPECT_TRUE(notifier.texts.empty());
            EXPECT_EQ(ReadWholeFile(path + ".unreadable"), "");
            continue;
        }
        // The file as it was is kept beside it, and the user is told once where and what was read.
        EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == file);
        EXPECT_EQ(notifier.texts.size(), 1u);
        if (notifier.texts.size() == 1) {
            EXPECT_NE(notifier.texts[0].find("settings.txt.unreadable"), std::string::npos);
            unsigned long channelFigure = 0, lineFigure = 0;
            EXPECT_TRUE(ToldFigures(notifier.texts[0], channelFigure, lineFigure)) << notifier.texts[0];
            EXPECT_EQ(channelFigure, read.size());
            EXPECT_EQ(lineFigure, readCount);
        }
        // The save may replace the file now: the copy stays.
        EXPECT_TRUE(WriteSettingsFile(target, path));
        EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == file);
    }
}

}  // namespace
