// A settings file damaged anywhere, as the program's own writer made it: one Base64 character
// changed at every 8th place of the option records, of the lines around the channel account's
// key and of the subscription record; cut off at several places, enciphered and plain; a text
// value of two lines; a CR or LF among the Base64. For each: every channel whose header was not
// touched comes back, no value changes unless the user is told, the file as it was is copied
// aside before any save, and the box tells what was read.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/encoding.h"
#include "common/strings.h"
#include "engine/subscription_item.h"
#include "settings/channel_account_reader.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// "\n#Key\nValue" records; a line that follows a value is another value of the same key.
Records RecordsOf(const std::string& text)
{
    Records records;
    std::vector<std::string> lines;
    SplitString(text, lines, '\n');
    std::string key;
    bool afterKey = false;
    for (const std::string& line : lines) {
        if (!afterKey && !line.empty() && line[0] == '#') {
            key = line.substr(1);
            afterKey = true;
            continue;
        }
        if (!line.empty() || afterKey)
            records.emplace_back(key, line);
        afterKey = false;
    }
    return records;
}

const std::string* ValueOf(const Records& records, const std::string& key)
{
    const std::string* found = nullptr;
    for (const auto& record : records)
        if (record.first == key) found = &record.second;
    return found;
}

constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);

class SettingsDamageTest : public SettingsFileFixture {
protected:
    static constexpr int kChannels = 4;
    static constexpr int kNodes = 20;  // per group; two groups per channel
    // A file long enough for damages far apart holds more.
    virtual int NodesPerGroup() const { return kNodes; }
    static constexpr int kFirstPort = 3701;

    struct Header {
        std::string name;
        int port;
        std::size_t begin, end;  // its Base64 in the plain text
    };

    // The program's file of 4 channels of 2 groups, 3 subscriptions and options that are not
    // the defaults, texts beyond ASCII among them.
    void SetUp() override
    {
        SettingsFileFixture::SetUp();
        defaults_ = RecordsOf(BuildSettingsText(*settings));
        settings->FontSize = 27;
        settings->FontFile = u8"C:\\Fonts\\微软雅黑.ttf";
        std::snprintf(settings->DefaultURL, sizeof(settings->DefaultURL), "%s", "https://start.example/home?q=1");
        std::snprintf(settings->crawler.keywords, sizeof(settings->crawler.keywords), "%s", u8"代理节点 免费 proxy list");
        settings->speedtesturl = "https://speed.example/100MB.bin";
        settings->verifyurl = "https://verify.example/generate_204";
        settings->specificsites = "chat.example,search.example,video.example";
        settings->interval = 20;
        settings->verifythread = 77;
        settings->crawler.Depth = 4;
        settings->exportTemplates[1].selected = 1;
        std::snprintf(settings->exportTemplates[1].text, sizeof(settings->exportTemplates[1].text), "%s", "{link}\n");
        for (std::size_t i = 2; i < settings->exportTemplates.size(); ++i) {
            ExportTemplate& entry = settings->exportTemplates[i];
            entry.selected = i % 2;
            std::snprintf(entry.text, sizeof(entry.text), "%s %zu: {name},{server}:{port};{link}", entry.name.c_str(), i);
        }
        writtenTemplates_ = settings->exportTemplates;
        defaultTemplates_ = AppSettings().exportTemplates;
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_shared<SubscriptionItem>();
            item->url = "https://sub" + std::to_string(i) + ".example/list?token=" + std::string(40, 'a' + i);
            SetSubscriptionName(*item, "sub " + std::to_string(i));
            item->enabled = 1;
            item->count = 100 + i;
            settings->subscriptions.push_back(item);
        }
        for (int c = 0; c < kChannels; ++c) {
            ChannelPtr channel = MakeChannel("127.0.0.1", kFirstPort + c);
            SetChannelName(*channel, u8"频道 " + std::to_string(c));
            channel->activeGroup = "main";
            // Settings of its own that differ from a new channel's, so that a loss shows.
            channel->proxyMode = 2;
            channel->failoverMode = 2;
            channel->nodeLock = 1;
            auto item = std::make_shared<SubscriptionItem>();
            item->url = "https://own" + std::to_string(c) + ".example/list";
            SetSubscriptionName(*item, "own " + std::to_string(c));
            item->enabled = 1;
            channel->subscriptions.push_back(item);
            NodeList spare;
            for (int i = 0; i < NodesPerGroup(); ++i) {
                const std::string tag = std::to_string(c) + "." + std::to_string(i);
                channel->nodes.push_back(MakeNode("m" + tag, "10.1." + tag, 1000 + i));
                spare.push_back(MakeNode("s" + tag, "10.2." + tag, 2000 + i));
            }
            channel->groups["main"] = channel->nodes;
            channel->groups["spare"] = spare;
            for (const NodePtr& node : channel->nodes) writtenLines_.insert(LineOf(*node));
            for (const NodePtr& node : spare) writtenLines_.insert(LineOf(*node));
            GetChannelMap().Insert(channel);
        }
        ScratchFolder folder("damage_source");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteSettingsFile(*settings, path));
        file_ = ReadWholeFile(path);
        plain_ = Decipher(file_);
        ASSERT_EQ(plain_, BuildSettingsText(*settings));
        records_ = RecordsOf(plain_);

        const std::string accountKey = "\n#ChannelAccount\n";
        accountKeyAt_ = plain_.find(accountKey);
        valueStart_ = accountKeyAt_ + accountKey.size();
        valueEnd_ = plain_.find('\n', valueStart_);
        exportKeyAt_ = plain_.find("\n#Exportmodel\n");
        subitemKeyAt_ = plain_.find("\n#subitem\n");
        accounts_ = Base64Decode(plain_.substr(valueStart_, valueEnd_ - valueStart_));
        for (int c = 0; c < kChannels; ++c) {
            const std::string name = u8"频道 " + std::to_string(c);
            const std::size_t at = accounts_.find(",#channel#," + name + ",");
            ASSERT_NE(at, std::string::npos);
            const std::size_t end = accounts_.find('\b', at) + 1;
            headers_.push_back({name, kFirstPort + c, valueStart_ + at / 3 * 4, valueStart_ + (end + 2) / 3 * 4});
        }
        GetChannelMap().Clear();
        settings = new AppSettings();
        InstallSettings(settings);
    }

    // The plain bytes a damage of the file's character `at` spoils: its cipher block and the next
    // one, whose bits it flips; `blocksAround` more on either side for a character lost.
    static std::pair<std::size_t, std::size_t> SpoiledByCharacter(std::size_t at, std::size_t blocksAround = 0)
    {
        const std::size_t first = at * 6 / 8 / 16;
        const std::size_t last = (at * 6 + 5) / 8 / 16;
        const std::size_t begin = first > blocksAround ? (first - blocksAround) * 16 : 0;
        return {begin, (last + 2 + blocksAround) * 16};
    }

    static bool SameTemplate(const ExportTemplate& a, const ExportTemplate& b)
    {
        return a.name == b.name && a.selected == b.selected && std::string(a.text) == b.text;
    }

    static std::string Changed(std::string file, std::size_t at)
    {
        const std::string alphabet = Base64Alphabet;
        file[at] = alphabet[(alphabet.find(file[at]) + 29) % 64];
        return file;
    }

    // Reads `file` and checks what came back against `reference`, the plain text the read must
    // give when nothing was lost. `spoiled`: plain bytes the damage may cost; `whole`: nothing
    // may be lost at all (no box, no copy); `save`: a save follows the read (it keeps the copy).
    void Check(const std::string& name, const std::string& file, std::pair<std::size_t, std::size_t> spoiled,
               const std::string& reference, bool whole = false, bool save = true)
    {
        SCOPED_TRACE(name);
        ScratchFolder folder("damage_case");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(folder, file, target);
        const bool told = !notifier.texts.empty();
        EXPECT_LE(notifier.texts.size(), 1u);
        if (whole) {
            EXPECT_FALSE(told) << (told ? notifier.texts[0] : std::string());
        }
        // The copy is made at the read, before any save could replace the file.
        const std::string copy = ReadWholeFile(path + ".unreadable");
        EXPECT_TRUE(copy == (told ? file : std::string())) << "copy of " << copy.size() << " bytes, told " << told;

        const std::string after = BuildSettingsText(target);
        const Records read = RecordsOf(after);
        const Records wanted = RecordsOf(reference);
        if (!told) {
            // Nothing may differ without a word.
            EXPECT_EQ(read.size(), wanted.size());
            for (std::size_t i = 0; i < read.size() && i < wanted.size(); ++i) {
                EXPECT_EQ(read[i].first, wanted[i].first);
                if (read[i].second != wanted[i].second) {
                    ADD_FAILURE() << "changed without a word: " << read[i].first;
                    break;
                }
            }
        }
        // Told or not, an option is what was written or its default, never noise.
        for (const auto& record : read) {
            if (record.first == "ChannelAccount" || record.first == "subitem" || record.first == "Exportmodel") continue;
            const std::string* written = ValueOf(wanted, record.first);
            const std::string* fallback = ValueOf(defaults_, record.first);
            const bool known = (written != nullptr && *written == record.second) ||
                               (fallback != nullptr && *fallback == record.second);
            EXPECT_TRUE(known) << record.first << " came back as a value never written";
        }
        // Export templates: each one as written or as a new one, never noise; with no word, as written.
        {
            for (std::size_t i = 0; i < target.exportTemplates.size(); ++i) {
                const bool asWritten = SameTemplate(target.exportTemplates[i], writtenTemplates_[i]);
                EXPECT_TRUE(asWritten || (told && SameTemplate(target.exportTemplates[i], defaultTemplates_[i])))
                    << "export template " << i << " came back as one never written";
            }
        }
        // Subscriptions: each one written, in order.
        {
            std::vector<std::string> writtenItems;
            const std::string* value = ValueOf(wanted, "subitem");
            if (value != nullptr) SplitString(Base64Decode(*value), writtenItems, '\n');
            std::vector<std::string> readItems;
            const std::string* readValue = ValueOf(read, "subitem");
            if (readValue != nullptr) SplitString(Base64Decode(*readValue), readItems, '\n');
            std::size_t next = 0;
            lastSubscriptions_ = 0;
            for (const std::string& item : readItems) {
                if (item.empty()) continue;
                ++lastSubscriptions_;
                while (next < writtenItems.size() && writtenItems[next] != item) ++next;
                EXPECT_LT(next, writtenItems.size()) << "a subscription never written: " << item;
            }
        }
        // Channels: each one whose header the damage left alone is back under its name and port;
        // every node read is one written.
        std::size_t channelsRead = 0;
        std::size_t linesRead = 0;
        const std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
        for (const ChannelPtr& channel : channels) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            const bool fallbackChannel = channel->port == 2081 && channel->nodes.empty() && channel->groups.size() <= 1;
            if (!fallbackChannel) ++channelsRead;
            auto checkList = [&](const NodeList& nodes) {
                for (const NodePtr& node : nodes) {
                    ++linesRead;
                    EXPECT_TRUE(writtenLines_.count(LineOf(*node)) == 1) << "a node never written: " << node->name;
                }
            };
            checkList(channel->nodes);
            for (const auto& group : channel->groups)
                if (group.first != channel->activeGroup) checkList(group.second);
        }
        for (const Header& header : headers_) {
            if (header.end > spoiled.first && header.begin < spoiled.second) continue;
            ChannelPtr found = FindChannelByKey("127.0.0.1:" + std::to_string(header.port));
            EXPECT_TRUE(found && GetChannelName(*found) == header.name) << "channel " << header.name << " lost";
        }
        // The box tells what was read: channels and node lines.
        if (told) {
            const std::string& text = notifier.texts[0];
            EXPECT_NE(text.find("settings.txt.unreadable"), std::string::npos) << text;
            unsigned long channelFigure = 0, lineFigure = 0;
            EXPECT_TRUE(ToldFigures(text, channelFigure, lineFigure)) << text;
            EXPECT_EQ(channelFigure, channelsRead) << text;
            EXPECT_EQ(lineFigure, linesRead) << text;
        }
        if (told && save) {
            // The save replaces the file now; the copy stays.
            EXPECT_TRUE(WriteSettingsFile(target, path));
            EXPECT_TRUE(ReadWholeFile(path + ".unreadable") == file);
        }
    }

    std::size_t lastSubscriptions_ = 0;  // of the last Check
    std::string file_;
    std::string plain_;
    std::string accounts_;
    Records records_;
    Records defaults_;
    std::set<std::string> writtenLines_;
    std::vector<Header> headers_;
    std::vector<ExportTemplate> writtenTemplates_, defaultTemplates_;
    std::size_t exportKeyAt_ = 0, accountKeyAt_ = 0, valueStart_ = 0, valueEnd_ = 0, subitemKeyAt_ = 0;
};

// One Base64 character changed next to the channel account's key line lost every channel (the
// key line read "#Channel\x15ccount", or lost its line feed, and the account was dropped as an
// unknown record); in the option records and the subscription record it was applied silently
// (noise for a text, every subscription after it gone). Each part of the file is a case of its
// own, so that the test command runs them side by side.
class SettingsChangedCharacterTest : public SettingsDamageTest {
protected:
    // Every 8th character of the file from `begin` to `end` changed in turn; every 64th read is
    // followed by a save.
    void Sweep(const char* name, std::size_t begin, std::size_t end)
    {
        for (std::size_t at = begin; at < end; at += 8)
            Check(std::string(name) + ", character " + std::to_string(at), Changed(file_, at), SpoiledByCharacter(at),
                  plain_, false, at % 64 == 0);
    }
};

TEST_F(SettingsChangedCharacterTest, InTheOptionRecordsIsNoticedAndCostsOnlyWhatItTouches)
{
    Sweep("option records", 0, exportKeyAt_ * 4 / 3);
}

TEST_F(SettingsChangedCharacterTest, AroundTheChannelAccountsKeyIsNoticedAndCostsOnlyWhatItTouches)
{
    Sweep("around the channel account's key", (exportKeyAt_ + 1) * 4 / 3, (valueStart_ + 64) * 4 / 3);
}

TEST_F(SettingsChangedCharacterTest, InTheSubscriptionRecordIsNoticedAndCostsOnlyWhatItTouches)
{
    Sweep("subscription record", subitemKeyAt_ * 4 / 3, file_.size());
}

// A file cut off was told as "0 records could not be read" with most channels gone, and a cut
// node line came back shortened; a plain file cut on a whole Base64 group of the channel
// account was read with no word at all.
TEST_F(SettingsDamageTest, ACutFileIsToldWithWhatWasReadAndItsCutLineDropped)
{
    const double fractions[] = {0.02, 0.25, 0.5, 0.9, 0.999};
    for (double fraction : fractions) {
        const std::size_t at = static_cast<std::size_t>(file_.size() * fraction);
        const std::size_t plainAt = at * 6 / 8 / 16 * 16;
        Check("enciphered, cut at " + std::to_string(at), file_.substr(0, at),
              {plainAt > 16 ? plainAt - 16 : 0, kNoEnd}, plain_);
    }
    Check("enciphered, last character cut", file_.substr(0, file_.size() - 1), {file_.size() * 3 / 4 - 32, kNoEnd},
          plain_);
    // Plain: cut where a Base64 group of the channel account ends, inside a node line.
    const std::size_t valueLength = valueEnd_ - valueStart_;
    for (double fraction : {0.1, 0.5, 0.8}) {
        std::size_t group = static_cast<std::size_t>(valueLength * fraction) / 4;
        while (accounts_[group * 3 - 1] == '\b' || accounts_[group * 3 - 1] == ',') ++group;
        const std::size_t at = valueStart_ + group * 4;
        Check("plain, cut at " + std::to_string(at), plain_.substr(0, at), {at - 4, kNoEnd}, plain_);
    }
}

// A text value of two lines reads as its second line, as a file written by a writer that let
// line breaks through holds it: not damage. A foreign character or a line break put in costs
// nothing: no word, no copy. One Base64 character changed to CR or LF used to make the whole
// file unreadable (set aside, defaults); it costs what it touches.
TEST_F(SettingsDamageTest, LineBreaksAndForeignCharactersCostOnlyWhatTheyTouch)
{
    const std::string fontKey = "\n#FontFile\n";
    const std::size_t fontValue = plain_.find(fontKey) + fontKey.size();
    const std::size_t fontEnd = plain_.find('\n', fontValue);
    std::string twoLines = plain_;
    twoLines.insert(fontEnd, "\nD:\\second.ttf");
    std::string secondWins = plain_;
    secondWins.replace(fontValue, fontEnd - fontValue, "D:\\second.ttf");
    Check("two-line text value, enciphered", Encipher(twoLines), {0, 0}, secondWins, true);
    Check("two-line text value, plain", twoLines, {0, 0}, secondWins, true);

    const std::size_t places[] = {exportKeyAt_ / 2 * 4 / 3, (accountKeyAt_ + 5) * 4 / 3, (valueStart_ + 20) * 4 / 3,
                                  file_.size() / 2, (subitemKeyAt_ + 40) * 4 / 3};
    for (std::size_t at : places) {
        std::string foreign = file_;
        foreign.insert(at, "*");
        Check("foreign character at " + std::to_string(at), foreign, {0, 0}, plain_, true);
        std::string lineBreak = file_;
        lineBreak.insert(at, "\r\n");
        Check("line break put in at " + std::to_string(at), lineBreak, {0, 0}, plain_, true);
        for (char c : {'\r', '\n'}) {
            std::string replaced = file_;
            replaced[at] = c;
            Check(std::string(c == '\r' ? "CR" : "LF") + " for the character at " + std::to_string(at), replaced,
                  SpoiledByCharacter(at, 2), plain_);
        }
    }
}


// A damaged channel header brought the channel back on port 10100 with its name, modes and
// active group lost and the box silent about it; a damage inside a header once made two
// channels of one. Every character of every header and of the bytes before it, changed in turn.
TEST_F(SettingsDamageTest, ADamagedChannelHeaderIsToldByChannelAndNeverSplitsIt)
{
    // The channel a read one was written as: its nodes tell ("m<channel>.<node>").
    auto writtenIndex = [](const Channel& channel) {
        for (const auto& group : channel.groups)
            for (const NodePtr& node : group.second)
                if (node->name.size() > 1) return std::stoi(node->name.substr(1));
        return -1;
    };
    auto ownSettingsKept = [](const Channel& channel, const Header& header) {
        return GetChannelName(channel) == header.name && channel.port == header.port &&
               GetChannelKey(channel) == "127.0.0.1:" + std::to_string(header.port) && channel.proxyMode == 2 &&
               channel.failoverMode == 2 && channel.nodeLock == 1 &&
               channel.autoSelect == 1 && channel.activeGroup == "main" && channel.subscriptions.size() == 1;
    };
    for (std::size_t h = 0; h < headers_.size(); ++h) {
        const Header& header = headers_[h];
        // From the first character whose spoiled blocks reach the header to its last one.
        const std::size_t first = (header.begin > 40 ? header.begin - 40 : 0) * 4 / 3;
        const std::size_t last = header.end * 4 / 3 + 2;
        for (std::size_t at = first + h; at <= last; at += 5) {
            const std::string name = "header " + std::to_string(h) + ", character " + std::to_string(at);
            Check(name, Changed(file_, at), SpoiledByCharacter(at), plain_, false, false);
            SCOPED_TRACE(name);
            const std::string box = notifier.texts.empty() ? std::string() : notifier.texts[0];
            std::set<int> seen;
            for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
                std::lock_guard<std::mutex> lock(channel->mutex);
                const int index = writtenIndex(*channel);
                if (index < 0) continue;
                EXPECT_TRUE(seen.insert(index).second) << "two channels made of channel " << index;
                if (ownSettingsKept(*channel, headers_[index])) continue;
                const std::string told =
                    "\"" + GetChannelName(*channel) + "\" (listening on port " + std::to_string(channel->port) + ")";
                EXPECT_NE(box.find(told), std::string::npos)
                    << "channel " << index << " lost its own settings untold: " << told << "\n" << box;
            }
            EXPECT_LE(GetChannelMap().Snapshot().size(), static_cast<std::size_t>(kChannels));
        }
    }
}

// Every character of the subscription record and of the export-template record changed in turn:
// a damage in the subscription record lost subscriptions it never touched, and any damage in
// the export templates reset all five. (A file without channels: each read is quick.)
TEST_F(SettingsDamageTest, DamageInTheSubscriptionAndTemplateRecordsCostsOnlyTheItemsItTouches)
{
    settings->exportTemplates = writtenTemplates_;
    std::vector<std::string> writtenLines;
    SplitString(Base64Decode(*ValueOf(records_, "subitem")), writtenLines, '\n');
    writtenLines.pop_back();  // after the last line feed
    ParseSubscriptionLines(Base64Decode(*ValueOf(records_, "subitem")), settings->subscriptions);
    ASSERT_EQ(writtenLines.size(), 3u);
    ScratchFolder source("light_source");
    ASSERT_TRUE(WriteSettingsFile(*settings, source.File("settings.txt")));
    const std::string file = ReadWholeFile(source.File("settings.txt"));
    const std::string plain = Decipher(file);

    // The Base64 characters, in the plain text, of each item (a line, a template's piece) of the
    // record `key`, its decoded text split after each `end`; the first `skip` items left out.
    auto itemSpans = [&](const std::string& key, char end, std::size_t skip) {
        const std::size_t valueAt = plain.find("\n#" + key + "\n") + key.size() + 3;
        const std::size_t valueEnd = plain.find('\n', valueAt);
        const std::string decoded = Base64Decode(plain.substr(valueAt, valueEnd - valueAt));
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::size_t start = 0;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (decoded[i] != end) continue;
            spans.emplace_back(valueAt + start / 3 * 4, valueAt + (i + 3) / 3 * 4);
            start = i + 1;
        }
        spans.erase(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(skip));
        return spans;
    };
    const auto lines = itemSpans("subitem", '\n', 0);
    const auto pieces = itemSpans("Exportmodel", ';', 1);  // the first piece opens the text
    ASSERT_EQ(lines.size(), writtenLines.size());
    ASSERT_EQ(pieces.size(), writtenTemplates_.size());

    struct Sweep {
        const char* name;
        std::size_t begin, end;  // characters of the file
    };
    const Sweep sweeps[] = {{"subscription record", lines.front().first * 4 / 3, file.size()},
                            {"export templates", pieces.front().first * 4 / 3 - 8, pieces.back().second * 4 / 3}};
    for (const Sweep& sweep : sweeps) {
        // Every third character: a damage spoils whole cipher blocks, each of which some 21
        // characters of the file make, so each block is damaged seven times with other noise.
        for (std::size_t at = sweep.begin; at < sweep.end; at += 3) {
            const std::string name = std::string(sweep.name) + ", character " + std::to_string(at);
            SCOPED_TRACE(name);
            const auto spoiled = SpoiledByCharacter(at);
            // A damage of the record's key line costs the record (as in any other record).
            const std::size_t keyEnd = plain.find('\n', plain.rfind("\n#", at * 3 / 4) + 1);
            auto touched = [&](std::pair<std::size_t, std::size_t> item) {
                return (item.first < spoiled.second && spoiled.first < item.second) || spoiled.first <= keyEnd;
            };
            ScratchFolder folder("light_case");
            AppSettings target;
            ReadAsSettingsFile(folder, Changed(file, at), target);
            EXPECT_EQ(notifier.texts.size(), 1u) << "a damage passed without a word";
            std::vector<std::string> readLines;
            SplitString(FormatSubscriptionLines(target.subscriptions), readLines, '\n');
            std::size_t next = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto found = std::find(readLines.begin() + static_cast<std::ptrdiff_t>(std::min(next, readLines.size())),
                                             readLines.end(), writtenLines[i]);
                if (found != readLines.end()) next = static_cast<std::size_t>(found - readLines.begin()) + 1;
                EXPECT_TRUE(found != readLines.end() || touched(lines[i]))
                    << "subscription " << i << " lost, which the damage did not touch";
            }
            for (const std::string& line : readLines)
                EXPECT_TRUE(line.empty() || std::find(writtenLines.begin(), writtenLines.end(), line) != writtenLines.end())
                    << "a subscription never written: " << line;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const bool asWritten = SameTemplate(target.exportTemplates[i], writtenTemplates_[i]);
                EXPECT_TRUE(asWritten || (!touched(pieces[i]) ? false : SameTemplate(target.exportTemplates[i], defaultTemplates_[i])))
                    << "export template " << i << (touched(pieces[i]) ? " is noise" : " lost, which the damage did not touch");
            }
        }
    }
}

// A damaged header read by itself: a separator the damage put 10 bytes into a header ended the
// channel there, and its group part became a second channel; a channel whose port field was lost
// listened on 10100, also when its name held its address or another channel was on 10100.
TEST_F(SettingsDamageTest, AHeaderDamageKeepsTheChannelOneAndItsPortKnownOrFree)
{
    GetChannelMap().Clear();
    auto add = [](const std::string& name, int port, const std::string& node) {
        ChannelPtr channel = MakeChannel("127.0.0.1", port);
        if (!name.empty()) SetChannelName(*channel, name);
        channel->activeGroup = "g";
        channel->proxyMode = 2;
        channel->nodes = {MakeNode(node + "1", "1.1.1.1", 1), MakeNode(node + "2", "1.1.1.2", 2)};
        channel->groups["g"] = channel->nodes;
        GetChannelMap().Insert(channel);
    };
    add("", 3501, "a");
    add(u8"频道 B", 10100, "b");
    const std::string text = BuildChannelAccounts();
    GetChannelMap().Clear();
    const std::size_t second = text.find(",#channel#,", 1);
    ASSERT_NE(second, std::string::npos);

    struct Case {
        const char* name;
        std::size_t at, length;  // bytes of the text replaced by damaged ones
        std::string noise;
        std::string expected;  // per channel: name, port, mode, settings lost, nodes
    };
    const std::string a = "127.0.0.1:3501 3501 mode 2 kept: a1 a2\n";
    const std::string b = u8"频道 B 10100 mode 2 kept: b1 b2\n";
    const Case cases[] = {
        {"a separator put into the name", 11, 5, "\x93\b,\x11,z", "127.0.0.1:10101 10101 mode 1 lost: a1 a2\n" + b},
        {"a separator put into the listen host", text.find(",127.0.0.1,") + 1, 5, "\x93\b,\x11,z",
         "127.0.0.1:3501 3501 mode 2 lost: a1 a2\n" + b},
        {"the port field changed, the name holds it", text.find(",3501,") + 1, 4, "3\xf0" "01",
         "127.0.0.1:3501 3501 mode 2 lost: a1 a2\n" + b},
        {"marker and name lost, 10100 taken", 0, 26, "\x93z\x01", "127.0.0.1:10101 10101 mode 1 lost: a1 a2\n" + b},
        {"the second marker and name lost", second, 11 + std::string(u8"频道 B").size(), "\x93z",
         a + "127.0.0.1:10100 10100 mode 1 lost: b1 b2\n"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ChannelAccountReader reader(nullptr);
        reader.SetDamaged();
        reader.Feed(text.data(), entry.at);
        reader.Feed(entry.noise.data(), entry.noise.size(), true);
        reader.Feed(text.data() + entry.at + entry.length, text.size() - entry.at - entry.length);
        std::string summary;
        for (const StoredChannel& stored : reader.Finish()) {
            summary += GetChannelName(*stored.channel) + " " + std::to_string(stored.channel->port.load()) + " mode " +
                       std::to_string(stored.channel->proxyMode) + (stored.settingsLost ? " lost:" : " kept:");
            for (const auto& group : stored.groups)
                for (const NodePtr& node : group.second) summary += " " + node->name;
            summary += "\n";
        }
        EXPECT_EQ(summary, entry.expected);
    }
}
// Sets the ANSI code page for one scope: the readers are tried under the code pages of a Western
// and of a Chinese system, whichever the machine running the tests uses.
class CodePageScope {
public:
    explicit CodePageScope(unsigned codePage) { SetAnsiCodePage(codePage); }
    ~CodePageScope() { SetAnsiCodePage(0); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};

const unsigned kCodePages[] = {1252, 936};

// Noise that is text in a double-byte code page passed for a text value there (GBK takes most
// byte pairs as a character): characters of a long text value changed in turn, under both code
// pages, are told, and the value is never noise.
TEST_F(SettingsDamageTest, AChangedCharacterInALongTextIsToldUnderEveryCodePage)
{
    // The option records alone: the sweep reads the file once for each character.
    std::string reference = plain_.substr(0, accountKeyAt_) + plain_.substr(valueEnd_);
    const std::string key = "\n#NumberFormat\n";
    const std::size_t valueAt = reference.find(key) + key.size();
    const std::size_t valueEnd = reference.find('\n', valueAt);
    std::string longText;
    while (longText.size() < 1000) longText += u8"代理节点 免费 proxy list, 台北 東京 ";
    reference.replace(valueAt, valueEnd - valueAt, longText);
    const std::string file = Encipher(reference);
    const std::string byDefault = AppSettings().crawler.NumberFormat;
    // The characters whose cipher blocks, and the blocks after them, hold nothing but the value.
    const std::size_t first = (valueAt / 16 + 1) * 16 * 4 / 3;
    const std::size_t last = ((valueAt + longText.size()) / 16 - 1) * 16 * 4 / 3;
    for (unsigned codePage : kCodePages) {
        CodePageScope scope(codePage);
        ScratchFolder folder("long_text");
        // Every fifth character: each read is a file read under Wine, and every place in a Base64
        // group comes in turn.
        for (std::size_t at = first - 1; at < last; at += at + 1 == first ? 1 : 5) {
            const bool unchanged = at == first - 1;
            SCOPED_TRACE("code page " + std::to_string(codePage) + ", character " + std::to_string(at));
            AppSettings target;
            const std::string path = ReadAsSettingsFile(folder, unchanged ? file : Changed(file, at), target);
            const bool told = !notifier.texts.empty();
            DeleteFileA((path + ".unreadable").c_str());
            const std::string value = target.crawler.NumberFormat;
            if (unchanged || !told)
                EXPECT_TRUE(value == longText) << (told ? notifier.texts[0] : "changed without a word");
            else
                EXPECT_TRUE(value == byDefault) << "kept noise";
            EXPECT_EQ(told, !unchanged);
        }
    }
}

// A plain settings file, as a user writes one, holds its texts in the system's code page: a
// font path in cp1252 or GBK and GBK keywords were read at the first start, enciphered by the
// save, and called damage at the next start (the value reset). Read, saved and read again, each
// comes back as the same text with no word; the font path names the same file.
TEST_F(SettingsDamageTest, PlainFileTextsInTheCodePageReadSaveAndReadAgainWithoutAWord)
{
    struct Case {
        unsigned codePage;
        const char* key;
        std::string bytes;     // as the plain file holds them
        std::string expected;  // the text read
    };
    const Case cases[] = {
        {1252, "FontFile", "C:\\Fonts\\Caf\xE9 \xD1" "and\xFA.ttf", u8"C:\\Fonts\\Café Ñandú.ttf"},
        {936, "FontFile", "C:\\Fonts\\\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA.ttf", u8"C:\\Fonts\\微软雅黑.ttf"},
        {936, "keywords", "\xB4\xFA\xC0\xED\xBD\xDA\xB5\xE3 proxy", u8"代理节点 proxy"},
        {1252, "FontFile", u8"C:\\Fonts\\Café.ttf", u8"C:\\Fonts\\Café.ttf"},  // UTF-8 already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in code page " + std::to_string(c.codePage));
        CodePageScope scope(c.codePage);
        ScratchFolder folder("code_page_text");
        AppSettings first;
        const std::string path =
            ReadAsSettingsFile(folder, "\n#FontSize\n20\n#" + std::string(c.key) + "\n" + c.bytes + "\n", first);
        EXPECT_TRUE(notifier.texts.empty()) << notifier.texts[0];
        const Records firstRecords = RecordsOf(BuildSettingsText(first));
        const std::string* firstValue = ValueOf(firstRecords, c.key);
        EXPECT_EQ(firstValue != nullptr ? *firstValue : std::string(), c.expected);
        ASSERT_TRUE(WriteSettingsFile(first, path));
        GetChannelMap().Clear();
        notifier.texts.clear();
        AppSettings second;
        ReadAndSettle(second, path);
        EXPECT_TRUE(notifier.texts.empty()) << notifier.texts[0];
        EXPECT_EQ(GetFileAttributesA((path + ".unreadable").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(second.FontSize, 20);
        const Records secondRecords = RecordsOf(BuildSettingsText(second));
        const std::string* value = ValueOf(secondRecords, c.key);
        EXPECT_EQ(value != nullptr ? *value : std::string(), c.expected);
    }
}


// Characters lost, put in or replaced by a foreign byte (left out, so it acts as a lost one): each
// such shift puts every later cipher block out of place until it is mended. The file of the
// issue's size: 4 channels of 2 groups of 300 nodes.
class SettingsShiftTest : public SettingsDamageTest {
protected:
    int NodesPerGroup() const override { return 300; }

    // Mixed: each place one of the three, or a character changed (no shift), by the place.
    // LostAndPutIn: every third place a character put in, the others lost.
    enum class Shift { Lost, PutIn, Foreign, Mixed, LostAndPutIn };

    void SetUp() override
    {
        SettingsDamageTest::SetUp();
        // Where each node line's Base64 stands in the plain text.
        std::size_t at = 0;
        while (at < accounts_.size()) {
            std::size_t end = accounts_.find('\b', at);
            if (end == std::string::npos) end = accounts_.size();
            const std::string piece = accounts_.substr(at, end - at);
            if (piece.size() > 16 && piece.find(',') == std::string::npos && writtenLines_.count(Base64Decode(piece)) == 1)
                linePlaces_.push_back({Base64Decode(piece), valueStart_ + at / 3 * 4, valueStart_ + (end + 2) / 3 * 4});
            at = end + 1;
        }
        ASSERT_EQ(linePlaces_.size(), writtenLines_.size());
    }

    // A place of the file's channel accounts, `fraction` of the way through, moved off the channel
    // headers: a header's damage costs the channel's own settings, which is not what is shown here.
    std::size_t AccountPlace(double fraction) const
    {
        const std::size_t first = (valueStart_ + 64) * 4 / 3, last = (valueEnd_ - 64) * 4 / 3;
        return OffHeaders(first + static_cast<std::size_t>((last - first) * fraction));
    }
    std::size_t OffHeaders(std::size_t at) const
    {
        for (bool moved = true; moved;) {
            moved = false;
            for (const Header& header : headers_) {
                // Room for the places that follow this one.
                if (at + 2000 > header.begin * 4 / 3 && at < header.end * 4 / 3 + 96) {
                    at = header.end * 4 / 3 + 96;
                    moved = true;
                }
            }
        }
        return at;
    }

    // The file with a shift at each of `places` (characters of the undamaged file).
    std::string Shifted(std::vector<std::size_t> places, Shift shift) const
    {
        std::sort(places.begin(), places.end());
        std::string file = file_;
        for (std::size_t i = places.size(); i-- > 0;) {
            std::size_t kind = static_cast<std::size_t>(shift);
            if (shift == Shift::Mixed)
                kind = places[i] * 13 % 4;
            else if (shift == Shift::LostAndPutIn)
                kind = static_cast<std::size_t>(i % 3 == 2 ? Shift::PutIn : Shift::Lost);
            if (kind == static_cast<std::size_t>(Shift::Lost))
                file.erase(places[i], 1);
            else if (kind == static_cast<std::size_t>(Shift::PutIn))
                file.insert(places[i], 1, Base64Alphabet[(places[i] * 7) % 64]);
            else if (kind == static_cast<std::size_t>(Shift::Foreign))
                file[places[i]] = '\x01';
            else
                file = Changed(std::move(file), places[i]);
        }
        return file;
    }

    // Reads the file and checks that the node lines lost are the ones the shifts touch: the blocks
    // of each and two on either side; shifts less than six blocks apart touch what lies between.
    void CheckShifts(const std::string& name, std::vector<std::size_t> places, Shift shift)
    {
        std::sort(places.begin(), places.end());
        Check(name, Shifted(places, shift), {0, 0}, plain_, false, false);
        SCOPED_TRACE(name);
        std::vector<std::pair<std::size_t, std::size_t>> touched;
        for (std::size_t at : places) {
            const auto spoiled = SpoiledByCharacter(at, 2);
            if (!touched.empty() && spoiled.first <= touched.back().second + 6 * 16)
                touched.back().second = std::max(touched.back().second, spoiled.second);
            else
                touched.push_back(spoiled);
        }
        std::set<std::string> read;
        for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
            {
                std::lock_guard<std::mutex> lock(channel->mutex);
                for (const NodePtr& node : channel->nodes) read.insert(LineOf(*node));
                for (const auto& group : channel->groups)
                    if (group.first != channel->activeGroup)
                        for (const NodePtr& node : group.second) read.insert(LineOf(*node));
            }
            // Its nodes are handed to the engine one by one, 100 ms apart: stopped, it is no more.
            GetChannelManager().StopChannel(channel->id);
        }
        std::size_t lost = 0, lostUntouched = 0;
        for (const LinePlace& line : linePlaces_) {
            if (read.count(line.line) == 1) continue;
            ++lost;
            bool inTouched = false;
            for (const auto& span : touched) inTouched = inTouched || (line.begin < span.second && line.end > span.first);
            lostUntouched += inTouched ? 0 : 1;
        }
        EXPECT_EQ(lostUntouched, 0u) << lost << " of " << linePlaces_.size() << " node lines lost";
        EXPECT_LE(lost, 3 * places.size()) << "of " << linePlaces_.size() << " node lines";
        // The subscriptions lie after every shift: all three come back.
        EXPECT_EQ(lastSubscriptions_, 3u) << "subscriptions";
    }

    struct LinePlace {
        std::string line;
        std::size_t begin, end;  // its Base64 in the plain text
    };
    std::vector<LinePlace> linePlaces_;
};

// Two shifts 60 to 200 characters apart were not mended and every block after them was given up
// (two deletions 100 apart cost 1,681 of 2,400 node lines and every subscription); a fifth shift
// after four mended ones was not mended either.
TEST_F(SettingsShiftTest, ShiftsAtAnyDistanceCostOnlyTheLinesTheyTouch)
{
    const struct {
        const char* name;
        Shift shift;
    } kinds[] = {{"lost", Shift::Lost}, {"put in", Shift::PutIn}, {"foreign", Shift::Foreign}};
    const std::size_t gaps[] = {1, 2, 3, 5, 16, 48, 60, 75, 100, 130, 150, 200, 300, 1000, 20000, 200000};
    for (const auto& kind : kinds) {
        for (std::size_t gap : gaps) {
            const std::size_t first = AccountPlace(0.2);
            const std::size_t second = gap < 1000 ? first + gap : OffHeaders(first + gap);
            CheckShifts(std::string("two ") + kind.name + ", " + std::to_string(gap) + " apart", {first, second},
                        kind.shift);
        }
    }
    // Several in one file: far apart, close together, and clusters of both.
    const struct {
        const char* name;
        std::vector<double> fractions;
        std::size_t gap;  // each fraction gives a pair this far apart, when not 0
    } files[] = {
        {"five 20% apart", {0.05, 0.25, 0.45, 0.65, 0.85}, 0},
        {"ten 9% apart", {0.05, 0.14, 0.23, 0.32, 0.41, 0.5, 0.59, 0.68, 0.77, 0.86}, 0},
        {"five pairs 100 apart", {0.1, 0.3, 0.5, 0.7, 0.9}, 100},
        {"five pairs 70 apart", {0.12, 0.32, 0.52, 0.72, 0.92}, 70},
    };
    for (const auto& kind : kinds) {
        for (const auto& file : files) {
            std::vector<std::size_t> places;
            for (double fraction : file.fractions) {
                places.push_back(AccountPlace(fraction));
                if (file.gap != 0) places.push_back(places.back() + file.gap);
            }
            CheckShifts(std::string(file.name) + ", " + kind.name, places, kind.shift);
        }
    }
    // Ten in a row, each 150 characters after the one before.
    std::vector<std::size_t> row;
    for (int i = 0; i < 10; ++i) row.push_back(AccountPlace(0.6) + 150 * i);
    for (const auto& kind : kinds) CheckShifts(std::string("ten in a row 150 apart, ") + kind.name, row, kind.shift);
    // Clusters whose shifts add up to four characters or more before the text is in place again,
    // alone and two of them in one file.
    const struct {
        const char* name;
        int count;
        std::size_t gap;
    } clusters[] = {{"four 25 apart", 4, 25}, {"five 20 apart", 5, 20}, {"eight 12 apart", 8, 12},
                    {"four in a row", 4, 1}, {"six 40 apart", 6, 40}};
    for (const auto& kind : kinds) {
        for (const auto& cluster : clusters) {
            for (double second : {0.0, 0.7}) {
                std::vector<std::size_t> places;
                for (double at : {0.3, second}) {
                    if (at == 0.0) continue;
                    const std::size_t first = AccountPlace(at);
                    for (int i = 0; i < cluster.count; ++i) places.push_back(first + cluster.gap * i);
                }
                CheckShifts(std::string(cluster.name) + (second != 0.0 ? " twice, " : ", ") + kind.name, places,
                            kind.shift);
            }
        }
    }
    for (int count : {4, 8, 11}) {
        std::vector<std::size_t> places;
        for (int i = 0; i < count; ++i) places.push_back(AccountPlace(0.4) + 9 * i);
        CheckShifts(std::to_string(count) + " lost and put in, 9 apart", places, Shift::LostAndPutIn);
    }
    // Five damages of mixed kinds at random places, as a user's disk or editor makes them.
    std::mt19937 random(46);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int round = 0; round < 24; ++round) {
        std::vector<std::size_t> places;
        for (int i = 0; i < 5; ++i) places.push_back(AccountPlace(fraction(random)));
        // Some of them close behind another.
        if (round % 3 == 0) places[1] = places[0] + 40 + round * 7;
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        CheckShifts("five mixed, round " + std::to_string(round), places, Shift::Mixed);
    }
}

}  // namespace
