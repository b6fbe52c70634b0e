// The export pop-up's job reports progress while it builds a file, not only once it is written:
// the library converts a channel's whole list in one call, minutes for 100,000 nodes, and the
// bar of a record that hears nothing for 30 s is removed while the export runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/job_dispatcher.h"
#include "engine/shell_hooks.h"
#include "tests/engine/job_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// Builds each file only once the job has reported that file twice while it was being built, or
// gives up after a bound far past the job's beat; what it saw is kept.
class SlowExportWork : public ExportWork {
public:
    SlowExportWork(RecordingProgress& progress, std::size_t files) : progress_(progress), files_(files) {}
    std::size_t TemplateCount() const override { return files_; }
    std::string TemplateName(std::size_t index) const override { return "T" + std::to_string(index); }
    std::string BuildContent(std::size_t index) override
    {
        const std::size_t before = ReportsOf(index).size();
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReportsOf(index).size() < before + 2 && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        duringBuild.push_back(ReportsOf(index));
        return "content " + std::to_string(index);
    }
    std::vector<RecordingProgress::Call> ReportsOf(std::size_t index)
    {
        std::vector<RecordingProgress::Call> reports;
        for (const RecordingProgress::Call& call : progress_.Named("item"))
            if (call.index == static_cast<int>(index)) reports.push_back(call);
        return reports;
    }
    std::vector<std::vector<RecordingProgress::Call>> duringBuild;

private:
    RecordingProgress& progress_;
    std::size_t files_;
};

class ExportProgressTest : public DoubleTest {
protected:
    ScopedJobHooks hooks;
    RecordingProgress progress;
};

TEST_F(ExportProgressTest, TheBarHearsOfEachFileWhileItIsBuilt)
{
    const ScratchFolder folder("export_progress");
    hooks.hooks().chooseSaveFile = [&folder](const std::string&, std::string& chosen) {
        chosen = folder.File("out.txt");
        return true;
    };
    auto work = std::make_shared<SlowExportWork>(progress, 2);
    JobRecord job;
    job.code = ExportTemplatesJob;
    job.channelId = "4711";
    job.exportWork = work;
    ASSERT_TRUE(RunJobWithin(job, 120000));

    ASSERT_EQ(work->duringBuild.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::vector<RecordingProgress::Call>& seen = work->duringBuild[i];
        ASSERT_GE(seen.size(), 2u) << "no report while the file was built";
        int last = 0;
        for (const RecordingProgress::Call& call : seen) {
            EXPECT_EQ(call.name, "exportprogress");
            EXPECT_GT(call.count, 0);
            EXPECT_LT(call.count, 100) << "a file told done before it was written";
            EXPECT_GE(call.count, last) << "the bar went back";
            last = call.count;
        }
        // Then the file itself, written, ends its item.
        const std::vector<RecordingProgress::Call> all = work->ReportsOf(i);
        bool done = false;
        for (const RecordingProgress::Call& call : all) done = done || call.count == 100;
        EXPECT_TRUE(done);
        EXPECT_EQ(ReadWholeFile(folder.File("out_T" + std::to_string(i) + ".txt")), "content " + std::to_string(i));
    }
}

}  // namespace
