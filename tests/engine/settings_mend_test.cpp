// Runs of Base64 characters lost from the settings file or put into it, of any length, and the
// work the mending of a damaged file costs. A run moves every later cipher block by its length;
// only that length modulo 64 (three whole blocks) tells how to put the text back in place.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/strings.h"
#include "engine/subscription_item.h"
#include "settings/cipher_mend.h"
#include "settings/settings_file.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class SettingsMendTest : public SettingsFileFixture {
protected:
    static constexpr int kChannels = 4;
    static constexpr int kFirstPort = 3801;

    struct Place {
        std::string line;        // a node line, or a channel's name
        std::size_t begin, end;  // characters of the file its Base64 spans
    };

    // The program's file of 4 channels of 2 groups of `nodes` nodes and 3 subscriptions.
    void Write(int nodes)
    {
        for (int i = 0; i < 3; ++i) {
            auto item = std::make_shared<SubscriptionItem>();
            item->url = "https://sub" + std::to_string(i) + ".example/list?token=" + std::string(30, 'a' + i);
            SetSubscriptionName(*item, "sub " + std::to_string(i));
            item->enabled = 1;
            settings->subscriptions.push_back(item);
        }
        for (int c = 0; c < kChannels; ++c) {
            ChannelPtr channel = MakeChannel("127.0.0.1", kFirstPort + c);
            SetChannelName(*channel, "channel " + std::to_string(c));
            channel->activeGroup = "main";
            NodeList spare;
            for (int i = 0; i < nodes; ++i) {
                const std::string tag = std::to_string(c) + "." + std::to_string(i);
                channel->nodes.push_back(MakeNode("m" + tag, "10.1." + tag, 1000 + i));
                spare.push_back(MakeNode("s" + tag, "10.2." + tag, 2000 + i));
            }
            channel->groups["main"] = channel->nodes;
            channel->groups["spare"] = spare;
            GetChannelMap().Insert(channel);
        }
        ScratchFolder folder("mend_source");
        ASSERT_TRUE(WriteSettingsFile(*settings, folder.File("settings.txt")));
        file_ = ReadWholeFile(folder.File("settings.txt"));
        const std::string plain = Decipher(file_);
        ASSERT_FALSE(plain.empty());
        const std::string key = "\n#ChannelAccount\n";
        const std::size_t valueStart = plain.find(key) + key.size();
        const std::size_t valueEnd = plain.find('\n', valueStart);
        accountsBegin_ = valueStart * 4 / 3;
        accountsEnd_ = valueEnd * 4 / 3;
        const std::string accounts = Base64Decode(plain.substr(valueStart, valueEnd - valueStart));
        // Each piece between separators: a node line, or a piece of a channel's header.
        for (std::size_t at = 0; at < accounts.size();) {
            std::size_t end = accounts.find('\b', at);
            if (end == std::string::npos) end = accounts.size();
            const std::string piece = accounts.substr(at, end - at);
            const std::size_t begin = (valueStart + at / 3 * 4) * 4 / 3, stop = (valueStart + (end + 2) / 3 * 4) * 4 / 3;
            if (piece.find("#channel#") != std::string::npos)
                headers_.push_back({piece, begin, stop});
            else if (piece.size() > 16 && piece.find(',') == std::string::npos)
                lines_.push_back({Base64Decode(piece), begin, stop});
            at = end + 1;
        }
        ASSERT_EQ(headers_.size(), static_cast<std::size_t>(kChannels));
        ASSERT_EQ(lines_.size(), static_cast<std::size_t>(kChannels * 2 * nodes));
        GetChannelMap().Clear();
        settings = new AppSettings();
        InstallSettings(settings);
    }

    // A place `fraction` of the way through the channel accounts, with room for `length`
    // characters after it that lie in no channel's header.
    std::size_t AccountPlace(double fraction, std::size_t length) const
    {
        std::size_t at = accountsBegin_ + static_cast<std::size_t>((accountsEnd_ - accountsBegin_) * fraction);
        for (bool moved = true; moved;) {
            moved = false;
            for (const Place& header : headers_) {
                if (at + length + 200 > header.begin && at < header.end + 200) {
                    at = header.end + 200;
                    moved = true;
                }
            }
        }
        return at;
    }

    // A run of Base64 characters as a stray paste brings them.
    static std::string Run(std::size_t length, std::size_t seed)
    {
        std::string run;
        for (std::size_t i = 0; i < length; ++i) run += Base64Alphabet[(seed * 7 + i * 37 + i / 5) % 64];
        return run;
    }

    // Reads `file` and checks that what is lost lies in `spans` (characters of the undamaged
    // file): the node lines from 32 characters before each span to 64 after it, and one line on
    // either side of those; every channel and subscription is kept, and the box tells what the
    // program holds.
    void CheckRead(const std::string& name, const std::string& file, std::vector<std::pair<std::size_t, std::size_t>> spans)
    {
        SCOPED_TRACE(name);
        ScratchFolder folder("mend_case");
        AppSettings target;
        const std::string path = ReadAsSettingsFile(folder, file, target);
        ASSERT_EQ(notifier.texts.size(), 1u) << "a damaged file read without a word";
        std::set<std::string> read;
        std::size_t lines = 0;
        std::set<int> ports;
        for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
            std::lock_guard<std::mutex> lock(channel->mutex);
            if (GetChannelName(*channel) == "channel " + std::to_string(channel->port - kFirstPort)) ports.insert(channel->port);
            for (const NodePtr& node : channel->nodes) read.insert(LineOf(*node));
            for (const auto& group : channel->groups) {
                if (group.first == channel->activeGroup) continue;
                for (const NodePtr& node : group.second) read.insert(LineOf(*node));
            }
            lines += channel->nodes.size();
            for (const auto& group : channel->groups)
                if (group.first != channel->activeGroup) lines += group.second.size();
        }
        EXPECT_EQ(ports.size(), static_cast<std::size_t>(kChannels)) << "a channel lost";
        EXPECT_EQ(target.subscriptions.size(), 3u) << "subscriptions lost";
        unsigned long toldChannels = 0, toldLines = 0;
        ASSERT_TRUE(ToldFigures(notifier.texts[0], toldChannels, toldLines)) << notifier.texts[0];
        EXPECT_EQ(toldChannels, GetChannelMap().Snapshot().size());
        EXPECT_EQ(toldLines, lines);
        std::vector<bool> allowed(lines_.size(), false);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            for (const auto& span : spans) {
                if (lines_[i].begin < span.second + 64 && lines_[i].end + 32 > span.first) {
                    for (std::size_t j = i > 0 ? i - 1 : 0; j <= i + 1 && j < lines_.size(); ++j) allowed[j] = true;
                }
            }
        }
        std::size_t lost = 0, lostUntouched = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (read.count(lines_[i].line) == 1) continue;
            ++lost;
            lostUntouched += allowed[i] ? 0 : 1;
        }
        EXPECT_EQ(lostUntouched, 0u) << lost << " of " << lines_.size() << " node lines lost";
        for (const ChannelPtr& channel : GetChannelMap().Snapshot()) GetChannelManager().StopChannel(channel->id);
        DeleteFileA((path + ".unreadable").c_str());
    }

    std::string file_;
    std::size_t accountsBegin_ = 0, accountsEnd_ = 0;
    std::vector<Place> headers_;
    std::vector<Place> lines_;
};

// A run lost or put in was mended only when its length lay within 12 of a multiple of 64: a hole
// of 13 to 51 characters cost every node line after it, two channels and the subscriptions.
TEST_F(SettingsMendTest, ARunLostOrPutInOfAnyLengthCostsOnlyTheLinesItTouches)
{
    Write(40);
    const std::size_t lengths[] = {1, 12, 13, 31, 32, 33, 51, 52, 63, 64, 65, 77, 1000};
    for (double fraction : {0.3, 0.75}) {
        for (std::size_t length : lengths) {
            const std::size_t at = AccountPlace(fraction, length);
            std::string hole = file_;
            hole.erase(at, length);
            CheckRead("hole of " + std::to_string(length) + " at " + std::to_string(at), hole, {{at, at + length}});
            std::string putIn = file_;
            putIn.insert(at, Run(length, at));
            CheckRead("run of " + std::to_string(length) + " put in at " + std::to_string(at), putIn, {{at, at}});
        }
    }
}

// Thirteen characters lost within 100 to 300 characters, or twenty within 500, add up to more
// than 12 before the text is in place again: the file was given up from there.
TEST_F(SettingsMendTest, ManyLostCharactersCloseTogetherCostOnlyTheLinesBetweenThem)
{
    Write(40);
    const struct {
        int count;
        std::size_t within;
    } clusters[] = {{13, 100}, {13, 200}, {13, 300}, {20, 500}};
    for (const auto& cluster : clusters) {
        const std::size_t first = AccountPlace(0.4, cluster.within);
        std::string file = file_;
        for (int i = cluster.count; i-- > 0;) file.erase(first + cluster.within * i / (cluster.count - 1), 1);
        CheckRead(std::to_string(cluster.count) + " lost within " + std::to_string(cluster.within), file,
                  {{first, first + cluster.within}});
    }
}

// The work of a damaged file's read, counted in cipher blocks: the read's own is a few times the
// file's blocks, and the tries together stay within the budget, however many places want a
// mend. A stretch of noise that ends by itself (left as it is) is counted too.
TEST_F(SettingsMendTest, TheWorkOfAMendedReadIsBoundedByTheFileAndABudget)
{
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    // Blocks of control bytes between blocks of letters, as heavy damage leaves a text: every
    // stretch of the former looks like the noise of a shift, and none is one.
    std::string alternating;
    for (int stretch = 0; alternating.size() < 160000; ++stretch) {
        for (int i = 0; i < 7 * 16; ++i) alternating += static_cast<char>(1 + (i + stretch) % 30);
        for (int i = 0; i < 5 * 16; ++i) alternating += static_cast<char>('a' + (i + stretch) % 26);
    }
    // A lost character every 30 blocks: more mends than the budget pays for.
    std::string letters;
    while (letters.size() < 1200000) letters += "abcdefghijklmnopqrstuvwxyz0123456789 ";
    std::string shifted = Encipher(letters);
    for (std::size_t at = shifted.size() - 700; at > 740; at -= 640) shifted.erase(at, 1);

    const struct {
        const char* name;
        std::string cipherText;
        std::string plain;  // what the read gives; empty: not checked
        bool pastBudget;
    } cases[] = {
        {"alternating noise", Encipher(alternating), alternating, false},
        {"a lost character every 30 blocks", shifted, std::string(), true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::string plain;
        bool damaged = false;
        std::vector<DamagedSpan> spoiled;
        CipherMendWork work;
        ASSERT_TRUE(DecipherDamaged(entry.cipherText, phrases, plain, damaged, spoiled, &work));
        if (!entry.plain.empty()) {
            EXPECT_TRUE(plain == entry.plain);
        }
        EXPECT_EQ(work.pastBudget, entry.pastBudget) << work.mends << " mends";
        EXPECT_GT(work.tries, 0u);
        // Each block once, again from each place mended, and a few ahead where noise is sought.
        EXPECT_LE(work.readBlocks, 4 * work.fileBlocks) << work.fileBlocks << " blocks in the file";
        // Past the budget by one try at most.
        EXPECT_LE(work.triedBlocks, MendBudgetBlocks + 8 * 1024) << work.tries << " tries";
    }
}

// Characters lost or put in within the subscription and export-template records: a shift near
// the start of a value reset all five templates or lost all three subscriptions, though it
// touched one of them.
TEST_F(SettingsMendTest, AShiftInTheSubscriptionOrTemplateRecordCostsOnlyTheItemsItTouches)
{
    // A file without channels: each read is quick.
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_shared<SubscriptionItem>();
        item->url = "https://sub" + std::to_string(i) + ".example/list?token=" + std::string(40, 'a' + i);
        SetSubscriptionName(*item, "sub " + std::to_string(i));
        item->enabled = 1;
        settings->subscriptions.push_back(item);
    }
    for (std::size_t i = 0; i < settings->exportTemplates.size(); ++i) {
        ExportTemplate& entry = settings->exportTemplates[i];
        entry.selected = i % 2;
        std::snprintf(entry.text, sizeof(entry.text), "%s %zu: {name},{server}:{port};{link}", entry.name.c_str(), i);
    }
    const std::vector<ExportTemplate> written = settings->exportTemplates;
    const std::vector<ExportTemplate> byDefault = AppSettings().exportTemplates;
    const std::string writtenLines = FormatSubscriptionLines(settings->subscriptions);
    ScratchFolder source("record_source");
    ASSERT_TRUE(WriteSettingsFile(*settings, source.File("settings.txt")));
    const std::string file = ReadWholeFile(source.File("settings.txt"));
    const std::string plain = Decipher(file);

    // The characters of the file that each item of the record `key` spans (a line, a template's
    // piece; the first piece opens the template text), and where the record's key line ends.
    struct Record {
        std::vector<std::pair<std::size_t, std::size_t>> items;
        std::size_t keyEnd;
    };
    auto recordOf = [&](const std::string& key, char end, std::size_t skip) {
        Record record;
        const std::size_t valueAt = plain.find("\n#" + key + "\n") + key.size() + 3;
        record.keyEnd = valueAt * 4 / 3;
        const std::string decoded = Base64Decode(plain.substr(valueAt, plain.find('\n', valueAt) - valueAt));
        for (std::size_t i = 0, start = 0; i < decoded.size(); ++i) {
            if (decoded[i] != end) continue;
            if (skip > 0) --skip;
            else record.items.emplace_back((valueAt + start / 3 * 4) * 4 / 3, (valueAt + (i + 3) / 3 * 4) * 4 / 3);
            start = i + 1;
        }
        return record;
    };
    const Record lines = recordOf("subitem", '\n', 0);
    const Record pieces = recordOf("Exportmodel", ';', 1);
    ASSERT_EQ(lines.items.size(), 3u);
    ASSERT_EQ(pieces.items.size(), written.size());
    for (const Record* record : {&pieces, &lines}) {
        // From past the key line's own cipher block to the record's end.
        const std::size_t first = ((record->keyEnd * 3 / 4 / 16 + 1) * 16 * 8 + 5) / 6;
        const std::size_t last = std::min(file.size() - 4, record->items.back().second);
        for (std::size_t at = first; at < last; at += 11) {
            for (bool lost : {true, false}) {
                const std::string name = std::string(lost ? "lost" : "put in") + " at " + std::to_string(at);
                SCOPED_TRACE(name);
                std::string damaged = file;
                if (lost) damaged.erase(at, 1);
                else damaged.insert(at, 1, Base64Alphabet[at % 64]);
                // An item the damage lies in, or one beside such an item.
                auto touched = [&](const Record& record, std::size_t i) {
                    for (std::size_t j = i > 0 ? i - 1 : 0; j <= i + 1 && j < record.items.size(); ++j)
                        if (record.items[j].first < at + 64 && at < record.items[j].second + 32) return true;
                    return false;
                };
                ScratchFolder folder("record_case");
                AppSettings target;
                ReadAsSettingsFile(folder, damaged, target);
                std::vector<std::string> readLines, wanted;
                SplitString(FormatSubscriptionLines(target.subscriptions), readLines, '\n');
                SplitString(writtenLines, wanted, '\n');
                for (std::size_t i = 0; i < lines.items.size(); ++i)
                    EXPECT_TRUE(touched(lines, i) ||
                                std::find(readLines.begin(), readLines.end(), wanted[i]) != readLines.end())
                        << "subscription " << i << " lost, which the damage did not touch";
                for (std::size_t i = 0; i < pieces.items.size(); ++i) {
                    const ExportTemplate& got = target.exportTemplates[i];
                    const bool asWritten = got.name == written[i].name && got.selected == written[i].selected &&
                                           std::string(got.text) == written[i].text;
                    const bool asDefault = got.name == byDefault[i].name && got.selected == byDefault[i].selected &&
                                           std::string(got.text) == byDefault[i].text;
                    EXPECT_TRUE(asWritten || (asDefault && touched(pieces, i)))
                        << "export template " << i << (asDefault ? " lost, which the damage did not touch" : " is noise");
                }
                DeleteFileA(folder.File("settings.txt.unreadable").c_str());
            }
        }
    }
}

}  // namespace
