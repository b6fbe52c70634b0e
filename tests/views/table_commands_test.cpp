/*
 * Runs the table's commands by number and checks what each leaves behind: a notification, a queued
 * job, a call recorded by the engine double, or a change to the node, view or settings. The
 * fixture fills a channel with three nodes and passes each command to ExecuteTableCommand inside a
 * pane frame, after which the test reads the results. The engine's records and the job queue
 * outlast a single command, so tests that loop over cases empty them on every pass. Pasting needs
 * two frames with a wait for the workers between them. Some checks call helpers such as
 * RandomIpEchoUrl and RouteClipboardText directly.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_events.h"
#include "engine/subscription_item.h"
#include "shell/pane_services.h"
#include "tests/views/view_fixture.h"
#include "views/table_commands.h"

class TableCommandTest : public ViewTest {
protected:
    // The base set-up must come first, because the nodes go into the channel it prepares. The
    // browser launcher is replaced by one that only records its arguments, so no test opens a real
    // browser.
    void SetUp() override
    {
        ViewTest::SetUp();
        Fill(3);
        GetPaneServices().launchBrowserThroughNode = [this](AppWindow&, const std::string& url,
                                                            const std::string& shareLink,
                                                            TabPane*) { launches.push_back({url, shareLink}); };
    }
    void TearDown() override
    {
        // The launcher captures this fixture, so it has to be removed from the shared services
        // before the fixture is destroyed. Left in place, it would point at a dead object in the
        // next test.
        GetPaneServices().launchBrowserThroughNode = nullptr;
        ViewTest::TearDown();
    }
    // Passes the same view, pane and counter each time, so state set by one command is still there
    // for the next. A command of -1 asks for nothing and just gives the view a frame.
    void Run(std::int32_t command)
    {
        InPane([&] { ExecuteTableCommand(*app, *view, channel, &pane, command, counter); });
    }
    // A paste is read and handled by a worker; the view's next frame takes what it left.
    void Paste()
    {
        Run(71);
        // ASSERT_TRUE returns from Paste alone, not from the test that called it. After a timeout
        // the second frame is skipped, and the caller's own checks still run.
        ASSERT_TRUE(WaitForWorkers(10000));
        Run(-1);
    }
    // Expected tags are built with the production formatter, so the tests pin down which channel,
    // node, word and timeout go into a tag, not how it is spelled.
    std::string Tag(const NodePtr& node, const std::string& word, int timeout)
    {
        return FormatTestTag(std::to_string(channel->id), node->id, "", word, timeout, "");
    }
    // One entry per launch: the address first, then the share link.
    std::vector<std::vector<std::string>> launches;
};

// Each command's refusals, in the order the checks are made.
TEST_F(TableCommandTest, RefusalsNameTheReason)
{
    // The fixture has rows 0 to 2, so 3 is the first row past the end. Command 4 appears twice:
    // without a row it reports the missing selection, and with row 0 chosen it gets as far as the
    // running batch. Command 105 without a row is refused silently.
    const struct {
        int command;
        int selectedRow;
        bool batch;
        int text;  // 0: no notification
    } cases[] = {
        {4, -1, false, 202},  {4, 0, true, 158},    {23, -1, false, 202}, {45, -1, false, 202},
        {86, -1, false, 202}, {87, -1, false, 202}, {96, -1, false, 202}, {105, -1, false, 0},
        {22, -1, true, 158},  {70, -1, true, 158},  {72, -1, true, 158},  {75, -1, true, 158},
        {101, -1, true, 158}, {91, -1, true, 158},  {84, -1, false, 108},
        // A row past the end of the shown list is no selection.
        {45, 3, false, 202},  {96, 7, false, 202},
    };
    for (const auto& c : cases) {
        engine->Reset();
        ClearToast();
        view->selectedRow = c.selectedRow;
        if (c.batch) RunBatch();
        Run(c.command);
        EXPECT_EQ(Toast(), c.text != 0 ? GetText(c.text) : "") << c.command;
        // A refusal must have no side effect, so neither the library nor the job queue may have
        // been touched.
        EXPECT_TRUE(engine->Calls().empty()) << c.command;
        EXPECT_TRUE(GetShellJobQueue().TakeQueuedJobs().empty()) << c.command;
        // Ends the batch this case may have started, otherwise the next case would be refused for
        // the batch instead of its own reason.
        app->FinishAllProgress();
    }
}

// The refusal keeps all three nodes but still drops the selection, so repeating the command does
// not aim at the protected row again.
TEST_F(TableCommandTest, DeletingAProtectedRowIsRefusedAndClearsTheSelection)
{
    Live()[1]->deleteProtected = 1;
    view->selectedRow = 1;
    Run(87);
    EXPECT_EQ(Toast(), GetText(423));
    EXPECT_EQ(Live().size(), 3u);
    EXPECT_EQ(view->selectedRow, -1);
}

// Batches walk the list the table shows; verify all and TLS fragments clear the selection.
TEST_F(TableCommandTest, ListJobsCarryTheShownList)
{
    const struct {
        int command, job;
        bool clearsSelection, clearsSortKey;
    } cases[] = {
        {70, 49, false, false}, {72, 52, false, true}, {75, 51, true, true}, {101, 50, true, false}};
    // The first pass runs on the channel's live list, the second on a filtered view holding just
    // the third node.
    for (bool filtered : {false, true}) {
        if (filtered) SetFilter({Live()[2]});
        for (const auto& c : cases) {
            // Both values are set again for every case because some commands clear them. Command
            // 75 clears both, and without this the following case would have nothing left to
            // preserve.
            view->selectedRow = 0;
            settings->SetCommandWord("host");
            Run(c.command);
            const std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
            ASSERT_EQ(jobs.size(), 1u) << c.command;
            EXPECT_EQ(jobs[0].code, c.job);
            EXPECT_EQ(jobs[0].text, "");
            EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
            EXPECT_EQ(jobs[0].number, -1);
            EXPECT_EQ(jobs[0].delayMs, 0);
            EXPECT_EQ(jobs[0].text2, "");
            // The job cannot find a view's list among the channel's: it owns a copy of it.
            if (filtered) {
                EXPECT_EQ(jobs[0].param, 0u) << c.command;
                ASSERT_NE(jobs[0].nodes, nullptr) << c.command;
                // Compares the lists by content, so the job's copy must hold the same node
                // pointers in the same order as the view.
                EXPECT_EQ(*jobs[0].nodes, view->filteredNodes) << c.command;
            } else {
                // For the live list the job carries only its address as an integer, and no copy is
                // made.
                EXPECT_EQ(jobs[0].param, reinterpret_cast<std::uintptr_t>(&channel->nodes)) << c.command;
                EXPECT_EQ(jobs[0].nodes, nullptr) << c.command;
            }
            EXPECT_EQ(view->selectedRow, c.clearsSelection ? -1 : 0) << c.command;
            // Commands 72 and 75 empty the sort key, while 70 and 101 must leave it at host.
            EXPECT_EQ(settings->GetCommandWord(), c.clearsSortKey ? "" : "host") << c.command;
        }
    }
}

// The export of the live list goes through the settings' export list; a filtered view's export
// carries its nodes, which the job copies under the channel's mutex.
TEST_F(TableCommandTest, ExportAndImportJobs)
{
    Run(90);
    // The filter reverses the order of its two nodes, so the comparison below also shows that the
    // export keeps the view's order.
    SetFilter({Live()[2], Live()[0]});
    // Cleared after the first export, so that finding it still null at the end proves the filtered
    // export did not go through the settings.
    settings->exportList = nullptr;
    Run(90);
    Run(91);
    const std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].code, 21);
    EXPECT_EQ(jobs[0].channelId, "0");
    EXPECT_EQ(jobs[0].param, 0u);
    EXPECT_EQ(jobs[0].nodes, nullptr);
    EXPECT_EQ(jobs[1].code, 21);
    EXPECT_EQ(jobs[1].channelId, std::to_string(channel->id));
    ASSERT_NE(jobs[1].nodes, nullptr);
    EXPECT_EQ(*jobs[1].nodes, view->filteredNodes);
    EXPECT_EQ(settings->exportList, nullptr);
    EXPECT_EQ(jobs[2].code, 22);
    EXPECT_EQ(jobs[2].channelId, std::to_string(channel->id));
}

// A channel's own subscriptions are enough for an update.
TEST_F(TableCommandTest, SubscriptionUpdateWithTheChannelsOwnSubscription)
{
    {
        // The lock covers just the insertion and is released before the command runs, which leaves
        // the command free to lock the channel itself.
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->subscriptions.emplace_back();
    }
    // Starts from a value other than zero, so the zero checked below can only come from the
    // command.
    settings->subscriptionUpdateValue = 5;
    Run(84);
    const std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].code, 32);
    EXPECT_EQ(jobs[0].text, "mainprogress");
    EXPECT_EQ(jobs[0].channelId, std::to_string(channel->id));
    EXPECT_EQ(jobs[0].text2, "");  // no proxy for subscriptions
    EXPECT_EQ(settings->subscriptionUpdateValue, 0);
    // The subscription is still there, so the second refusal is due to the running batch alone.
    RunBatch();
    ClearToast();
    Run(84);
    EXPECT_EQ(Toast(), GetText(158));
}

// Starting a test wipes the old figures to -1, the value whose cell is blank, and gives the
// progress and peak small starting values instead of zero.
TEST_F(TableCommandTest, LatencyOfTheRowResetsItAndCallsTheLibrary)
{
    const NodePtr node = Live()[2];
    node->latency = 40.0f;
    node->jitter = 3.0f;
    view->selectedRow = 2;
    // The tick is fixed before the command runs, so the phase's start time can be compared
    // exactly.
    FakeTicks() = 777000;
    Run(45);
    EXPECT_EQ(node->latency, -1.0f);
    EXPECT_EQ(node->jitter, -1.0f);
    EXPECT_EQ(node->testPhase, 5);
    EXPECT_FLOAT_EQ(node->progress, 0.01f);
    EXPECT_FLOAT_EQ(node->peak, 0.001f);
    EXPECT_EQ(node->phaseTick, 777000);
    const auto calls = engine->CallsNamed("GoTestlatency");
    ASSERT_EQ(calls.size(), 1u);
    // The fourth argument is the row: 2 here, 0 in tests that select the first row, and -1 when no
    // row is involved.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"callback", "0", Tag(node, "", settings->verifytimeout), "2",
                                                       node->link, std::to_string(settings->verifytimeout)}));
}

// Only CN gives an empty word. An unknown country, stored as an empty code, is treated like a
// foreign one.
TEST_F(TableCommandTest, VerificationTagWordDependsOnTheCountry)
{
    const struct {
        const char* country;
        const char* word;
    } cases[] = {{"CN", ""}, {"US", "globalwebtest"}, {"", "globalwebtest"}};
    settings->verifyurl = "https://verify.example/";
    for (const auto& c : cases) {
        // Without the reset, the calls of earlier countries would add up and the count of one
        // below would fail on the second pass.
        engine->Reset();
        const NodePtr node = Live()[0];
        node->location.code = c.country;
        // Old results are planted on each pass, since the command zeroes them. The checks below
        // would prove nothing if the fields began at zero.
        node->globalweb = 1;
        node->fragmentOnly = 2;
        view->selectedRow = 0;
        Run(96);
        EXPECT_EQ(node->testPhase, 6);
        EXPECT_EQ(node->globalweb, 0);
        EXPECT_EQ(node->fragmentOnly, 0);
        const auto calls = engine->CallsNamed("GoFastVerify");
        ASSERT_EQ(calls.size(), 1u) << c.country;
        EXPECT_EQ(calls[0].args,
                  (std::vector<std::string>{"callback", "0", Tag(node, c.word, settings->verifytimeout), "0", node->link,
                                            "https://verify.example/", "3", std::to_string(settings->verifytimeout),
                                            "1", "0"}))
            << c.country;
    }
}

// The site's address travels in the same setting as the sort key, so the command has to empty it,
// or the address would remain there as a sort key. The last argument tells the two checks apart: 1
// for a chosen site, 0 for the ordinary verification.
TEST_F(TableCommandTest, VerificationAgainstAChosenSiteTakesAndEmptiesTheSortKey)
{
    view->selectedRow = 1;
    settings->SetCommandWord("https://site.example/");
    Run(105);
    EXPECT_EQ(settings->GetCommandWord(), "");
    const auto calls = engine->CallsNamed("GoFastVerify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[5], "https://site.example/");
    EXPECT_EQ(calls[0].args[8], "1");
    EXPECT_EQ(calls[0].args[9], "1");
}

// Download alone is mode 1, upload alone 2 and both 3. With both switches off the mode falls back
// to 1, so there is always a direction to test. The command below runs with upload alone and must
// therefore pass 2 as its last argument.
TEST_F(TableCommandTest, SpeedModeFollowsTheSpeedTestSwitches)
{
    EXPECT_EQ(SpeedTestMode(false, false), 1);
    EXPECT_EQ(SpeedTestMode(true, false), 1);
    EXPECT_EQ(SpeedTestMode(false, true), 2);
    EXPECT_EQ(SpeedTestMode(true, true), 3);
    settings->speedtestdown = 0;
    settings->speedtestup = 1;
    const NodePtr node = Live()[0];
    node->location.ip = "198.51.100.4";
    view->selectedRow = 0;
    Run(4);
    EXPECT_EQ(node->testPhase, 2);
    const auto calls = engine->CallsNamed("GoTestProxySpeed");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"callback", "0", Tag(node, "", settings->speedtimeout), "0",
                                                       node->link, "198.51.100.4",
                                                       std::to_string(settings->speedtimeout), settings->speedtesturl,
                                                       "2"}));
}

// This measures the line itself, without a node, so the row is -1 and the link empty. The tag
// carries node id 0 and the name of the progress record.
TEST_F(TableCommandTest, LocalBandwidthUsesTheDefaultUploadPairWhenNoListIsSet)
{
    settings->speedtesturl.clear();
    Run(22);
    EXPECT_TRUE(app->IsProgressRunning());
    const auto calls = engine->CallsNamed("GoTestProxySpeed");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[3], "-1");
    EXPECT_EQ(calls[0].args[4], "");
    // The comma belongs to the searched text: it shows that the upload address is followed by the
    // second half of the pair.
    EXPECT_NE(calls[0].args[7].find("/speedtest/upload.php,"), std::string::npos);
    EXPECT_EQ(calls[0].args[2],
              FormatTestTag(std::to_string(channel->id), 0, "mainprogress", "", settings->speedtimeout, ""));
}

// The browser panes open the node's temporary channel (and refuse when it fails), so the table
// hands them the row's link and opens no channel itself.
TEST_F(TableCommandTest, BrowserThroughTheRowHandsItsLinkToTheBrowserPanes)
{
    view->selectedRow = 1;
    Run(23);
    EXPECT_TRUE(engine->CallsNamed("GoTempChannel").empty());
    ASSERT_EQ(launches.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(launches[0][0].rfind("https://", 0), 0u);
    EXPECT_EQ(launches[0][1], Live()[1]->link);
}

// Equal pages for tick and tick + 14 show that the choice repeats every 14 ticks, and the distinct
// first 14 show that none is used twice in a round.
TEST(IpEchoPages, FourteenPagesChosenByTheTick)
{
    std::vector<std::string> seen;
    for (std::uint32_t tick = 0; tick < 28; ++tick) {
        const std::string page = RandomIpEchoUrl(tick);
        EXPECT_EQ(page.rfind("https://", 0), 0u) << page;
        EXPECT_EQ(page.find("token"), std::string::npos) << page;
        EXPECT_EQ(page, RandomIpEchoUrl(tick + 14));
        if (tick < 14) seen.push_back(page);
    }
    // unique drops only neighbouring duplicates, so the list has to be sorted first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

// An http address with just a host and port is taken as a proxy, whatever the case of its scheme,
// while one with a path is fetched as a page, even if it names a port. The address of 300
// characters is too long to be fetched and goes to the import.
TEST(ClipboardRoute, AddressesAreCrawledAndEverythingElseImported)
{
    const struct {
        std::string text;
        ClipboardRoute route;
    } cases[] = {
        {"http://203.0.113.7:8080", ClipboardRoute::NodeText},
        {"HTTP://203.0.113.7:8080", ClipboardRoute::NodeText},
        {"https://example.com/Proxies/List.TXT", ClipboardRoute::CrawlAddress},
        {"https://example.com:8443/list", ClipboardRoute::CrawlAddress},
        {"https://example.com/" + std::string(280, 'a'), ClipboardRoute::NodeText},
        {"vmess://abc", ClipboardRoute::NodeText},
        {"1.2.3.4:1080", ClipboardRoute::NodeText},
        {"http://", ClipboardRoute::CrawlAddress},
    };
    for (const auto& c : cases) EXPECT_EQ(RouteClipboardText(c.text), c.route) << c.text;
}

// Type 1 copies its share link. Types 15 and 17 copy host and port, with user and password added
// when present; for them the uuid field holds the user and cipher the password.
TEST_F(TableCommandTest, CopyPutsTheRowOnTheClipboard)
{
    const struct {
        int type;
        const char* user;
        const char* password;
        std::string expected;
    } cases[] = {
        {1, "", "", "vmess://a0:1000"},
        {15, "", "", "a0:1000"},
        {17, "bob", "pw", "a0:1000:bob:pw"},
    };
    for (const auto& c : cases) {
        const NodePtr node = Live()[0];
        node->type = c.type;
        node->uuid = c.user;
        node->cipher = c.password;
        EXPECT_EQ(RowCopyText(*node), c.expected);
    }
    // The loop left the node at type 17, so the type is put back for the command to copy the link.
    Live()[0]->type = 1;
    view->selectedRow = 0;
    Run(86);
    EXPECT_STREQ(ImGui::GetClipboardText(), "vmess://a0:1000");
}

// The route is chosen without regard to case, but a server may treat paths as case-sensitive, so
// the stored address must be the text as pasted and not a lowered copy.
TEST_F(TableCommandTest, PastedAddressKeepsItsCaseForTheFetch)
{
    ImGui::SetClipboardText("https://Example.com/Proxies/List.TXT");
    Paste();
    EXPECT_STREQ(channel->addressText, "https://Example.com/Proxies/List.TXT");
    EXPECT_EQ(view->extractRequest, 1);
    EXPECT_EQ(view->crawlAutoClose, 1);
}

// An empty clipboard is reported before anything is imported. Then one pasted link raises the list
// from three nodes to four, and the notification carries the count 1.
TEST_F(TableCommandTest, PastedNodeTextIsImportedAtOnceAndCounted)
{
    ImGui::SetClipboardText("");
    Paste();
    EXPECT_EQ(Toast(), GetText(207));
    engine->ScriptAnswer("GoExtracter", "vmess://pasted");
    // The literals are split after each escape because a hexadecimal escape takes in every hex
    // digit that follows: joined to 443, it would read as one much larger number.
    engine->ScriptAnswer("GoGetmapstr", "name\x08" "pasted\x08" "server\x08" "198.51.100.20\x08" "port\x08" "443");
    ImGui::SetClipboardText("vmess://pasted");
    Paste();
    EXPECT_EQ(Live().size(), 4u);
    char expected[1024];
    FormatBuffer(expected, GetText(339), 1);
    EXPECT_EQ(Toast(), expected);

    // Lines found that give no node are counted for the user too.
    engine->ScriptAnswer("GoExtracter", "socks5,198.51.100.21,,,1080\x07" "socks5,198.51.100.21,bob\x07" "vmess://x0");
    engine->ScriptAnswer("GoGetproxymap", "[{\"type\":\"socks5\",\"server\":\"198.51.100.21\",\"port\":1080}]");
    engine->ScriptAnswer("GoGetproxymap", "");
    engine->ScriptAnswer("GoGetmapstr", "name\x08" "s\x08" "server\x08" "198.51.100.21\x08" "port\x08" "1080");
    engine->ScriptAnswer("GoGetmapstr", "");
    ImGui::SetClipboardText("socks5,198.51.100.21,,,1080\nsocks5,198.51.100.21,bob\nvmess://x0");
    Paste();
    EXPECT_EQ(Live().size(), 5u);
    EXPECT_EQ(Toast(), u8"读取到 1 条数据, 2 行无法识别.");
}

TEST_F(TableCommandTest, ChainAndClearCommandsOnlyAskTheirOwners)
{
    Run(100);
    EXPECT_EQ(view->chainRequest, 1);
    EXPECT_TRUE(engine->Calls().empty());
    // Clearing waits for its confirmation.
    Run(92);
    // A further frame passes with the confirmation unanswered, and the three nodes must still be
    // there.
    Run(-1);
    EXPECT_EQ(Live().size(), 3u);
    EXPECT_TRUE(engine->Calls().empty());
}
