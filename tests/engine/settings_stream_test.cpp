// The settings file read and written piece by piece: what arrives in any pieces reads the same,
// large files keep every node in order, and files the piece reader does not take are read by
// the general rules.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "common/work_pool.h"
#include "engine/node_arena.h"
#include "settings/channel_account_reader.h"
#include "settings/settings_file.h"
#include "settings/settings_pipeline.h"
#include "tests/engine/channel_test_support.h"
#include "tests/support/test_paths.h"

namespace {

class SettingsStreamTest : public ChannelWorld {
protected:
    void ReadAndSettle(AppSettings& target, const std::string& path)
    {
        ReadSettingsFile(target, path);
        ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    }

    static std::string Summary(const std::vector<StoredChannel>& channels)
    {
        std::string text;
        for (const StoredChannel& stored : channels) {
            const Channel& channel = *stored.channel;
            text += GetChannelName(*stored.channel) + " port " + std::to_string(channel.port.load()) + " active " +
                    channel.activeGroup + " subs " + std::to_string(channel.subscriptions.size()) + ";";
            for (const auto& group : stored.groups) {
                text += " [" + group.first + "]";
                for (const NodePtr& node : group.second)
                    text += " " + node->name;
            }
            text += "\n";
        }
        return text;
    }
};

TEST_F(SettingsStreamTest, ChannelAccountsInAnyPiecesReadTheSame)
{
    ChannelPtr first = MakeChannel("127.0.0.1", 3401);
    first->activeGroup = "main";
    first->nodes = {MakeNode("a1", "1.1.1.1", 1), MakeNode("a2", "1.1.1.2", 2), MakeNode("a3", "1.1.1.3", 3)};
    first->groups["main"] = first->nodes;
    first->groups["spare"] = {MakeNode("s1", "2.2.2.1", 1), MakeNode("s2", "2.2.2.2", 2)};
    first->groups["#channel#"] = {MakeNode("odd", "3.3.3.3", 3)};
    ParseSubscriptionLines("1;chan;https://sub.example/c;5;z\n", first->subscriptions);
    GetChannelMap().Insert(first);
    ChannelPtr second = MakeChannel("127.0.0.1", 3402);
    second->nodes = {MakeNode("b1", "4.4.4.4", 4)};
    GetChannelMap().Insert(second);
    std::string text = "stray,pieces," + BuildChannelAccounts();
    GetChannelMap().Clear();
    // A line too short to be a node, lines before any group, a marker with no name after it,
    // and a record cut short by the end of the text.
    text += ",#channel#,127.0.0.1:3403,1,1,127.0.0.1,3403,0,0,-1,1,1,0,g,,\bQUJD\b**groupname**\bg\bQUJD\b" +
            Base64Encode(LineOf(*MakeNode("c1", "5.5.5.5", 5))) + "\b**groupname**";
    text += ",#channel#,127.0.0.1:3404,1,1,127.0.0.1,3404";

    const std::string expected =
        "127.0.0.1:3401 port 3401 active main subs 1; [main] a1 a2 a3 [#channel#] odd [spare] s1 s2\n"
        "127.0.0.1:3402 port 3402 active  subs 0; [] b1\n"
        "127.0.0.1:3403 port 3403 active g subs 0; [g] c1\n";
    {
        ChannelAccountReader whole(nullptr);
        whole.Feed(text.data(), text.size());
        ASSERT_EQ(Summary(whole.Finish()), expected);
    }
    WorkPool pool(1);
    for (std::size_t piece : {1u, 2u, 3u, 7u, 13u, 100u}) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE("piece " + std::to_string(piece) + (threaded ? ", on the pool" : ""));
            // With the pool, the nodes take their memory from an arena, as the file reader does.
            NodeArena arena(threaded ? 4 : 0);
            ChannelAccountReader reader(threaded ? &pool : nullptr, threaded ? &arena : nullptr);
            for (std::size_t at = 0; at < text.size(); at += piece)
                reader.Feed(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(Summary(reader.Finish()), expected);
        }
    }
}

// Groups of many node lines are read in several batches on another thread; the order of the
// nodes must survive that, and the file must give back the text it was written from. (The
// large groups are not the active one, whose nodes a start hands to the engine; the active one
// has two nodes, since a start selects the only node of a one-node list.)
TEST_F(SettingsStreamTest, LargeFileKeepsEveryNodeInOrder)
{
    ChannelPtr big = MakeChannel("127.0.0.1", 3411);
    big->activeGroup = "main";
    big->nodes = {MakeNode("first", "10.9.9.9", 99), MakeNode("second", "10.9.9.8", 98)};
    big->groups["main"] = big->nodes;
    for (int i = 0; i < 1300; ++i)
        big->groups["large"].push_back(
            MakeNode("m" + std::to_string(i), "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1000 + i));
    for (int i = 0; i < 700; ++i)
        big->groups["backup"].push_back(MakeNode("b" + std::to_string(i), "10.1.0.1", 2000 + i));
    GetChannelMap().Insert(big);
    GetChannelMap().Insert(MakeChannel("127.0.0.1", 3412));

    ScratchFolder folder("stream_large");
    const std::string path = folder.File("settings.txt");
    const std::string written = BuildSettingsText(*settings);
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    GetChannelMap().Clear();
    AppSettings readBack;
    ReadAndSettle(readBack, path);
    EXPECT_EQ(BuildSettingsText(readBack), written);
    ChannelPtr again = FindChannelByKey("127.0.0.1:3411");
    ASSERT_TRUE(again);
    std::lock_guard<std::mutex> lock(again->mutex);
    ASSERT_EQ(again->groups["large"].size(), 1300u);
    ASSERT_EQ(again->groups["backup"].size(), 700u);
    for (int i = 0; i < 1300; i += 97)
        EXPECT_EQ(again->groups["large"][i]->name, "m" + std::to_string(i));
    EXPECT_EQ(again->groups["backup"][699]->name, "b699");
}

TEST_F(SettingsStreamTest, FilesThePieceReaderDoesNotTakeFollowTheGeneralRules)
{
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    auto encipher = [&phrases](const std::string& plain) {
        std::string out;
        AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, plain, out);
        return out;
    };
    AppSettings source;
    source.FontSize = 27;
    GetChannelMap().Clear();
    const std::string good = encipher(BuildSettingsText(source));
    struct Case {
        const char* name;
        std::string file;
        bool readable;
        int fontSize;
    };
    // A text cut short is damaged: what it holds is read, the user told and the file copied.
    const Case cases[] = {
        {"line break after the text", good + "\n", true, 27},
        {"cut short", good.substr(0, good.size() - 4), false, 27},
        {"not a settings text", encipher("hello"), false, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("stream_general");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteWholeFile(path, c.file));
        GetChannelMap().Clear();
        AppSettings target;
        target.FontSize = 11;
        notifier.texts.clear();
        ReadAndSettle(target, path);
        EXPECT_EQ(target.FontSize, c.fontSize);
        EXPECT_EQ(notifier.texts.empty(), c.readable);
        EXPECT_EQ(ReadWholeFile(path + ".unreadable"), c.readable ? "" : c.file);
    }
}

// The piece reader takes what this program writes with the white space that editors, sync
// tools and text-mode transfers add after it, also when that runs past a read step; anything
// after that white space is not its form.
TEST_F(SettingsStreamTest, PieceReaderTakesTrailingWhiteSpaceOnly)
{
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    std::string good;
    AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, "\n#FontSize\n27", good);
    const std::string longBlank(300u << 10, ' ');  // past one read step of the file
    struct Case {
        const char* name;
        std::string file;
        bool taken;
    };
    const Case cases[] = {
        {"as written", good, true},
        {"CR LF", good + "\r\n", true},
        {"blanks, tabs and line ends", good + " \t\r\n\r\n\v\f", true},
        {"blanks past a read step", good + longBlank + "\r\n", true},
        {"text after the line end", good + "\r\nQUFB", false},
        {"text after blanks past a read step", good + longBlank + "QUFB", false},
        {"blank before the text", "\r\n" + good, false},
        {"only blanks", "\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("stream_blank");
        const std::string path = folder.File("settings.txt");
        ASSERT_TRUE(WriteWholeFile(path, c.file));
        SettingsTextReader reader(nullptr, true);
        ParsedSettings parsed;
        const bool taken = ReadEncipheredSettings(path, phrases, reader) && reader.Finish(parsed);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            ASSERT_EQ(parsed.values.size(), 1u);
            EXPECT_EQ(parsed.values[0].second, "27");
        }
    }
}

// A NUL in a text used to end the enciphered text there: the read-back check then failed and
// no save succeeded again.
TEST_F(SettingsStreamTest, NulInATextIsWrittenAsABlank)
{
    settings->FontFile = std::string("a\0b", 3);
    ScratchFolder folder("stream_nul");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    GetChannelMap().Clear();
    AppSettings readBack;
    ReadAndSettle(readBack, path);
    EXPECT_EQ(readBack.FontFile, "a b");
}

// Nodes from an arena outlive it, whichever thread made them and in whatever order they go.
TEST(NodeArenaTest, NodesOutliveTheArenaAndOverflowToTheHeap)
{
    std::vector<NodePtr> nodes;
    {
        NodeArena arena(100);
        std::vector<std::vector<NodePtr>> made(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < made.size(); ++t)
            threads.emplace_back([&arena, &made, t] {
                for (int i = 0; i < 200; ++i) {
                    made[t].push_back(arena.MakeNode());
                    made[t].back()->name = "node " + std::to_string(t) + "/" + std::to_string(i);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (auto& list : made)
            nodes.insert(nodes.end(), list.begin(), list.end());
    }
    ASSERT_EQ(nodes.size(), 800u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->name, "node " + std::to_string(i / 200) + "/" + std::to_string(i % 200));
        EXPECT_EQ(nodes[i]->latency, -1.0f);
    }
    // Every other node first, then the rest: blocks go back as their last node does.
    for (std::size_t i = 0; i < nodes.size(); i += 2)
        nodes[i].reset();
    for (std::size_t i = 1; i < nodes.size(); i += 2)
        EXPECT_EQ(nodes[i]->name.substr(0, 5), "node ");
    nodes.clear();
}

}  // namespace
