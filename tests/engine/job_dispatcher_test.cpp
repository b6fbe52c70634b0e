/*
 * Runs export, import, update and check jobs against a scripted engine, then compares the files
 * written, the engine calls recorded and the progress reported. A test first sets the engine's
 * answers and the dialog's reply, because the job reads both while it runs. It then fills a
 * JobRecord and waits for the job to end before looking at the results; marks set by scripted
 * engine events need a further wait for those events. The application settings are shared by the
 * whole process, so the fixture puts the subscription list back and several tests restore further
 * fields themselves. The file name rules and the choice of download proxy are checked by direct
 * calls, without a job.
 */
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "engine/download_proxy.h"
#include "engine/engine_events.h"
#include "engine/export_work.h"
#include "engine/job_dispatcher.h"
#include "engine/subscription_update.h"
#include "engine/system_proxy.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// Gives the tests an empty subscription list and dialogs that answer at once. AnswerSave and
// AnswerOpen replace the hook the next job will call, so they must come before Run; a later call
// replaces the earlier answer.
class JobDispatcherTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        engine().SetDefaultAnswer("GoGetmapstr", "");
        // The copy keeps the items alive while the shared list is emptied, so the imports and
        // updates below start from a known, empty list.
        savedSubscriptions = GetSettings().subscriptions;
        GetSettings().subscriptions.clear();
    }
    void TearDown() override
    {
        GetSettings().subscriptions = savedSubscriptions;
        DoubleTest::TearDown();
    }
    // The Save dialog answers `path` (empty: cancelled) and remembers what it proposed.
    void AnswerSave(const std::string& path)
    {
        // The path is captured by value because the job calls the hook after AnswerSave has
        // returned, when the caller's string may be gone. Returning false for an empty path is how
        // the job learns of a cancel.
        hooks.hooks().chooseSaveFile = [this, path](const std::string& proposed, std::string& chosen) {
            proposals.push_back(proposed);
            chosen = path;
            return !path.empty();
        };
    }
    // The same for the Open dialog. Both hooks append to one list, so a test that uses both sees
    // the proposed names in the order the dialogs were opened.
    void AnswerOpen(const std::string& path)
    {
        hooks.hooks().chooseOpenFile = [this, path](const std::string& proposed, std::string& chosen) {
            proposals.push_back(proposed);
            chosen = path;
            return !path.empty();
        };
    }
    // Covers jobs that need only a code, a channel, a text and a number; tests that set text2,
    // nodes or exportWork fill the record themselves. A job that does not end in time fails the
    // test but lets it go on.
    static void Run(std::int32_t code, const std::string& channelId = "0", const std::string& text = "",
                    std::uintptr_t param = 0)
    {
        JobRecord job;
        job.code = code;
        job.channelId = channelId;
        job.text = text;
        job.param = param;
        EXPECT_TRUE(RunJobWithin(job));
    }

    ScopedJobHooks hooks;
    RecordingProgress progress;
    // One entry for each dialog opened, holding the name it proposed. An empty list therefore
    // shows that a job ended without asking the user.
    std::vector<std::string> proposals;
    SubscriptionList savedSubscriptions;
};

SubscriptionPtr Subscription(const std::string& url, bool enabled)
{
    auto item = std::make_shared<SubscriptionItem>();
    item->url = url;
    item->enabled = enabled ? 1 : 0;
    return item;
}

TEST(TemplateFileNameTest, NamesPerTemplate)
{
    // With an extension, "_" and the template name go before the last '.': "nodes.v1.txt" with
    // JSON gives "nodes.v1_JSON.txt". Without one, exactly "SingBox" gives ".json" and exactly
    // "clash" gives ".yaml"; other names give "_name.txt". The match heeds case, so "singbox"
    // gives "nodes_singbox.txt".
    struct Case {
        const char* chosen;
        const char* templateName;
        const char* file;
    };
    const Case cases[] = {
        {"C:\\out\\nodes.txt", "URL", "C:\\out\\nodes_URL.txt"},
        {"C:\\out\\nodes.txt", "clash", "C:\\out\\nodes_clash.txt"},
        // A '.' in a folder's name is no extension of the file's.
        {"C:\\my.dir\\nodes", "URL", "C:\\my.dir\\nodes_URL.txt"},
        {"C:\\my.dir\\nodes", "clash", "C:\\my.dir\\nodes.yaml"},
        {"C:/my.dir/nodes", "base64", "C:/my.dir/nodes_base64.txt"},
        {"C:\\my.dir\\nodes.v1.txt", "JSON", "C:\\my.dir\\nodes.v1_JSON.txt"},
        {"nodes.txt", "URL", "nodes_URL.txt"},
        {"my.dir\\nodes", "URL", "my.dir\\nodes_URL.txt"},
        {"C:\\out\\nodes", "SingBox", "C:\\out\\nodes.json"},
        {"C:\\out\\nodes", "clash", "C:\\out\\nodes.yaml"},
        {"C:\\out\\nodes", "v2ray", "C:\\out\\nodes_v2ray.txt"},
        {"C:\\out\\nodes", "singbox", "C:\\out\\nodes_singbox.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(TemplateFileName(c.chosen, c.templateName), c.file) << c.chosen;
    // ".txt" is added only where the name has no extension; one the user typed, such as ".csv",
    // stays.
    EXPECT_EQ(WithTextExtension("C:\\a\\b"), "C:\\a\\b.txt");
    EXPECT_EQ(WithTextExtension("C:\\a\\b.csv"), "C:\\a\\b.csv");
}

// Job 48 writes what its own work holds, whatever the settings' templates say meanwhile, and
// reports on a record of its own in the channel's pane.
TEST_F(JobDispatcherTest, TemplateExportWritesTheJobsOwnWork)
{
    ScratchFolder folder("job48");
    std::vector<ExportTemplate> saved = GetSettings().exportTemplates;
    // With the settings' templates emptied, the three files can come only from the work the job
    // carries.
    GetSettings().exportTemplates.clear();
    auto work = std::make_shared<FixedExportWork>(std::vector<std::string>{"SingBox", "clash", "URL"},
                                                  std::vector<std::string>{"{sing}", "proxies: []", ""});
    JobRecord job;
    job.code = ExportTemplatesJob;
    job.channelId = "4711";
    job.exportWork = work;

    // "out" has no extension, so the three templates lead to out.json, out.yaml and out_URL.txt.
    AnswerSave(folder.File("out"));
    EXPECT_TRUE(RunJobWithin(job));
    EXPECT_EQ(ReadWholeFile(folder.File("out.json")), "{sing}");
    EXPECT_EQ(ReadWholeFile(folder.File("out.yaml")), "proxies: []");
    EXPECT_TRUE(FileOrFolderExists(folder.File("out_URL.txt")));  // an empty conversion is an empty file
    // One dialog serves all three files, and it proposes no name.
    EXPECT_EQ(proposals, std::vector<std::string>{""});
    EXPECT_EQ(work->built, (std::vector<std::size_t>{0, 1, 2}));
    const std::vector<RecordingProgress::Call> starts = progress.Named("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].name, "exportprogress");
    EXPECT_EQ(starts[0].count, 3);
    // The record's index is the job's channel id read as a number, although this test opens no
    // such channel.
    EXPECT_EQ(starts[0].index, 4711);
    // Three files must give exactly three item reports, so builds as short as these may add none
    // in between.
    EXPECT_EQ(progress.Named("item").size(), 3u);

    // The same job with an extension in the chosen name: SingBox and clash now lose their own
    // extensions and are named like the others.
    AnswerSave(folder.File("x.txt"));
    EXPECT_TRUE(RunJobWithin(job));
    EXPECT_EQ(ReadWholeFile(folder.File("x_SingBox.txt")), "{sing}");
    EXPECT_EQ(ReadWholeFile(folder.File("x_clash.txt")), "proxies: []");

    // A cancelled dialog converts nothing; a job without work asks nothing.
    work->built.clear();
    // The list of built indexes was emptied just before, so any conversion after the cancel would
    // show in it.
    AnswerSave("");
    EXPECT_TRUE(RunJobWithin(job));
    EXPECT_TRUE(work->built.empty());
    proposals.clear();
    AnswerSave(folder.File("y.txt"));
    Run(ExportTemplatesJob);
    EXPECT_TRUE(proposals.empty());
    EXPECT_FALSE(FileOrFolderExists(folder.File("y_URL.txt")));

    GetSettings().exportTemplates = saved;
}

TEST_F(JobDispatcherTest, SubscriptionImportRules)
{
    ScratchFolder folder("job24");
    const std::string file = folder.File("Sub.txt");
    // A line with no comma is a URL alone; one with two commas is enabled, name, URL. Both "\r\n"
    // and "\n" end a line. Of these eight lines four are kept, in file order and without gaps, so
    // the d.example line becomes entry 2.
    WriteWholeFile(file,
                   "true,Thirty characters long name!,https://a.example/sub\r\n"
                   "https://b.example/only-url\n"
                   "1234567\n"                               // 7 characters: skipped
                   "0,https://c.example/x\n"                 // one comma: skipped
                   "1,n,u,extra\n"                           // four fields: skipped
                   "0,off,https://d.example/s\n"
                   "1,on,https://e.example/s\n" +
                       std::string(261, 'x') + "\n");        // too long: skipped
    AnswerOpen(file);
    Run(ImportSubscriptionsJob);
    EXPECT_EQ(proposals, std::vector<std::string>{"Sub.txt"});
    const SubscriptionList& list = GetSettings().subscriptions;
    // Must stop the test on a wrong count, since the checks below index up to entry 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->url, "https://a.example/sub");
    EXPECT_STREQ(list[0]->name, "Thirty characters l");  // its first 19
    EXPECT_EQ(list[0]->enabled, 1);
    EXPECT_EQ(list[1]->url, "https://b.example/only-url");
    // A line holding only a URL takes its name from the start of that URL and comes in disabled.
    EXPECT_STREQ(list[1]->name, "https");
    EXPECT_EQ(list[1]->enabled, 0);
    EXPECT_EQ(list[2]->enabled, 0);
    EXPECT_STREQ(list[3]->name, "on");
    EXPECT_EQ(list[3]->enabled, 1);

    // The export writes what the import reads, with ".txt" added to a name without '.'.
    AnswerSave(folder.File("export"));
    // The round trip shows what the import stored: the first line's "true" comes back as 1 and its
    // long name comes back already cut.
    Run(ExportSubscriptionsJob);
    EXPECT_EQ(ReadWholeFile(folder.File("export.txt")),
              "1,Thirty characters l,https://a.example/sub\r\n0,https,https://b.example/only-url\r\n"
              "0,off,https://d.example/s\r\n1,on,https://e.example/s\r\n");

    // A cancelled dialog ends the job.
    AnswerOpen("");
    Run(ImportSubscriptionsJob);
    EXPECT_EQ(GetSettings().subscriptions.size(), 4u);
}

TEST_F(JobDispatcherTest, SubscriptionUpdatePassesCountsAndMarksTheFetchedItem)
{
    TestChannel channel;
    // The channel has no subscriptions of its own: the settings' list is used. The disabled
    // item in the middle is passed over.
    SubscriptionList& list = GetSettings().subscriptions;
    // Three of the four items are enabled, so three requests are expected and the remaining counts
    // run 2, 1, 0.
    list = {Subscription("https://s/1", true), Subscription("https://s/off", false), Subscription("https://s/2", true),
            Subscription("https://s/3", true)};
    // Every download answers one result row naming the channel and the URL.
    engine().ScriptEvent("GoGetSubscribe", 30, SubscriptionResult, "{arg4}", "",
                         "{arg3}\b{arg5}\b0\b\b\b\b\b\b100\b\b\b");
    Run(UpdateSubscriptionsJob, channel.Id(), "");
    // The items are marked by the scripted result events, not by the requests themselves, so
    // progress may be read only once these have been delivered.
    ASSERT_TRUE(engine().WaitForEvents());

    auto calls = engine().CallsNamed("GoGetSubscribe");
    ASSERT_EQ(calls.size(), 3u);
    const char* urls[] = {"https://s/1", "https://s/2", "https://s/3"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].args[3], channel.Id());
        EXPECT_EQ(calls[i].args[4], std::to_string(2 - i));  // the remaining count
        EXPECT_EQ(calls[i].args[5], urls[i]);
        EXPECT_EQ(calls[i].args[8], "3");
        EXPECT_EQ(calls[i].args[9], "15");
    }
    for (const SubscriptionPtr& item : list) {
        if (item->enabled) EXPECT_FLOAT_EQ(item->targetProgress, 1.0f) << item->url;
        else EXPECT_FLOAT_EQ(item->targetProgress, 0.0f) << item->url;
    }
    auto starts = progress.Named("start");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0].count, 3);
    // The job was started with an empty text and still reports under "mainprogress".
    EXPECT_EQ(starts[0].name, "mainprogress");
    EXPECT_EQ(starts[0].index, channel.channel->id);
    EXPECT_EQ(starts[0].timeoutMs, 90000);
}

TEST_F(JobDispatcherTest, SubscriptionUpdateUsesTheChannelsOwnList)
{
    TestChannel channel;
    SubscriptionPtr own = Subscription("https://own/1", true);
    // Both lists get one enabled item with a different URL, so the single request tells which list
    // was used. The items are also kept in local pointers so their marks can be read afterwards.
    channel.channel->subscriptions = {own};
    // The settings' list must not be the one marked.
    SubscriptionPtr other = Subscription("https://settings/1", true);
    GetSettings().subscriptions = {other};
    engine().ScriptEvent("GoGetSubscribe", 10, SubscriptionResult, "{arg4}", "",
                         "{arg3}\b{arg5}\b0\b\b\b\b\b\b100\b\b\b");
    Run(UpdateSubscriptionsJob, channel.Id(), "mainprogress");
    ASSERT_TRUE(engine().WaitForEvents());
    auto calls = engine().CallsNamed("GoGetSubscribe");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[5], "https://own/1");
    EXPECT_FLOAT_EQ(own->targetProgress, 1.0f);
    EXPECT_FLOAT_EQ(own->shownProgress, 0.0f);  // "mainprogress": no per-item bar
    EXPECT_FLOAT_EQ(other->targetProgress, 0.0f);
}

TEST_F(JobDispatcherTest, SubscriptionUpdateTakesTheCallersProxyAndTheUrlsOfItsStart)
{
    TestChannel channel;
    channel.channel->activeNode.link = "socks5://127.0.0.1:1081";
    SubscriptionPtr first = Subscription("https://own/1", true);
    SubscriptionPtr second = Subscription("https://own/2", true);
    channel.channel->subscriptions = {first, second};
    const std::uint8_t savedFlag = GetSettings().useDownloadProxy;
    GetSettings().useDownloadProxy = 1;
    // The first download is held; meanwhile the page edits the second URL under the lock.
    engine().Hold("GoGetSubscribe", true);
    JobRecord job;
    job.code = UpdateSubscriptionsJob;
    job.channelId = channel.Id();
    job.text2 = "http://page-proxy:8080";
    // The job runs beside the test here, because the test has to act while the first download is
    // held.
    JobRun run(job);
    // Once the first request has gone out, the job has already taken its list of URLs. An edit
    // made before this point could reach the job and make the check of the second URL meaningless.
    ASSERT_TRUE(engine().WaitForCalls("GoGetSubscribe", 1));
    {
        // The lock covers only the edit and is released before the download is let go, so the job
        // cannot be left waiting for it.
        std::lock_guard<std::mutex> lock(channel.channel->mutex);
        second->url = "https://edited/2";
    }
    engine().Hold("GoGetSubscribe", false);
    ASSERT_TRUE(run.Wait(10000));
    GetSettings().useDownloadProxy = savedFlag;

    auto calls = engine().CallsNamed("GoGetSubscribe");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[5], "https://own/1");
    EXPECT_EQ(calls[1].args[5], "https://own/2");  // the URL as the job found it
    // The proxies travel in one argument, one per line: the caller's from text2 first, then the
    // link of the channel's active node.
    for (const DoubleCall& call : calls) EXPECT_EQ(call.args[6], "http://page-proxy:8080\nsocks5://127.0.0.1:1081");
}

TEST_F(JobDispatcherTest, SubscriptionUpdateNeedsAnExactChannel)
{
    TestChannel channel;
    channel.channel->subscriptions = {Subscription("https://own/1", true)};
    // A negative id, an empty one, digits followed by a letter, an id no channel has, and one
    // beyond 32 bits. The channel has an enabled item, so a loose match to it would show up as a
    // request.
    for (const std::string& id : {std::string("-1"), std::string(""), std::string("12a"),
                                 std::to_string(channel.channel->id + 1), std::string("99999999999")})
        Run(UpdateSubscriptionsJob, id, "");
    Run(UpdateSubscriptionsJob, channel.Id(), "");  // enabled items: one request
    // The engine's record of calls adds up over the test: none from the five bad ids and one from
    // the exact id. The same total after the next run means that run asked for nothing.
    EXPECT_EQ(engine().CallsNamed("GoGetSubscribe").size(), 1u);
    channel.channel->subscriptions = {Subscription("https://own/1", false)};
    Run(UpdateSubscriptionsJob, channel.Id(), "");  // none enabled: nothing
    EXPECT_EQ(engine().CallsNamed("GoGetSubscribe").size(), 1u);
}

TEST_F(JobDispatcherTest, LinkExportUsesOwnLinkOrBuildsOne)
{
    ScratchFolder folder("job21");
    TestChannel channel(2);
    NodePtr plain = channel.Node(1);
    plain->link.clear();
    plain->scheme = "http";
    plain->server = "h";
    plain->port = 8080;
    GetSettings().exportList = &channel.channel->nodes;
    AnswerSave(folder.File("links"));
    Run(ExportLinksJob);
    EXPECT_EQ(ReadWholeFile(folder.File("links.txt")), "vmess://node0\nhttp://h:8080\n");
    EXPECT_EQ(proposals, std::vector<std::string>{"Proxy.txt"});

    // A list no registered channel owns any more is not read.
    NodeList stray = {TestChannel::MakeNode(5)};
    GetSettings().exportList = &stray;
    AnswerSave(folder.File("stray.txt"));
    Run(ExportLinksJob);
    EXPECT_EQ(ReadWholeFile(folder.File("stray.txt")), "");
    // Takes the pointer off the local list and leaves the nodes carried by the job as the only
    // source for the exports below.
    GetSettings().exportList = nullptr;

    // A filtered view's nodes travel with the job, in the view's order, while their channel is
    // open.
    JobRecord job;
    job.code = ExportLinksJob;
    job.channelId = channel.Id();
    job.nodes = std::make_shared<const NodeList>(NodeList{channel.Node(1), channel.Node(0)});
    AnswerSave(folder.File("filtered"));
    EXPECT_TRUE(RunJobWithin(job));
    EXPECT_EQ(ReadWholeFile(folder.File("filtered.txt")), "http://h:8080\nvmess://node0\n");
    // The nodes still travel with the job, but no open channel has this id, so the file is made
    // and left empty.
    job.channelId = std::to_string(channel.channel->id + 1);
    AnswerSave(folder.File("closed.txt"));
    EXPECT_TRUE(RunJobWithin(job));
    EXPECT_EQ(ReadWholeFile(folder.File("closed.txt")), "");
}

TEST_F(JobDispatcherTest, DownloadProxyOrder)
{
    TestChannel channel(3);
    std::int32_t paneChannel = channel.channel->id;
    // The hook holds the variable by reference, so assigning paneChannel further down changes
    // which channel the pane belongs to.
    hooks.hooks().paneChannelId = [&paneChannel](const TabPane*) { return paneChannel; };
    char* saved = std::getenv("http_proxy");
    // Copied at once, because the pointer from getenv may no longer hold once _putenv_s changes
    // the variable.
    const std::string savedProxy = saved != nullptr ? saved : "";
    const bool hadProxy = saved != nullptr;

    channel.Node(1)->active = 1;
    EXPECT_EQ(GetDownloadProxy(nullptr), channel.Node(1)->link);  // the active node of the pane's channel
    EXPECT_EQ(GetDownloadProxy(nullptr, 7), channel.Node(1)->link);

    // Without an active node (no pane, a closed channel's pane, or none active): the system
    // proxy, then the environment.
    for (std::int32_t id : {-1, channel.channel->id + 1000, channel.channel->id}) {
        paneChannel = id;
        channel.Node(1)->active = 0;
        const std::string system = QuerySystemProxy();
        _putenv_s("http_proxy", "127.0.0.1:3128");
        EXPECT_EQ(GetDownloadProxy(nullptr), system.empty() ? "http://127.0.0.1:3128" : "http://" + system) << id;
        _putenv_s("http_proxy", "socks5://127.0.0.1:1080");
        EXPECT_EQ(GetDownloadProxy(nullptr), system.empty() ? "socks5://127.0.0.1:1080" : "http://" + system);
        _putenv_s("http_proxy", "");
        EXPECT_EQ(GetDownloadProxy(nullptr), system.empty() ? "" : "http://" + system);
    }
    // On Windows an empty value removes the variable, which restores the state of a run that had
    // none.
    _putenv_s("http_proxy", hadProxy ? savedProxy.c_str() : "");
}

TEST_F(JobDispatcherTest, EngineListsAndCrawlErrors)
{
    ScratchFolder folder("job25");
    engine().SetDefaultAnswer("GoGetServers", "[servers]");
    engine().SetDefaultAnswer("GoGetfinishedurls", "u1\nu2");
    AnswerSave(folder.File("servers"));
    Run(ExportSpeedServersJob);
    // The engine's answer is written as it came, with one "\r\n" after it; line breaks inside an
    // answer, as in "u1\nu2" below, are not converted.
    EXPECT_EQ(ReadWholeFile(folder.File("servers.txt")), "[servers]\r\n");
    AnswerSave(folder.File("urls.list"));
    Run(ExportFinishedUrlsJob);
    EXPECT_EQ(ReadWholeFile(folder.File("urls.list")), "u1\nu2\r\n");

    TestChannel channel;
    TestResultRecord row;
    row.s2 = "http://x";
    row.s9 = "dial:timout";
    channel.channel->urlResults["http://x"] = row;
    AnswerSave(folder.File("err"));
    Run(ExportCrawlErrorsJob, channel.Id());
    // A row is s2, a comma, s9 and "\n"; the closing "\r\n" follows the last row.
    EXPECT_EQ(ReadWholeFile(folder.File("err.txt")), "http://x,dial:timout\n\r\n");
    AnswerSave(folder.File("none.txt"));
    // With no such channel the file is still made, but without even the closing "\r\n".
    Run(ExportCrawlErrorsJob, "-1");
    EXPECT_EQ(ReadWholeFile(folder.File("none.txt")), "");

    WriteWholeFile(folder.File("in.txt"), "[imported]");
    AnswerOpen(folder.File("in.txt"));
    Run(ImportSpeedServersJob);
    auto imports = engine().CallsNamed("GoImportServer");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].args[0], "[imported]");
    EXPECT_EQ(proposals.back(), "TestSpeed.txt");
}

TEST_F(JobDispatcherTest, FileChoiceForAWindow)
{
    std::vector<std::pair<std::uintptr_t, unsigned>> posted;
    hooks.hooks().postWindowMessage = [&](std::uintptr_t window, unsigned message) {
        posted.emplace_back(window, message);
    };
    GetSettings().SetCommandWord("old");
    // Both fields start as "old", so the test can tell a path that was emptied from one never
    // touched, and can see that the sort key is left alone.
    GetSettings().SetChosenFilePath("old");
    AnswerOpen("");
    // The number is only passed through to the hook, which records it. A cancelled dialog still
    // posts to the window, so the receiver has to read the stored path, empty in this case, to
    // learn the outcome.
    Run(ChooseFileForWindowJob, "0", "", 0x1234);
    EXPECT_EQ(GetSettings().GetChosenFilePath(), "");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, 0x1234u);
    EXPECT_EQ(posted[0].second, 3225u);
    EXPECT_EQ(proposals.back(), "*.*");

    AnswerOpen("C:\\chosen.txt");
    Run(ChooseFileForWindowJob, "0", "", 0x1234);
    EXPECT_EQ(GetSettings().GetChosenFilePath(), "C:\\chosen.txt");
    Run(ChooseFileForWindowJob, "0", "", 0);  // no window: nothing posted, nothing kept
    // The two runs with a window make two posts; the third adds none and also empties the path the
    // second had stored.
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(GetSettings().GetChosenFilePath(), "");
    // The table's sort key is a field of its own: a file choice never changes it.
    EXPECT_EQ(GetSettings().GetCommandWord(), "old");
}

TEST_F(JobDispatcherTest, SpeedServerCheckStartsEveryServer)
{
    AppSettings& settings = GetSettings();
    {
        // The list is filled under its lock, which is released before the job starts so that the
        // job can take it.
        std::lock_guard<std::mutex> lock(settings.listLock);
        settings.speedServers.clear();
        for (const char* url : {"http://a/dl", "http://b/dl"}) {
            auto server = std::make_shared<SpeedServer>();
            server->url = url;
            // Set to a value other than 0 so that the check at the end proves the job reset it.
            server->stop = 2;
            settings.speedServers.push_back(server);
        }
    }
    // The job itself carries channel "0", so the 77 expected in the progress record can come only
    // from this hook.
    hooks.hooks().paneChannelId = [](const TabPane*) { return 77; };
    Run(CheckSpeedServersJob);
    auto calls = engine().CallsNamed("GoCheckSpeedsite");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[2], "mainprogress");
    EXPECT_EQ(calls[1].args[3], "1");
    EXPECT_EQ(calls[1].args[4], "http://b/dl");
    auto starts = progress.Named("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].count, 2);
    EXPECT_EQ(starts[0].index, 77);
    EXPECT_EQ(starts[0].timeoutMs, 30000);
    // Held to the end of the test, covering both the checks and the emptying of the list.
    std::lock_guard<std::mutex> lock(settings.listLock);
    EXPECT_EQ(settings.speedServers[0]->stop, 0);
    EXPECT_FLOAT_EQ(settings.speedServers[0]->checkProgress, 0.01f);
    settings.speedServers.clear();
}

}  // namespace
