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
    while (letters.size() < 400000) letters += "abcdefghijklmnopqrstuvwxyz0123456789 ";
    std::string shifted = Encipher(letters);
    for (std::size_t at = shifted.size() - 700; at > 100; at -= 640) shifted.erase(at, 1);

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
        if (!entry.plain.empty()) EXPECT_TRUE(plain == entry.plain);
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
        const std::size_t first = (record->keyEnd * 3 / 4 / 16 + 1) * 16 * 4 / 3;
        const std::size_t last = std::min(file.size() - 4, record->items.back().second);
        for (std::size_t at = first; at < last; at += 3) {
            for (bool lost : {true, false}) {
                const std::string name = std::string(lost ? "lost" : "put in") + " at " + std::to_string(at);
                SCOPED_TRACE(name);
                std::string damaged = file;
                if (lost) damaged.erase(at, 1);
                else damaged.insert(at, 1, Base64Alphabet[at % 64]);
                auto touched = [&](std::pair<std::size_t, std::size_t> item) {
                    return item.first < at + 64 && at < item.second + 32;
                };
                ScratchFolder folder("record_case");
                AppSettings target;
                ReadAsSettingsFile(folder, damaged, target);
                std::vector<std::string> readLines, wanted;
                SplitString(FormatSubscriptionLines(target.subscriptions), readLines, '\n');
                SplitString(writtenLines, wanted, '\n');
                for (std::size_t i = 0; i < lines.items.size(); ++i)
                    EXPECT_TRUE(touched(lines.items[i]) ||
                                std::find(readLines.begin(), readLines.end(), wanted[i]) != readLines.end())
                        << "subscription " << i << " lost, which the damage did not touch";
                for (std::size_t i = 0; i < pieces.items.size(); ++i) {
                    const ExportTemplate& got = target.exportTemplates[i];
                    const bool asWritten = got.name == written[i].name && got.selected == written[i].selected &&
                                           std::string(got.text) == written[i].text;
                    const bool asDefault = got.name == byDefault[i].name && got.selected == byDefault[i].selected &&
                                           std::string(got.text) == byDefault[i].text;
                    EXPECT_TRUE(asWritten || (asDefault && touched(pieces.items[i])))
                        << "export template " << i << (asDefault ? " lost, which the damage did not touch" : " is noise");
                }
                DeleteFileA(folder.File("settings.txt.unreadable").c_str());
            }
        }
    }
}

}  // namespace
#include "common/aes_cbc.h"
namespace oldmend {
// A deciphered block of a settings text: no control character but line ends and tabs, and no
// byte that UTF-8 never holds. A block deciphered from misplaced cipher text is noise, which
// fails this nineteen times in twenty.
bool PlausibleBlock(const char* block, std::size_t length = 16)
{
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(block[i]);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F || c == 0xC0 || c == 0xC1 || c >= 0xF5)
            return false;
    }
    return true;
}

void SextetsToBytes(const unsigned char* values, std::size_t count, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(count / 4 * 3 + 3);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const unsigned group = (values[i] << 18) | (values[i + 1] << 12) | (values[i + 2] << 6) | values[i + 3];
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>(group >> 8);
        bytes += static_cast<char>(group);
    }
    const std::size_t rest = count - i;
    if (rest >= 2) {
        unsigned group = (values[i] << 18) | (values[i + 1] << 12);
        if (rest == 3)
            group |= values[i + 2] << 6;
        bytes += static_cast<char>(group >> 16);
        if (rest == 3)
            bytes += static_cast<char>(group >> 8);
    }
}

// Deciphers the whole blocks of `data` after its first one, which serves as their chain.
bool DecipherAfterChain(const char* data, std::size_t length, const CipherPassPhrases& phrases, std::string& plain)
{
    plain.clear();
    length = length / 16 * 16;
    AesCbcCipher cipher;
    if (length < 32 || !cipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher))
        return false;
    const char flush[16] = {};
    if (!cipher.Update(data, length, plain) || !cipher.Update(flush, sizeof(flush), plain))
        return false;
    plain.erase(0, 16);
    return true;
}

// Blocks judged together: the noise a shift makes is told from a damaged block or two by them.
constexpr std::size_t JudgedBlocks = 8;
// Blocks a try deciphers after the latest place it can mend: room for the text a second shift
// close behind leaves between the two, and for the text after both.
constexpr std::size_t TriedBlocks = 24;
// Blocks of text a mend needs after its place unless two of them are all printable ASCII, which
// most of the text is: noise passes for text once in twenty blocks, for ASCII once in millions.
constexpr std::size_t MendRunBlocks = 5;
// Mends of one file at most: each deciphers a few hundred tries, and a file that needed more was
// not written by this program.
constexpr std::size_t MaxMends = 4096;
// Characters a try puts in or takes out at one place at most: shifts close together, too close
// for text between them to tell each apart, are mended as one by their sum.
constexpr int MaxShiftCount = 12;

bool AsciiBlock(const char* block)
{
    for (int i = 0; i < 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(block[i]);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F)
            return false;
    }
    return true;
}

// The noise of a shift begins at block `b` of `count`: it fails, and nearly all of the blocks
// after it fail too, or all of the few that are left.
bool NoiseAt(const std::vector<char>& plausible, std::size_t b, std::size_t count)
{
    if (plausible[b])
        return false;
    std::size_t seen = 0, failing = 0;
    for (; seen < JudgedBlocks && b + seen < count; ++seen)
        failing += plausible[b + seen] ? 0 : 1;
    return (seen == JudgedBlocks && failing + 2 >= JudgedBlocks) || (seen < JudgedBlocks && seen >= 2 && failing == seen);
}

std::size_t BlockCount(const std::vector<unsigned char>& values)
{
    const std::size_t rest = values.size() % 4;
    return (values.size() / 4 * 3 + (rest >= 2 ? rest - 1 : 0)) / 16;
}

// Deciphers the whole blocks of `bytes`, the first of which is block `first` of the text: the
// first block of the text with the cipher's own chain, any other after the block before it,
// which `bytes` then begins with.
bool DecipherBlocks(const char* bytes, std::size_t length, std::size_t first, const CipherPassPhrases& phrases,
                    std::string& plain)
{
    if (first > 0)
        return DecipherAfterChain(bytes, length, phrases, plain);
    plain.clear();
    length = length / 16 * 16;
    AesCbcCipher cipher;
    const char flush[16] = {};
    return length > 0 && cipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher) &&
           cipher.Update(bytes, length, plain) && cipher.Update(flush, sizeof(flush), plain);
}

// The first block at or after `from` where the noise of a shift begins; BlockCount when there
// is none. Deciphers a piece at a time, so that no copy of the file is made.
std::size_t FindNoise(const std::vector<unsigned char>& values, std::size_t from, const CipherPassPhrases& phrases)
{
    constexpr std::size_t StepBlocks = 1u << 14;
    const std::size_t blocks = BlockCount(values);
    std::string bytes;
    std::string plain;
    std::vector<char> plausible;
    for (std::size_t start = from; start < blocks; start += StepBlocks) {
        // From the group that holds the chain block's first byte.
        const std::size_t chainByte = (start > 0 ? start - 1 : 0) * 16;
        const std::size_t sextet = chainByte / 3 * 4;
        const std::size_t endByte = std::min(blocks, start + StepBlocks + JudgedBlocks) * 16;
        const std::size_t endSextet = std::min(values.size(), (endByte + 2) / 3 * 4);
        SextetsToBytes(values.data() + sextet, endSextet - sextet, bytes);
        const std::size_t skip = chainByte - sextet / 4 * 3;
        if (skip >= bytes.size() || !DecipherBlocks(bytes.data() + skip, bytes.size() - skip, start, phrases, plain))
            return blocks;
        const std::size_t got = plain.size() / 16;
        plausible.resize(got);
        for (std::size_t k = 0; k < got; ++k)
            plausible[k] = PlausibleBlock(plain.data() + k * 16) ? 1 : 0;
        for (std::size_t k = 0; k < got && k < StepBlocks; ++k)
            if (NoiseAt(plausible, k, got))
                return start + k;
    }
    return blocks;
}

// A character lost from the Base64 text, or one too many, puts every later cipher block out of
// place, and all of them decipher to noise from `noise` on. Each try puts characters in or takes
// them out at one place a block or two before it, or leaves all as it is (a damaged stretch that
// ends by itself). A try is judged by the first run of blocks after its place that reads as text
// up to where noise begins again: a second shift may lie close behind the first, and starts its
// own noise there, which the next mend takes on. The try whose run begins soonest wins, and among
// those the one with the most text around, which puts the mend where the damage is. Nothing
// before block `floor` is changed. On success, `resume` is the block from which on the text is
// in place up to the next damage.
bool MendNoise(std::vector<unsigned char>& values, std::size_t noise, std::size_t floor, const CipherPassPhrases& phrases,
               std::vector<std::size_t>& mended, std::size_t& resume)
{
    const std::size_t firstBlock = std::max(noise > 2 ? noise - 2 : 0, floor);
    const std::size_t firstSextet = firstBlock * 16 * 4 / 3;
    const std::size_t lastSextet = std::min(values.size(), (noise + 1) * 16 * 4 / 3 + 1);
    const std::size_t aroundEnd = noise + 3 + JudgedBlocks;
    const std::size_t windowStart = (firstSextet >= 48 ? firstSextet - 48 : 0) / 4 * 4;
    const std::size_t windowEnd = std::min(values.size(), (noise + 3 + TriedBlocks) * 16 * 4 / 3 + 8);
    const std::size_t windowByte = windowStart / 4 * 3;
    if (firstSextet > lastSextet || (firstBlock > 0 && (firstBlock - 1) * 16 < windowByte))
        return false;
    const std::size_t chainOffset = firstBlock > 0 ? (firstBlock - 1) * 16 - windowByte : 0;
    const signed char* alphabet = Base64ValueTable();
    bool found = false;
    std::size_t bestRun = 0;
    int bestAround = 0;
    std::size_t bestAt = 0;
    int bestCount = 0;
    std::vector<unsigned char> local;
    std::string localBytes;
    std::string localPlain;
    std::vector<char> plausible;
    std::vector<char> ascii;
    auto judge = [&](std::size_t at, int count) {
        local.assign(values.begin() + windowStart, values.begin() + (count == 0 ? windowEnd : at));
        if (count != 0) {
            if (count > 0)
                local.insert(local.end(), static_cast<std::size_t>(count), 0);
            local.insert(local.end(), values.begin() + at + (count < 0 ? -count : 0), values.begin() + windowEnd);
        }
        SextetsToBytes(local.data(), local.size(), localBytes);
        if (chainOffset >= localBytes.size() ||
            !DecipherBlocks(localBytes.data() + chainOffset, localBytes.size() - chainOffset, firstBlock, phrases,
                            localPlain))
            return;
        const std::size_t n = localPlain.size() / 16;
        plausible.resize(n);
        ascii.resize(n);
        int around = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char* block = localPlain.data() + k * 16;
            plausible[k] = PlausibleBlock(block) ? 1 : 0;
            ascii[k] = plausible[k] && AsciiBlock(block) ? 1 : 0;
            // Among tries alike, the one whose blocks hold the most Base64 characters, which
            // nearly all the text is: a block of noise now and then passes for text, seldom for
            // that.
            if (plausible[k] && firstBlock + k < aroundEnd) {
                around += 100;
                for (int i = 0; i < 16; ++i)
                    around += alphabet[static_cast<unsigned char>(block[i])] >= 0 ? 1 : 0;
            }
        }
        const std::size_t place = count == 0 ? noise : std::max(at * 6 / 8 / 16, firstBlock);
        for (std::size_t k = place - firstBlock; k < n;) {
            if (!plausible[k]) {
                ++k;
                continue;
            }
            std::size_t score = 0, strong = 0, j = k;
            for (; j < n && !NoiseAt(plausible, j, n); ++j) {
                score += plausible[j] ? 1 : 0;
                strong += ascii[j] ? 1 : 0;
            }
            // Where the window ends with the file, a shift in its last blocks leaves few to judge.
            const bool fileEnd = j == n && windowEnd == values.size();
            if (strong >= 2 || score >= MendRunBlocks || (fileEnd && score >= 2)) {
                const std::size_t run = firstBlock + k;
                if (!found || run < bestRun || (run == bestRun && around > bestAround)) {
                    found = true;
                    bestRun = run;
                    bestAround = around;
                    bestAt = at;
                    bestCount = count;
                }
                return;
            }
            k = j + 1;
        }
    };
    judge(noise, 0);
    for (std::size_t at = firstSextet; at <= lastSextet; ++at) {
        for (int size = 1; size <= MaxShiftCount; ++size) {
            for (int count : {size, -size}) {
                if (count < 0 && at + static_cast<std::size_t>(-count) > windowEnd)
                    continue;
                judge(at, count);
            }
        }
    }
    if (!found)
        return false;
    resume = bestRun;
    if (bestCount == 0)
        return true;
    mended.push_back(bestAt * 6 / 8 / 16);
    resume = std::max(resume, mended.back() + 1);
    if (bestCount > 0)
        values.insert(values.begin() + bestAt, static_cast<std::size_t>(bestCount), 0);
    else
        values.erase(values.begin() + bestAt, values.begin() + bestAt + (-bestCount));
    return true;
}

// Deciphers a file that did not decipher as a whole: the Base64 characters are taken with any
// others among them left out, characters lost or added are found by the noise they make, and
// every whole cipher block is deciphered, the padding removed only where it is whole.
// `damaged` tells whether anything was out of place; `spoiled` are the spans of the plain text
// that deciphered to noise, each with the blocks on either side (a damaged block also flips
// bits in the next one, and a block of noise passes for text now and then). False when not one
// block could be deciphered.
bool DecipherDamaged(const std::string& text, const CipherPassPhrases& phrases, std::string& plain, bool& damaged,
                     std::vector<DamagedSpan>& spoiled)
{
    spoiled.clear();
    plain.clear();
    const signed char* table = Base64ValueTable();
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '=')
        --end;
    std::vector<unsigned char> values;
    values.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value >= 0)
            values.push_back(static_cast<unsigned char>(value));
    }
    // Foreign characters left out cost nothing when all the rest is in place.
    const std::size_t padding = text.size() - end;
    damaged = padding > 2 || (values.size() + padding) % 4 != 0;
    // Mends go on after the last one while they succeed, each from where the text is in place:
    // the file is deciphered once for them, and a few blocks more for each.
    std::vector<std::size_t> mended;  // the block of each mend
    for (std::size_t from = 0; mended.size() < MaxMends;) {
        const std::size_t noise = FindNoise(values, from, phrases);
        std::size_t resume = 0;
        if (noise >= BlockCount(values) || !MendNoise(values, noise, from, phrases, mended, resume))
            break;
        damaged = true;
        from = std::max(resume, from + 1);
    }
    std::string bytes;
    SextetsToBytes(values.data(), values.size(), bytes);
    if (bytes.size() % 16 != 0)
        damaged = true;
    bytes.resize(bytes.size() / 16 * 16);
    values = std::vector<unsigned char>();
    AesCbcCipher cipher;
    if (bytes.empty() || !cipher.Open(phrases.ivPhrase, phrases.keyPhrase, AesCbcCipher::Direction::Decipher))
        return false;
    // Deciphering holds the last block back for its padding: a block more brings it out.
    const char flush[16] = {};
    plain.reserve(bytes.size());
    if (!cipher.Update(bytes.data(), bytes.size(), plain) || !cipher.Update(flush, sizeof(flush), plain)) {
        plain.clear();
        return false;
    }
    std::string().swap(bytes);
    const unsigned char pad = plain.empty() ? 0 : static_cast<unsigned char>(plain.back());
    bool padded = pad >= 1 && pad <= 16 && pad <= plain.size();
    for (std::size_t i = 0; padded && i < pad; ++i)
        padded = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
    if (padded)
        plain.resize(plain.size() - pad);
    else
        damaged = true;
    // A damaged block, and the next one, whose bits it flips; the blocks of noise after it are
    // that next one, or blocks of their own. A mend spoils the block it is in even where that
    // block passes for text.
    for (std::size_t b = 0; b * 16 < plain.size(); ++b) {
        const bool atMend = std::find(mended.begin(), mended.end(), b) != mended.end();
        if (!atMend && PlausibleBlock(plain.data() + b * 16, std::min<std::size_t>(16, plain.size() - b * 16)))
            continue;
        if (!spoiled.empty() && b * 16 <= spoiled.back().end)
            spoiled.back().end = std::max(spoiled.back().end, (b + 1) * 16);
        else
            spoiled.push_back({b * 16, (b + 2) * 16});
    }
    // Without its padding the text was cut off (or its last block spoiled): the line it ends in
    // is not whole.
    if (!padded && !plain.empty()) {
        if (!spoiled.empty() && spoiled.back().end >= plain.size() - 1)
            spoiled.back().end = std::max(spoiled.back().end, plain.size());
        else
            spoiled.push_back({plain.size() - 1, plain.size()});
    }
    if (!spoiled.empty())
        damaged = true;
    if (plain.find('\0') != std::string::npos)
        damaged = true;
    return true;
}

}
namespace {
TEST_F(SettingsMendTest, DebugChanged)
{
    Write(20);
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    const std::string reference = Decipher(file_);
    for (std::size_t h = 0; h < headers_.size(); ++h) {
        for (std::size_t at = headers_[h].begin - 30; at < headers_[h].end; at += 5) {
            std::string f = file_;
            const std::string alphabet = Base64Alphabet;
            f[at] = alphabet[(alphabet.find(f[at]) + 29) % 64];
            std::string plain; bool damaged = false; std::vector<DamagedSpan> spoiled; CipherMendWork work;
            ASSERT_TRUE(DecipherDamaged(f, phrases, plain, damaged, spoiled, &work));
            std::size_t diff = 0, first = std::string::npos;
            for (std::size_t i = 0; i < plain.size() && i < reference.size(); ++i) if (plain[i] != reference[i]) { ++diff; if (first == std::string::npos) first = i; }
            std::string op; bool od=false; std::vector<DamagedSpan> os;
            oldmend::DecipherDamaged(f, phrases, op, od, os);
            bool same = op == plain && od == damaged && os.size() == spoiled.size();
            for (std::size_t i = 0; same && i < os.size(); ++i) same = os[i].begin == spoiled[i].begin && os[i].end == spoiled[i].end;
            if (!same) printf("DIFF at %zu: old size %zu damaged %d spans %zu [%zu,%zu) new size %zu damaged %d spans %zu [%zu,%zu)\n", at, op.size(), od, os.size(), os.empty()?0:os[0].begin, os.empty()?0:os[0].end, plain.size(), damaged, spoiled.size(), spoiled.empty()?0:spoiled[0].begin, spoiled.empty()?0:spoiled[0].end);
            if (work.mends > 0 || plain.size() != reference.size() || diff > 32)
                printf("at %zu: mends %zu tries %zu size %zu/%zu diff %zu first %zu spans %zu\n", at, work.mends, work.tries, plain.size(), reference.size(), diff, first, spoiled.size());
        }
    }
}
}  // namespace
