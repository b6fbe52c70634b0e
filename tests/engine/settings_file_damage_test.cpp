// A settings file damaged anywhere, as the program's own writer made it: one Base64 character
// changed at every 8th place of the option records, of the lines around the channel account's
// key and of the subscription record; cut off at several places, enciphered and plain; a text
// value of two lines; a CR or LF among the Base64. For each: every channel whose header was not
// touched comes back, no value changes unless the user is told, the file as it was is copied
// aside before any save, and the box tells what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/strings.h"
#include "engine/subscription_item.h"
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
            if (record.first == "ChannelAccount" || record.first == "subitem") continue;
            const std::string* written = ValueOf(wanted, record.first);
            const std::string* fallback = ValueOf(defaults_, record.first);
            const bool known = (written != nullptr && *written == record.second) ||
                               (fallback != nullptr && *fallback == record.second);
            EXPECT_TRUE(known) << record.first << " came back as a value never written";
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
    std::size_t exportKeyAt_ = 0, accountKeyAt_ = 0, valueStart_ = 0, valueEnd_ = 0, subitemKeyAt_ = 0;
};

// One Base64 character changed next to the channel account's key line lost every channel (the
// key line read "#Channel\x15ccount", or lost its line feed, and the account was dropped as an
// unknown record); in the option records and the subscription record it was applied silently
// (noise for a text, every subscription after it gone).
TEST_F(SettingsDamageTest, AChangedCharacterAnywhereIsNoticedAndCostsOnlyWhatItTouches)
{
    struct Sweep {
        const char* name;
        std::size_t begin, end;  // characters of the file
    };
    const Sweep sweeps[] = {
        {"option records", 0, exportKeyAt_ * 4 / 3},
        {"around the channel account's key", (exportKeyAt_ + 1) * 4 / 3, (valueStart_ + 64) * 4 / 3},
        {"subscription record", subitemKeyAt_ * 4 / 3, file_.size()},
    };
    for (const Sweep& sweep : sweeps) {
        for (std::size_t at = sweep.begin; at < sweep.end; at += 8)
            Check(std::string(sweep.name) + ", character " + std::to_string(at), Changed(file_, at),
                  SpoiledByCharacter(at), plain_, false, at % 64 == 0);
    }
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
        while (accounts_[group * 3 + 2] == '\b' || accounts_[group * 3 + 2] == ',') ++group;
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
