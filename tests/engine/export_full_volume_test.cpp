// Exports and the rule download on a volume with no room left: the folder named by
// CORVO_SMALL_VOLUME lies on a small volume of its own (full_volume.sh mounts one); without it
// these cases are skipped. An export of many nodes to such a volume used to leave its file cut in
// the middle of a link, beside a clash file of 0 bytes, and the progress bar ran and went as if
// all was well.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "common/strings.h"
#include "engine/job_dispatcher.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "tests/engine/full_volume_support.h"
#include "tests/engine/job_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// Room left on the volume; every file the cases write is several times larger.
constexpr DWORD kRoom = 16 * 1024;

class ExportFullVolumeTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        volume_ = SmallVolumeFolder();
        if (volume_.empty())
            GTEST_SKIP() << "CORVO_SMALL_VOLUME names no folder on a small volume (full_volume.sh sets it)";
        folder_ = volume_ + "exports\\";
        DeleteFileA((volume_ + "filler").c_str());
        EmptyFolder();
        CreateDirectoryA(folder_.c_str(), nullptr);
        savedShellHooks_ = GetShellHooks();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) { Record(text, 0); };
        GetShellHooks().showChannelToast = [this](const std::string& text, std::int32_t channelId) {
            Record(text, channelId);
        };
        hooks_.hooks().chooseSaveFile = [this](const std::string&, std::string& chosen) {
            chosen = chosen_;
            return !chosen.empty();
        };
        savedSubscriptions_ = GetSettings().subscriptions;
    }
    void TearDown() override
    {
        if (!volume_.empty()) {
            GetShellHooks() = savedShellHooks_;
            GetSettings().subscriptions = savedSubscriptions_;
            GetSettings().exportList = nullptr;
            DeleteFileA((volume_ + "filler").c_str());
            EmptyFolder();
            RemoveDirectoryA(folder_.c_str());
        }
        DoubleTest::TearDown();
    }

    std::string File(const std::string& name) const { return folder_ + name; }
    void FillVolume() { ::FillVolume(volume_ + "filler", kRoom); }
    void ChooseSavePath(const std::string& path) { chosen_ = path; }

    // The names of the files in the export folder, sorted: a temporary left behind shows here.
    std::vector<std::string> Files() const { return FilesIn(folder_, "*"); }
    static std::vector<std::string> FilesIn(const std::string& folder, const std::string& pattern)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + pattern).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
        } while (FindNextFileA(find, &found) != FALSE);
        FindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    struct Toast {
        std::string text;
        std::int32_t channelId;
    };
    std::vector<Toast> Toasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        return toasts_;
    }
    void ClearToasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        toasts_.clear();
    }
    // The notice of a file not written: both languages, the file's name and the system's reason,
    // short enough for the corner notification to show whole (it keeps 519 bytes).
    static void ExpectToldNotWritten(const std::string& text, const std::string& path)
    {
        EXPECT_NE(text.find(u8"无法写入"), std::string::npos) << text;
        EXPECT_NE(text.find("could not be written"), std::string::npos) << text;
        EXPECT_NE(text.find("\"" + GetFileName(path) + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(SystemErrorText(ERROR_DISK_FULL)), std::string::npos) << text;
        EXPECT_LT(text.size(), 520u) << text;
    }

    std::string volume_;
    std::string folder_;

private:
    void Record(const std::string& text, std::int32_t channelId)
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        toasts_.push_back({text, channelId});
    }
    void EmptyFolder()
    {
        for (const std::string& name : FilesIn(folder_, "*")) DeleteFileA(File(name).c_str());
    }

    ScopedJobHooks hooks_;
    ShellHooks savedShellHooks_;
    SubscriptionList savedSubscriptions_;
    std::string chosen_;
    std::mutex toastMutex_;
    std::vector<Toast> toasts_;
};

// The export pop-up's job: each file is whole or absent, a file that was there stays as it was,
// what fits is still written, and one notice names every file that did not fit.
TEST_F(ExportFullVolumeTest, ATemplateExportThatDoesNotFitLeavesNoCutFileAndIsTold)
{
    const std::string before = "{\"outbounds\":[]}";
    ASSERT_TRUE(WriteWholeFile(File("out_JSON.txt"), before));
    std::string links;
    while (links.size() < 8 * kRoom) links += "vmess://" + std::string(300, 'v') + "\n";
    const std::string json = "{\"outbounds\":[" + std::string(8 * kRoom, ' ') + "]}";
    JobRecord job;
    job.code = ExportTemplatesJob;
    job.channelId = "4711";
    job.exportWork = std::make_shared<FixedExportWork>(std::vector<std::string>{"URL", "JSON", "clash"},
                                                       std::vector<std::string>{links, json, "proxies: []\n"});
    ChooseSavePath(File("out.txt"));
    FillVolume();
    ASSERT_TRUE(RunJobWithin(job));

    EXPECT_FALSE(Exists(File("out_URL.txt"))) << "a cut file was left";
    EXPECT_EQ(ReadWholeFile(File("out_JSON.txt")), before);
    EXPECT_EQ(ReadWholeFile(File("out_clash.txt")), "proxies: []\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"out_JSON.txt", "out_clash.txt"}));
    const std::vector<Toast> toasts = Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].channelId, 4711);
    ExpectToldNotWritten(toasts[0].text, File("out_URL.txt"));
    ExpectToldNotWritten(toasts[0].text, File("out_JSON.txt"));
    EXPECT_EQ(toasts[0].text.find("out_clash"), std::string::npos) << toasts[0].text;
}

// The single-file exports (links, subscriptions, speed-test servers, finished URLs, crawl
// errors), each to a name that holds a file and to a new name.
TEST_F(ExportFullVolumeTest, ASingleFileExportThatDoesNotFitLeavesNoCutFileAndIsTold)
{
    TestChannel channel;
    for (int i = 0; i < 400; ++i) {
        NodePtr node = TestChannel::MakeNode(i);
        node->link += "?path=" + std::string(300, 'p');
        channel.channel->nodes.push_back(node);
        TestResultRecord row;
        row.s2 = "http://crawl.example/" + std::to_string(i) + "/" + std::string(300, 'c');
        row.s9 = "dial: time-out";
        channel.channel->urlResults[row.s2] = row;
    }
    GetSettings().exportList = &channel.channel->nodes;
    GetSettings().subscriptions.clear();
    for (int i = 0; i < 400; ++i) {
        auto item = std::make_shared<SubscriptionItem>();
        item->url = "https://sub.example/" + std::to_string(i) + "/" + std::string(300, 's');
        item->enabled = 1;
        GetSettings().subscriptions.push_back(item);
    }
    engine().SetDefaultAnswer("GoGetServers", std::string(8 * kRoom, 's'));
    engine().SetDefaultAnswer("GoGetfinishedurls", std::string(8 * kRoom, 'u'));

    struct Case {
        JobCode code;
        const char* name;
    };
    const Case cases[] = {
        {ExportLinksJob, "Proxy.txt"},         {ExportSubscriptionsJob, "Sub.txt"},
        {ExportSpeedServersJob, "TestSpeed.txt"}, {ExportFinishedUrlsJob, "url.txt"},
        {ExportCrawlErrorsJob, "err.txt"},
    };
    const std::string before = "kept as it was\r\n";
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(File(c.name), before));
        FillVolume();
        for (const std::string& name : {std::string(c.name), "new_" + std::string(c.name)}) {
            SCOPED_TRACE(name);
            ClearToasts();
            JobRecord job;
            job.code = c.code;
            job.channelId = channel.Id();
            ChooseSavePath(File(name));
            ASSERT_TRUE(RunJobWithin(job));
            EXPECT_EQ(Files(), std::vector<std::string>{c.name}) << "a cut or temporary file was left";
            EXPECT_EQ(ReadWholeFile(File(c.name)), before);
            const std::vector<Toast> toasts = Toasts();
            ASSERT_EQ(toasts.size(), 1u);
            EXPECT_EQ(toasts[0].channelId, channel.channel->id);
            ExpectToldNotWritten(toasts[0].text, File(name));
        }
        DeleteFileA((volume_ + "filler").c_str());
        DeleteFileA(File(c.name).c_str());
    }
}

// No caller appends today; an append that stops part way must not leave the file longer than it
// was, and one to a file not there before leaves none.
TEST_F(ExportFullVolumeTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas)
{
    const std::string before = "first line\r\n";
    ASSERT_TRUE(WriteWholeFile(File("log.txt"), before));
    FillVolume();
    const std::string tooLong(8 * kRoom, 'a');
    EXPECT_EQ(WriteOrAppendFile(File("log.txt"), tooLong, false).outcome, FileWriteResult::NotWritten);
    EXPECT_EQ(ReadWholeFile(File("log.txt")), before);
    EXPECT_EQ(WriteOrAppendFile(File("new.txt"), tooLong, false).outcome, FileWriteResult::NotWritten);
    EXPECT_EQ(Files(), std::vector<std::string>{"log.txt"});
    // What fits is appended.
    EXPECT_TRUE(WriteOrAppendFile(File("log.txt"), "second line\r\n", false).Ok());
    EXPECT_EQ(ReadWholeFile(File("log.txt")), before + "second line\r\n");
}

// The split-rule page's restore writes "GFW.yaml" beside the program: full_volume.sh starts this
// program from the small volume for it.
TEST_F(ExportFullVolumeTest, ARuleDownloadThatDoesNotFitKeepsThePreviousRules)
{
    if (ToLowerCopy(GetExeDirectory()) != ToLowerCopy(volume_))
        GTEST_SKIP() << "the program was not started from " << volume_;
    const std::string path = MakeAbsolutePath("GFW.yaml");
    const std::string before = "payload:\n  - \"DOMAIN-SUFFIX,old.example\"\n";
    ASSERT_TRUE(WriteWholeFile(path, before));
    std::string rules = "payload:\n";
    while (rules.size() < 8 * kRoom) rules += "  - \"DOMAIN-SUFFIX,new" + std::to_string(rules.size()) + ".example\"\n";
    engine().ScriptAnswer("GoDownloadGFW", rules);
    FillVolume();
    JobRecord job;
    job.code = DownloadSplitRulesJob;
    ASSERT_TRUE(RunJobWithin(job));

    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(FilesIn(volume_, "GFW.yaml*"), std::vector<std::string>{"GFW.yaml"});
    const std::vector<Toast> toasts = Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    ExpectToldNotWritten(toasts[0].text, path);
    DeleteFileA(path.c_str());
}

}  // namespace
