// Imports against the real proxy core library (proxy.dll beside the test) and a python origin on
// loopback (import_fetch.sh starts it): a page of markup typed into a channel's address box gives
// nodes whose links read as a browser shows them, while a plain text keeps what it says; a
// subscription longer than one fetch hands over is kept in part and the channel's pane says how
// much it held and how much was kept; a pasted link too long to read is counted among the lines
// that could not be read. A subscription that brings nothing (over the body's bound, a 404, a
// time-out, no links) keeps the channel's nodes and says why, once, in the channel's pane. A
// paste is read line by line as the user wrote it, and keeps one import's bound. What the user
// is told is read where the main frame would draw it: the shell's services carry it to the
// notification of a pane.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/job_queue.h"
#include "engine/node_import.h"
#include "engine/subscription_update.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_services.h"
#include "shell/tab_pane.h"
#include "tests/support/test_paths.h"
#include "views/address_box.h"

namespace {

std::string Origin()
{
    const char* value = std::getenv("CORVO_IMPORT_ORIGIN");
    return value != nullptr ? value : "";
}

std::size_t NodeCount(const ChannelPtr& channel)
{
    std::lock_guard<std::mutex> lock(channel->mutex);
    return channel->nodes.size();
}

class ImportNetTest : public ::testing::Test {
protected:
    // The imported nodes' locations are looked up, which must not leave loopback.
    static void SetUpTestSuite() { SwitchOffLibraryServices(); }

    void SetUp() override
    {
        ASSERT_FALSE(Origin().empty()) << "run through import_fetch.sh";
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        settings = new AppSettings();  // read by detached workers: never freed, as in the program
        InstallSettings(settings);
        GetEngine()->StartEngine(OnCoreEvent);
        GetChannelMap().Clear();
        LoadLanguage(1);
        SetAppIfNone(&app);
        InstallShellServices();
        GetPaneList().Clear();
        channelPane = &GetPaneList().Add();
        channelPane->WindowName = "###corvo_tab1";
        defaultPane = &GetPaneList().Add();
        defaultPane->WindowName = "###corvo_tab2";
        app.SetDefaultToastPane(defaultPane);
    }

    void TearDown() override
    {
        EXPECT_TRUE(WaitForWorkers(120000));
        GetShellHooks() = ShellHooks();
        GetPaneList().Clear();
        ResetAppForTests();
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    // A channel shown in the first pane.
    ChannelPtr NewChannel()
    {
        auto channel = std::make_shared<Channel>();
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
        channelPane->ChannelId = channel->id;
        return channel;
    }

    // The address typed into the channel's box and Enter pressed; back once `expected` nodes
    // have arrived (or after two minutes), every worker has finished and the frame's requests
    // have been carried out.
    void FetchThroughAddressBox(const ChannelPtr& channel, const std::string& address, std::size_t expected)
    {
        std::strncpy(channel->addressText, address.c_str(), sizeof(channel->addressText) - 1);
        ImportAddressTracker tracker;
        ASSERT_TRUE(FetchTypedAddress(*channel, tracker, true, false, GetTickCount(), false));
        for (int i = 0; i < 1200 && NodeCount(channel) < expected; ++i) Sleep(100);
        // The answer's task has returned once the library runs none: the import has started
        // its background work by then.
        for (int i = 0; i < 600 && GetEngine()->NumGoroutine() > 0; ++i) Sleep(100);
        // That work is not what is tested here, and with 100,000 nodes it runs for hours: the
        // nodes go to the channel's engine one every 100 ms (this channel runs in none), and
        // where each stands is looked up. A replacing empty list stops the adds, and a node
        // with a name is passed over by the look-up.
        GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::string(), true);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const NodePtr& node : channel->nodes) node->displayName = "named by the test";
        }
        ASSERT_TRUE(WaitForWorkers(120000));
        DrainShellRequests();
    }

    // Every word to a channel's pane and to the main frame, in order, besides showing it.
    void RecordToasts()
    {
        auto toChannel = GetShellHooks().showChannelToast;
        GetShellHooks().showChannelToast = [this, toChannel](const std::string& text, std::int32_t channelId) {
            {
                std::lock_guard<std::mutex> lock(toldMutex);
                told.push_back({channelId, text});
            }
            if (toChannel) toChannel(text, channelId);
        };
        auto toFrame = GetShellHooks().showToast;
        GetShellHooks().showToast = [this, toFrame](const std::string& text, const std::string& pane) {
            {
                std::lock_guard<std::mutex> lock(toldMutex);
                told.push_back({-1, text});
            }
            if (toFrame) toFrame(text, pane);
        };
    }

    struct Told {
        std::int32_t channelId;  // -1: the main frame's notification
        std::string text;
    };

    std::vector<Told> ToldSoFar()
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        return told;
    }

    std::vector<std::string> ToldTo(std::int32_t channelId)
    {
        std::vector<std::string> texts;
        for (const Told& t : ToldSoFar())
            if (t.channelId == channelId) texts.push_back(t.text);
        return texts;
    }

    // The nodes a subscription brought at its last fetch, which a failed one must leave.
    static void GiveSubscriptionNode(const ChannelPtr& channel, const std::string& url)
    {
        auto node = std::make_shared<ProxyNode>();
        node->link = "socks5://127.0.0.1:20999#kept";
        node->server = "127.0.0.1";
        node->port = 20999;
        node->source = url;
        node->displayName = "named by the test";
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->nodes.push_back(node);
        auto item = std::make_shared<SubscriptionItem>();
        item->url = url;
        item->enabled = 1;
        channel->subscriptions.push_back(item);
    }

    std::mutex toldMutex;  // guards told
    std::vector<Told> told;

    std::string Shown(TabPane* pane)
    {
        std::lock_guard<std::mutex> lock(app.ToastMutex);
        return app.ToastPane == pane ? std::string(app.ToastText) : std::string();
    }

    AppWindow app;
    AppSettings* settings = nullptr;
    TabPane* channelPane = nullptr;
    TabPane* defaultPane = nullptr;
};

}  // namespace

TEST_F(ImportNetTest, APageOfMarkupGivesItsLinksAsABrowserShowsThem)
{
    const std::string asWritten = "vless://0b3c2a5e-1f4d-4c6b-9a8e-7d2f1e0c9b8a@127.0.0.1:443?encryption=none&amp;"
                                  "security=tls&amp;sni=example.com&amp;allowInsecure=1&amp;type=tcp#page-node";
    const std::string decoded = "vless://0b3c2a5e-1f4d-4c6b-9a8e-7d2f1e0c9b8a@127.0.0.1:443?encryption=none&"
                                "security=tls&sni=example.com&allowInsecure=1&type=tcp#page-node";
    const struct {
        const char* path;
        const std::string& link;
    } cases[] = {
        {"/page.html", decoded},    // text/html
        {"/page", decoded},         // no type, and the body opens with a tag
        {"/page.txt", asWritten},   // text/plain means what it says
    };
    for (const auto& c : cases) {
        ChannelPtr channel = NewChannel();
        FetchThroughAddressBox(channel, Origin() + c.path, 1);
        std::lock_guard<std::mutex> lock(channel->mutex);
        ASSERT_EQ(channel->nodes.size(), 1u) << c.path;
        EXPECT_EQ(channel->nodes[0]->link, c.link) << c.path;
        EXPECT_EQ(channel->nodes[0]->server + ":" + std::to_string(channel->nodes[0]->port), "127.0.0.1:443") << c.path;
    }
}

TEST_F(ImportNetTest, ASubscriptionPastTheBoundIsKeptInPartAndSaysSo)
{
    ChannelPtr channel = NewChannel();
    FetchThroughAddressBox(channel, Origin() + "/sub?n=100050", 100000);
    EXPECT_EQ(NodeCount(channel), 100000u);
    const std::string told = Shown(channelPane);
    const std::size_t held = told.find("100050");
    EXPECT_NE(held, std::string::npos) << "the channel's pane names what the subscription held: " << told;
    EXPECT_NE(told.find("100000", held == std::string::npos ? 0 : held), std::string::npos)
        << "and then what was kept: " << told;
    EXPECT_NE(told.find("The subscription"), std::string::npos) << "Chinese, then English: " << told;
}

TEST_F(ImportNetTest, ASubscriptionWithinTheBoundIsKeptWholeWithoutAWord)
{
    ChannelPtr channel = NewChannel();
    FetchThroughAddressBox(channel, Origin() + "/sub?n=99000", 99000);
    EXPECT_EQ(NodeCount(channel), 99000u);
    std::lock_guard<std::mutex> lock(app.ToastMutex);
    EXPECT_STREQ(app.ToastText, "");
}

TEST_F(ImportNetTest, APastedLinkTooLongToReadIsCountedAsUnread)
{
    ChannelPtr channel = NewChannel();
    // Past the library's 64 KB for one link, and otherwise a well-formed one.
    const std::string tooLong = "trojan://secret@127.0.0.1:443?path=" + std::string(70000, 'a') + "#too-long";
    const std::string pasted = "socks5://127.0.0.1:31081#first\n" + tooLong + "\nhttp://127.0.0.1:31082#second\n";
    // What the table's paste runs for a text of this size.
    ImportNodesThread(pasted, channel->id, std::string());
    ASSERT_TRUE(WaitForWorkers(60000));
    DrainShellRequests();
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        ASSERT_EQ(channel->nodes.size(), 2u);
        EXPECT_EQ(channel->nodes[0]->port, 31081);
        EXPECT_EQ(channel->nodes[1]->port, 31082);
    }
    EXPECT_EQ(Shown(defaultPane), u8"读取到 2 条数据, 1 行无法识别.");
}

TEST_F(ImportNetTest, ASubscriptionThatBringsNothingKeepsItsNodesAndSaysWhyOnce)
{
    RecordToasts();
    const struct {
        const char* path;
        const char* zh;  // what the Chinese line names
        const char* en;  // and the English one
    } cases[] = {
        {"/big?mb=33", "32 MB", "32 MB"},
        {"/missing.txt", "HTTP 404", "HTTP 404"},
        {"/stall", u8"超时", "timed out"},
        {"/nolinks", u8"没有链接", "no links"},
    };
    // Every fetch at once, through the address box and through the update job of the
    // subscription page: the time-outs then run side by side.
    struct Fetch {
        ChannelPtr channel;
        std::string url;
        const char* route;
        std::size_t at;  // the case
    };
    std::vector<Fetch> fetches;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string url = Origin() + cases[i].path;
        ChannelPtr typed = NewChannel();
        GiveSubscriptionNode(typed, url);
        std::strncpy(typed->addressText, url.c_str(), sizeof(typed->addressText) - 1);
        ImportAddressTracker tracker;
        ASSERT_TRUE(FetchTypedAddress(*typed, tracker, true, false, GetTickCount(), false));
        fetches.push_back({typed, url, "address box", i});
        ChannelPtr listed = NewChannel();
        GiveSubscriptionNode(listed, url);
        JobRecord job;
        job.channelId = std::to_string(listed->id);
        RunSubscriptionUpdateJob(job);
        fetches.push_back({listed, url, "update job", i});
    }
    // A good subscription beside them says nothing more than before.
    ChannelPtr good = NewChannel();
    GiveSubscriptionNode(good, Origin() + "/sub?n=3");
    {
        JobRecord job;
        job.channelId = std::to_string(good->id);
        RunSubscriptionUpdateJob(job);
    }
    for (int i = 0; i < 900; ++i) {
        bool all = true;
        for (const Fetch& f : fetches) all = all && !ToldTo(f.channel->id).empty();
        if (all && GetEngine()->NumGoroutine() == 0) break;
        Sleep(100);
    }
    ASSERT_TRUE(WaitForWorkers(120000));
    Sleep(500);  // a second word would come at once after the first
    for (const Fetch& f : fetches) {
        const auto& c = cases[f.at];
        SCOPED_TRACE(std::string(f.route) + " " + c.path);
        const std::vector<std::string> texts = ToldTo(f.channel->id);
        ASSERT_EQ(texts.size(), 1u) << "told once";
        const std::size_t english = texts[0].find("\nThe subscription ");
        ASSERT_NE(english, std::string::npos) << "Chinese, then English: " << texts[0];
        EXPECT_NE(texts[0].substr(0, english).find(c.zh), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.en, english), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(f.url), std::string::npos) << "names the subscription: " << texts[0];
        std::lock_guard<std::mutex> lock(f.channel->mutex);
        ASSERT_EQ(f.channel->nodes.size(), 1u) << "nothing replaced";
        EXPECT_EQ(f.channel->nodes[0]->link, "socks5://127.0.0.1:20999#kept");
    }
    EXPECT_TRUE(ToldTo(good->id).empty());
    DrainShellRequests();
    std::lock_guard<std::mutex> lock(good->mutex);
    EXPECT_EQ(good->nodes.size(), 3u) << "the good subscription's nodes replaced the old one";
}

TEST_F(ImportNetTest, TheUpdateAtStartSaysWhichSubscriptionBroughtNothing)
{
    RecordToasts();
    ChannelPtr channel = NewChannel();
    channel->displayName = "auto";
    GiveSubscriptionNode(channel, Origin() + "/sub?n=2");
    GiveSubscriptionNode(channel, Origin() + "/missing.txt");
    GiveSubscriptionNode(channel, Origin() + "/big?mb=33");
    AutoUpdatePacing pacing;
    pacing.startDelayMs = pacing.busyWaitMs = pacing.itemPauseMs = pacing.channelPauseMs = 0;
    AutoUpdateSubscriptionsWith(pacing);
    DrainShellRequests();
    const std::vector<Told> all = ToldSoFar();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].channelId, -1);
    EXPECT_EQ(all[0].text, std::string(GetText(104)) + " auto");
    const std::vector<std::string> texts = ToldTo(channel->id);
    // One notice for the channel's update, naming each that brought nothing with its reason and
    // not the good one.
    ASSERT_EQ(texts.size(), 1u) << "one word for the channel's update";
    EXPECT_NE(texts[0].find("/missing.txt"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("HTTP 404"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("/big?mb=33"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("32 MB"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[0].find("/sub?n=2"), std::string::npos) << texts[0];
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(channel->nodes.size(), 5u) << "three kept, two added";
}

TEST_F(ImportNetTest, APasteIsReadLineByLineAsWritten)
{
    const std::string withQuery = "socks5://bob:pw@127.0.0.1:46185?x=1#q-socks";
    // The copy form of a socks or http row, a word, a repeat and a blank line among links.
    const std::string pasted = withQuery + "\n127.0.0.1:46446:user:pass\n127.0.0.1:46187\n\n  \nnot a node\n" +
                               withQuery + "\r\nhttp://127.0.0.1:46188#h\n";
    const std::string told = u8"读取到 2 条数据, 3 行无法识别.";
    // The table's paste runs the first for a short text, the second for a long one.
    {
        ChannelPtr channel = NewChannel();
        std::int32_t unread = -1;
        std::int32_t count = 0;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            count = ImportNodesFromText(pasted, channel, "", false, &unread);
        }
        EXPECT_EQ(ImportCountMessage(count, unread), told);
        std::lock_guard<std::mutex> lock(channel->mutex);
        ASSERT_EQ(channel->nodes.size(), 2u);
        EXPECT_EQ(channel->nodes[0]->link, withQuery) << "the link as pasted";
        EXPECT_EQ(channel->nodes[0]->port, 46185);
        EXPECT_EQ(channel->nodes[1]->port, 46188);
    }
    {
        ChannelPtr channel = NewChannel();
        ImportNodesThread(pasted, channel->id, std::string());
        ASSERT_TRUE(WaitForWorkers(60000));
        DrainShellRequests();
        EXPECT_EQ(Shown(defaultPane), told);
        std::lock_guard<std::mutex> lock(channel->mutex);
        ASSERT_EQ(channel->nodes.size(), 2u);
        EXPECT_EQ(channel->nodes[0]->link, withQuery);
    }
}

namespace {

std::string Links(std::size_t n)
{
    std::string text;
    text.reserve(n * 40);
    for (std::size_t i = 0; i < n; ++i)
        text += "socks5://127.0.0.1:" + std::to_string(20000 + i % 10000) + "#p" + std::to_string(i) + "\n";
    return text;
}

std::size_t CommittedBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    // Wine reports no private bytes; the commit charge stands in for them.
    return counters.PagefileUsage;
}

}  // namespace

TEST_F(ImportNetTest, APastePastTheBoundKeepsTheBoundAndSaysSo)
{
    // Each paste goes to a channel of its own, and the memory each leaves behind is compared:
    // one past the bound may cost no more than one of exactly the bound.
    auto paste = [&](std::size_t links) {
        ChannelPtr channel = NewChannel();
        {
            const std::string text = Links(links);
            ImportNodesThread(text, channel->id, std::string());
        }
        // What the import starts after it is not measured here (see FetchThroughAddressBox).
        GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::string(), true);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const NodePtr& node : channel->nodes) node->displayName = "named by the test";
        }
        EXPECT_TRUE(WaitForWorkers(120000));
        DrainShellRequests();
        return channel;
    };
    const std::size_t before = CommittedBytes();
    ChannelPtr bound = paste(100000);
    const std::size_t afterBound = CommittedBytes();
    EXPECT_EQ(NodeCount(bound), 100000u);
    EXPECT_EQ(Shown(defaultPane), u8"读取到 100000 条数据.");

    ChannelPtr over = paste(300000);
    const std::size_t afterOver = CommittedBytes();
    EXPECT_EQ(NodeCount(over), 100000u);
    const std::string told = Shown(defaultPane);
    const std::string count = u8"读取到 100000 条数据.\n";
    EXPECT_EQ(told.substr(0, count.size()), count) << told;
    const std::size_t held = told.find("300000", count.size());
    EXPECT_NE(held, std::string::npos) << "names what the text held: " << told;
    EXPECT_NE(told.find("100000", held == std::string::npos ? 0 : held), std::string::npos)
        << "and then what was kept: " << told;
    EXPECT_NE(told.find("The text held"), std::string::npos) << "Chinese, then English: " << told;

    const double boundMb = (static_cast<double>(afterBound) - before) / (1024 * 1024);
    const double overMb = (static_cast<double>(afterOver) - afterBound) / (1024 * 1024);
    std::printf("memory kept by a paste of 100,000 links: %.1f MB; of 300,000 links: %.1f MB\n", boundMb, overMb);
    // A little room for the heap's own bookkeeping.
    EXPECT_LE(overMb, boundMb * 1.05 + 4) << "a paste past the bound kept more than one of the bound";
}
