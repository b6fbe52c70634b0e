// Imports against the real proxy core library (proxy.dll beside the test) and a python origin on
// loopback (import_fetch.sh starts it): a page of markup typed into a channel's address box gives
// nodes whose links read as a browser shows them, while a plain text keeps what it says; a
// subscription longer than one fetch hands over is kept in part and the channel's pane says how
// much it held and how much was kept; a pasted link too long to read is counted among the lines
// that could not be read. What the user is told is read where the main frame would draw it: the
// shell's services carry it to the notification of a pane.
#include <windows.h>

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
#include "engine/node_import.h"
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
