// Importing nodes from texts, files and link lists through the engine test double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "engine/node_import.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"
#include "tests/engine/channel_test_support.h"
#include "tests/support/test_paths.h"

namespace {

class RecordingProgress : public ProgressSink {
public:
    void StartProgress(int itemCount, const std::string& name, const std::string& message, int,
                       int channelId, int timeoutMs, ProgressFeed) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back(name + "|" + std::to_string(itemCount) + "|" + message + "|" +
                         std::to_string(channelId) + "|" + std::to_string(timeoutMs));
    }
    void UpdateProgressItem(int percent, const std::string& name, int item, int, ProgressReport) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(name + "|" + std::to_string(item) + "|" + std::to_string(percent));
    }
    std::mutex mutex;
    std::vector<std::string> starts;
    std::vector<std::string> items;
};

// An engine node text for a server.
std::string NodeText(const std::string& server)
{
    return "name\x08" "n-" + server + "\x08" "server\x08" + server + "\x08" "port\x08" "443";
}

class ImportTest : public ChannelWorld {
protected:
    void SetUp() override
    {
        ChannelWorld::SetUp();
        SetProgressSink(&progress);
        channel = MakeChannel("127.0.0.1", 2081);
        // Each described link gets a server named after the link.
        engine->SetDefaultAnswer("GoGetmapstr", NodeText("default.example"));
    }
    void TearDown() override
    {
        // The lookups and adds the test started report into `progress` until they end.
        EXPECT_TRUE(::WaitForWorkers(30000));
        GetShellHooks().showToast = nullptr;
        SetProgressSink(nullptr);
        ChannelWorld::TearDown();
    }

    std::int32_t Import(const std::string& text, bool addToEngine = false)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return ImportNodesFromText(text, channel, "source", addToEngine);
    }

    // The background location and add threads of an import finish before the test does.
    void WaitForWorkers(int hostInfoCalls, int addCalls)
    {
        if (hostInfoCalls > 0) {
            EXPECT_TRUE(engine->WaitForCalls("GoGetHostIPInfo", hostInfoCalls));
        }
        if (addCalls > 0) {
            EXPECT_TRUE(engine->WaitForCalls("GoAddChannelProxy", addCalls));
        }
        // The add thread pauses 100 ms after each link before it looks the channel up.
        EXPECT_TRUE(::WaitForWorkers(10000));
    }

    std::vector<std::string> Args(const std::string& name, std::size_t arg)
    {
        std::vector<std::string> values;
        for (const DoubleCall& call : engine->CallsNamed(name))
            values.push_back(arg < call.args.size() ? call.args[arg] : "<missing>");
        return values;
    }

    RecordingProgress progress;
    ChannelPtr channel;
};

TEST_F(ImportTest, ShortTextImportsNothingWithoutAskingTheEngine)
{
    EXPECT_EQ(Import("vmess:/"), 0);
    EXPECT_TRUE(engine->Calls().empty());
    EXPECT_TRUE(progress.starts.empty());
}

TEST_F(ImportTest, LinkLinesBecomeNodesAndReachTheEngine)
{
    engine->ScriptAnswer("GoExtracter", "vmess://a\x07" "ss://bb\x07" "x\x07" "trojan://c");
    engine->ScriptAnswer("GoGetmapstr", NodeText("a.example"));
    engine->ScriptAnswer("GoGetmapstr", "name\x08" "no server here");  // a node without server
    engine->ScriptAnswer("GoGetmapstr", NodeText("c.example"));
    EXPECT_EQ(Import("\"some pasted text\"", true), 2);
    WaitForWorkers(3, 3);

    EXPECT_EQ(Args("GoExtracter", 0), std::vector<std::string>({"some pasted text"}));
    EXPECT_EQ(Args("GoGetmapstr", 0), std::vector<std::string>({"vmess://a", "ss://bb", "trojan://c"}));
    std::lock_guard<std::mutex> lock(channel->mutex);
    ASSERT_EQ(channel->nodes.size(), 3u);  // the node without server is kept, but not counted
    EXPECT_EQ(channel->nodes[0]->source, "source");
    EXPECT_EQ(channel->nodes[0]->key, "a.example:443");
    // Only nodes with a server go to the engine, each followed by the empty last piece.
    EXPECT_EQ(Args("GoAddChannelProxy", 1), std::vector<std::string>({"vmess://a", "trojan://c", ""}));
    EXPECT_EQ(Args("GoAddChannelProxy", 0)[0], "127.0.0.1:2081");
    ASSERT_EQ(progress.starts.size(), 2u);  // the import, then the location thread
    EXPECT_EQ(progress.starts[0], "mainprogress|4||" + std::to_string(channel->id) + "|120000");
    EXPECT_EQ(progress.items.size(), 4u + 3u);
}

TEST_F(ImportTest, AnswerWithoutBellSplitsAtLineFeeds)
{
    engine->ScriptAnswer("GoExtracter", "vmess://a\nss://b1");
    EXPECT_EQ(Import("two links in a text"), 2);
    WaitForWorkers(2, 0);
    EXPECT_EQ(Args("GoGetmapstr", 0), std::vector<std::string>({"vmess://a", "ss://b1"}));
    EXPECT_TRUE(engine->CallsNamed("GoAddChannelProxy").empty()) << "not added without the flag";
}

TEST_F(ImportTest, FileNameImportsTheFileOrElseItself)
{
    ScratchFolder folder("import_file");
    const std::string path = folder.File("nodes.txt");
    ASSERT_EQ(path[1], ':');
    WriteWholeFile(path, "vmess://from-file\r\n");
    Import(path);
    Import(folder.File("missing.txt"));
    EXPECT_EQ(Args("GoExtracter", 0),
              std::vector<std::string>({"vmess://from-file\r\n", folder.File("missing.txt")}));
}

TEST_F(ImportTest, SchemeAtPositionTwelveIsALinkHereAndAListInTheThread)
{
    GetChannelMap().Insert(channel);
    engine->SetDefaultAnswer("GoExtracter", "shadowsocksr://x");
    Import("shadowsocksr://x");
    WaitForWorkers(1, 0);
    EXPECT_EQ(Args("GoGetmapstr", 0), std::vector<std::string>({"shadowsocksr://x"}));
    EXPECT_TRUE(engine->CallsNamed("GoGetproxymap").empty());

    engine->Reset();
    engine->SetDefaultAnswer("GoExtracter", "shadowsocksr://x");
    ImportNodesThread("shadowsocksr://x", channel->id, "");
    EXPECT_EQ(Args("GoGetproxymap", 0), std::vector<std::string>({"shadowsocksr://x"}));
    EXPECT_TRUE(engine->CallsNamed("GoGetmapstr").empty());
}

TEST_F(ImportTest, ThreadRewritesTheSchemeWithTheHint)
{
    GetChannelMap().Insert(channel);
    struct Case {
        const char* hint;
        const char* asked;
    };
    const Case cases[] = {{"vless", "vless://abc"}, {"", "vmess://abc"}, {"unknown", "vmess://abc"}};
    for (const Case& c : cases) {
        engine->Reset();
        engine->SetDefaultAnswer("GoExtracter", "vmess://abc");
        engine->SetDefaultAnswer("GoGetmapstr", NodeText("h.example"));
        ImportNodesThread("\"vmess://abc\"", channel->id, c.hint);
        WaitForWorkers(1, 2);
        EXPECT_EQ(Args("GoExtracter", 0), std::vector<std::string>({"vmess://abc"}));
        EXPECT_EQ(Args("GoGetmapstr", 0), std::vector<std::string>({c.asked})) << c.hint;
        // The thread always adds to the engine, and the new node came with an empty source.
        EXPECT_EQ(Args("GoAddChannelProxy", 1), std::vector<std::string>({c.asked, ""}));
    }
    std::lock_guard<std::mutex> lock(channel->mutex);
    ASSERT_EQ(channel->nodes.size(), 3u);
    EXPECT_EQ(channel->nodes[0]->source, "");
    EXPECT_EQ(progress.starts[0].substr(0, 15), "mainprogress|1|");
}

TEST_F(ImportTest, ThreadForAClosedChannelDoesNothing)
{
    ImportNodesThread("vmess://abc", channel->id, "");  // never registered
    EXPECT_TRUE(engine->Calls().empty());
}

TEST_F(ImportTest, LinkListLinesAreCutIntoObjects)
{
    engine->ScriptAnswer("GoExtracter", "proxies: [...]");
    engine->ScriptAnswer("GoGetproxymap", "[{a:11},{b:22}]");
    EXPECT_EQ(Import("a clash configuration"), 2);
    WaitForWorkers(2, 0);
    EXPECT_EQ(Args("GoGetproxymap", 0), std::vector<std::string>({"proxies: [...]"}));
    EXPECT_EQ(Args("GoGetmapstr", 0), std::vector<std::string>({"{a:11}", ",{b:22}"}));

    engine->Reset();
    engine->ScriptAnswer("GoExtracter", "proxies: [...]");
    engine->ScriptAnswer("GoGetproxymap", "[{a:1},{}]");  // 10 characters: nothing
    EXPECT_EQ(Import("a clash configuration"), 0);
    EXPECT_TRUE(engine->CallsNamed("GoGetmapstr").empty());
}

TEST_F(ImportTest, ThreadTellsHowManyNodesItTookAndHowManyLinesItCouldNotRead)
{
    GetChannelMap().Insert(channel);
    LoadLanguage(1);
    std::mutex toastMutex;
    std::vector<std::string> toasts;
    GetShellHooks().showToast = [&](const std::string& text, const std::string&) {
        std::lock_guard<std::mutex> lock(toastMutex);
        toasts.push_back(text);
    };
    const std::string object = "[{\"type\":\"socks5\",\"server\":\"127.0.0.1\",\"port\":11081}]";
    struct Case {
        std::string pieces;                  // the library's answer to the extraction
        std::vector<std::string> proxyMaps;  // its answers for the lines that are not links, in order
        std::string toast;
    };
    const Case cases[] = {
        {"socks5,127.0.0.1,alice,secret,11081\x07" "http,127.0.0.1,,,18888", {object, object},
         u8"读取到 2 条数据."},
        // A line the library cannot read, one whose node has no server, one too short for a node.
        {"socks5,127.0.0.1,alice,secret,11081\x07" "socks5,127.0.0.1,bob\x07" "vmess://noserver\x07" "ab\x07" "http,127.0.0.1,,,18888",
         {object, "", object}, u8"读取到 2 条数据, 3 行无法识别."},
        // Nothing found: the pasted line itself is one that gave no node.
        {"", {}, u8"读取到 0 条数据, 1 行无法识别."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        engine->Reset();
        toasts.clear();
        engine->SetDefaultAnswer("GoExtracter", c.pieces);
        for (const std::string& map : c.proxyMaps) engine->ScriptAnswer("GoGetproxymap", map);
        engine->SetDefaultAnswer("GoGetmapstr", NodeText("h.example"));
        engine->ScriptAnswer("GoGetmapstr", NodeText("h.example"));
        if (c.pieces.find("noserver") != std::string::npos)
            engine->ScriptAnswer("GoGetmapstr", "name\x08" "no server here");
        ImportNodesThread("the pasted lines", channel->id, "unknown");
        EXPECT_TRUE(::WaitForWorkers(30000));
        std::lock_guard<std::mutex> lock(toastMutex);
        EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    }
}

TEST_F(ImportTest, ImportThatFindsNothingStillFinishesItsProgress)
{
    // A record whose items are never all reported stands at 0 % until it times out, and while
    // it stands no other batch of the program starts.
    GetChannelMap().Insert(channel);
    engine->SetDefaultAnswer("GoExtracter", "");
    const std::function<void()> imports[] = {
        [&] { Import("text without any node"); },
        [&] { ImportNodesThread("text without any node", channel->id, ""); },
    };
    for (const auto& import : imports) {
        {
            std::lock_guard<std::mutex> lock(progress.mutex);
            progress.starts.clear();
            progress.items.clear();
        }
        import();
        std::lock_guard<std::mutex> lock(progress.mutex);
        ASSERT_EQ(progress.starts.size(), 1u);
        const std::string& start = progress.starts[0];
        const int count = std::atoi(start.substr(start.find('|') + 1).c_str());
        EXPECT_GE(count, 1) << start;
        for (int i = 0; i < count; ++i) {
            const std::string done = "mainprogress|" + std::to_string(i) + "|100";
            EXPECT_NE(std::find(progress.items.begin(), progress.items.end(), done), progress.items.end()) << done;
        }
    }
}

TEST(ObjectTexts, BraceDepthCutsTheAnswer)
{
    const std::string big = "{" + std::string(3000, 'x') + "}";
    struct Case {
        std::string answer;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"{a:11},{b:22}", {"{a:11}", ",{b:22}"}},
        {"{a:{b:1}},{c:2}", {"{a:{b:1}}", ",{c:2}"}},
        {"{a:1},", {"{a:1}"}},
        {"{a:1},,", {"{a:1}"}},                    // ",," stays below three characters
        {"{a:1}, ,{b:2}", {"{a:1}", "{b:2}"}},       // ", ," is dropped as a separator
        {"{a:1},,,", {"{a:1}"}},                   // ",,," ends in ',' and is dropped
        {"{unclosed", {}},
        {"", {}},
        {big + ",{ok:1}", {",{ok:1}"}},            // an object past the limit is dropped whole
    };
    for (const Case& c : cases) EXPECT_EQ(CutObjectTexts(c.answer), c.objects) << c.answer.substr(0, 40);
}

}  // namespace
