// Exports whose file the system refuses to make: a folder gone while the export was prepared, a
// name too long, a name held by a folder, a read-only volume. Each used to end without a word,
// looking exactly like a good export. And a chosen path whose temporary name beside it passes
// MAX_PATH, which the system can write, is written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "common/wide_file.h"
#include "engine/job_dispatcher.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "tests/engine/job_test_support.h"
#include "tests/support/test_paths.h"

namespace {

class ExportRefusedTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        savedShellHooks_ = GetShellHooks();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) { Record(text); };
        GetShellHooks().showChannelToast = [this](const std::string& text, std::int32_t) { Record(text); };
        hooks_.hooks().chooseSaveFile = [this](const std::string&, std::string& chosen) {
            chosen = chosen_;
            return !chosen.empty();
        };
        savedSubscriptions_ = GetSettings().subscriptions;
        GetSettings().subscriptions.clear();
        auto item = std::make_shared<SubscriptionItem>();
        item->url = "https://sub.example/list.txt";
        item->enabled = 1;
        GetSettings().subscriptions.push_back(item);
        GetSettings().exportList = &channel_.channel->nodes;
        engine().SetDefaultAnswer("GoGetServers", "server list");
        engine().SetDefaultAnswer("GoGetfinishedurls", "finished urls");
    }
    void TearDown() override
    {
        GetShellHooks() = savedShellHooks_;
        GetSettings().subscriptions = savedSubscriptions_;
        GetSettings().exportList = nullptr;
        DoubleTest::TearDown();
    }

    struct Export {
        JobCode code;
        const char* name;  // the single-file exports' proposed name, or the one template's
    };
    // Every job that writes a file the user chose.
    static std::vector<Export> Exports()
    {
        return {{ExportLinksJob, "Proxy.txt"},      {ExportSubscriptionsJob, "Sub.txt"},
                {ExportSpeedServersJob, "TestSpeed.txt"}, {ExportFinishedUrlsJob, "url.txt"},
                {ExportCrawlErrorsJob, "err.txt"},  {ExportTemplatesJob, "URL"}};
    }
    // Runs the export to the chosen path; the path of the file it was to leave.
    std::string RunExport(const Export& e, const std::string& chosen)
    {
        chosen_ = chosen;
        ClearToasts();
        JobRecord job;
        job.code = e.code;
        job.channelId = channel_.Id();
        std::string file = chosen;
        if (e.code == ExportTemplatesJob) {
            job.exportWork = std::make_shared<FixedExportWork>(std::vector<std::string>{e.name},
                                                               std::vector<std::string>{"vmess://node0\n"});
            file = TemplateFileName(chosen, e.name);
        }
        EXPECT_TRUE(RunJobWithin(job));
        return file;
    }
    // The one notice of a file not left: both languages, the file's name, the system's reason.
    void ExpectTold(const std::string& file, const std::string& reason)
    {
        const std::vector<std::string> toasts = Toasts();
        ASSERT_EQ(toasts.size(), 1u) << "no word of the file not written";
        const std::string& text = toasts[0];
        EXPECT_NE(text.find(u8"无法写入"), std::string::npos) << text;
        EXPECT_NE(text.find("could not be written"), std::string::npos) << text;
        // A name too long for the notice is shortened, so that both halves fit.
        const std::string name = GetFileName(file);
        EXPECT_NE(text.find("\"" + (name.size() > 60 ? name.substr(0, 40) : name + "\"")), std::string::npos) << text;
        if (!reason.empty()) EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_LT(text.size(), 520u) << text;
    }

    std::vector<std::string> Toasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        return toasts_;
    }
    void ClearToasts()
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        toasts_.clear();
    }

    TestChannel channel_{3};

private:
    void Record(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(toastMutex_);
        toasts_.push_back(text);
    }

    ScopedJobHooks hooks_;
    ShellHooks savedShellHooks_;
    SubscriptionList savedSubscriptions_;
    std::string chosen_;
    std::mutex toastMutex_;
    std::vector<std::string> toasts_;
};

// A folder under the test's scratch folder, made when missing; ends in '\\'.
std::string Folder(const ScratchFolder& scratch, const std::string& relative)
{
    const std::string folder = scratch.File(relative) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

TEST_F(ExportRefusedTest, AFileTheSystemRefusesIsToldWithItsReason)
{
    const ScratchFolder scratch("export_refused");
    for (const Export& e : Exports()) {
        SCOPED_TRACE(e.name);
        {
            // The folder chosen in the dialog is gone by the time the export writes.
            const std::string gone = Folder(scratch, "gone_folder");
            RemoveDirectoryA(gone.c_str());
            const std::string file = RunExport(e, gone + "out.txt");
            ExpectTold(file, SystemErrorText(ERROR_PATH_NOT_FOUND));
        }
        {
            // The name is held by a folder: the file cannot take it.
            const std::string folder = Folder(scratch, "held_names");
            const std::string held = folder + (e.code == ExportTemplatesJob ? "out_URL.txt" : "out.txt");
            CreateDirectoryA(held.c_str(), nullptr);
            const std::string file = RunExport(e, folder + "out.txt");
            EXPECT_EQ(file, held);
            ExpectTold(file, std::string());
            RemoveDirectoryA(held.c_str());
        }
        {
            // A name longer than a folder entry can be.
            const std::string file = RunExport(e, Folder(scratch, "long_names") + std::string(300, 'n') + ".txt");
            ExpectTold(file, std::string());
        }
    }
}

// The chosen path is within MAX_PATH; the temporary name the write goes through beside it is not.
TEST_F(ExportRefusedTest, APathTheSystemCanWriteIsWrittenHoweverLongItsTemporaryName)
{
    const ScratchFolder scratch("export_long_path");
    std::string relative = "deep";
    while (scratch.File(relative).size() < 200) relative += "\\" + std::string(40, 'd');
    std::string folder;
    for (std::size_t at = relative.find('\\'); ; at = relative.find('\\', at + 1)) {
        folder = Folder(scratch, relative.substr(0, at));
        if (at == std::string::npos) break;
    }
    for (const Export& e : Exports()) {
        SCOPED_TRACE(e.name);
        std::string chosen = folder + "out";
        chosen += std::string(MAX_PATH - 1 - chosen.size() - (e.code == ExportTemplatesJob ? 8 : 4), 'x') + ".txt";
        const std::string file = RunExport(e, chosen);
        ASSERT_LT(file.size(), static_cast<std::size_t>(MAX_PATH));
        EXPECT_TRUE(Toasts().empty()) << Toasts()[0];
        EXPECT_FALSE(ReadWholeFile(file).empty()) << file;
        DeleteFileA(file.c_str());
    }
}

// A volume mounted read-only (full_volume.sh mounts one and names it in CORVO_READONLY_VOLUME,
// with "Proxy.txt" on it): a new file and a file that is there are both told, and the file that
// is there stays as it was.
TEST_F(ExportRefusedTest, AnExportToAReadOnlyVolumeIsTold)
{
    const char* volume = std::getenv("CORVO_READONLY_VOLUME");
    if (volume == nullptr || *volume == '\0')
        GTEST_SKIP() << "CORVO_READONLY_VOLUME names no read-only folder (full_volume.sh sets it)";
    const std::string folder = std::string(volume) + "\\";
    const std::string before = ReadWholeFile(folder + "Proxy.txt");
    ASSERT_FALSE(before.empty());
    for (const Export& e : Exports()) {
        for (const std::string& name : {std::string("Proxy.txt"), std::string("new.txt")}) {
            SCOPED_TRACE(std::string(e.name) + " to " + name);
            const std::string file = RunExport(e, folder + name);
            ExpectTold(file, std::string());
        }
    }
    EXPECT_EQ(ReadWholeFile(folder + "Proxy.txt"), before);
}

}  // namespace
