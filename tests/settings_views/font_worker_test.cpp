/*
 * Runs a FontWorker against a build function that blocks until the test opens a gate, so the test
 * decides which requests are waiting when a build ends. Requests go in through worker.Request.
 * Results come out through two fields of the settings, the atlas pointer in fontAtlasHandOver and
 * the flag fontsReady, which are read for their final values after WaitIdle. The gate counts
 * builds from the start of the test, so a second build needs Release(2), not another Release(1).
 */
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "common/worker_threads.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/font_worker.h"

namespace {

// Builds stand-in atlases, one per request, each held until the test lets it finish.
class GatedBuilds {
public:
    ImFontAtlas* Build(const FontRequest& request)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        started_.push_back(request.size);
        changed_.notify_all();
        // The n-th build passes once released_ is at least n. Waiting gives up mutex_, so the test
        // can call Started or Release while a build is held here.
        changed_.wait(lock, [&] { return released_ >= started_.size(); });
        // A negative size plays the font that cannot be built. The throw comes before the atlas is
        // allocated, so a failed build leaves nothing to free.
        if (request.size < 0) throw std::runtime_error("no font");
        ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
        sizes_[atlas] = request.size;
        return atlas;
    }
    void WaitStarted(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= count; }));
    }
    void Release(std::size_t count)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = count;
        changed_.notify_all();
    }
    std::vector<int> Started()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    int SizeOf(ImFontAtlas* atlas)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Null and unknown pointers give -1, so a missing atlas fails the size comparison without
        // adding an entry to the map.
        return sizes_.count(atlas) ? sizes_[atlas] : -1;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_;
    std::size_t released_ = 0;
    std::map<ImFontAtlas*, int> sizes_;
};

class FontWorkerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave a build held at the gate; a total
        // far above the number of builds lets it end, so WaitIdle can return. After that the
        // exchange takes over an atlas nobody collected.
        builds.Release(1000);
        worker.WaitIdle(10000);
        if (ImFontAtlas* left = settings.fontAtlasHandOver.exchange(nullptr)) IM_DELETE(left);
    }
    AppSettings settings;
    GatedBuilds builds;
    // Declared last so that it is destroyed first: its build function uses builds, and it was
    // given settings.
    FontWorker worker{settings, [this](const FontRequest& request) { return builds.Build(request); }};
};

}  // namespace

TEST_F(FontWorkerTest, BurstBuildsTheRunningAndTheNewestRequestOnly)
{
    worker.Request({"a.ttf", 16});
    // Without this wait, 17 could replace 16 before the first build began, and the sizes built
    // would not be 16 and 20.
    builds.WaitStarted(1);
    for (int size : {17, 18, 19, 20}) worker.Request({"b.ttf", size});
    EXPECT_EQ(settings.fontsReady.load(), 0);
    builds.Release(1);
    // The second build is now held at the gate, so the checks below see a settled state between
    // the two builds.
    builds.WaitStarted(2);
    // The first build ended while a newer request waited: its atlas is not handed over and the
    // flag stays down.
    EXPECT_EQ(settings.fontAtlasHandOver.load(), nullptr);
    EXPECT_EQ(settings.fontsReady.load(), 0);
    builds.Release(2);
    ASSERT_TRUE(worker.WaitIdle(10000));
    EXPECT_EQ(builds.Started(), (std::vector<int>{16, 20}));
    EXPECT_EQ(builds.SizeOf(settings.fontAtlasHandOver.load()), 20);
    EXPECT_EQ(settings.fontsReady.load(), 1);
}

TEST_F(FontWorkerTest, ARequestAfterTheLastBuildStartsANewOne)
{
    worker.Request({"", 18});
    builds.Release(1);
    ASSERT_TRUE(worker.WaitIdle(10000));
    ImFontAtlas* first = settings.fontAtlasHandOver.exchange(nullptr);  // the main loop took it
    EXPECT_EQ(builds.SizeOf(first), 18);
    IM_DELETE(first);

    worker.Request({"", 22});
    EXPECT_EQ(settings.fontsReady.load(), 0);
    builds.Release(2);
    ASSERT_TRUE(worker.WaitIdle(10000));
    EXPECT_EQ(builds.SizeOf(settings.fontAtlasHandOver.load()), 22);
    EXPECT_EQ(settings.fontsReady.load(), 1);
    EXPECT_EQ(worker.BuildCount(), 2u);
}

TEST_F(FontWorkerTest, AFailedBuildRaisesTheFlagAndKeepsTheWorkerGoing)
{
    // The fault count is not reset between tests, so the test compares against its value
    // beforehand.
    const std::size_t faults = ThreadFaultCount();
    worker.Request({"", -1});
    builds.Release(1);
    ASSERT_TRUE(worker.WaitIdle(10000));
    EXPECT_EQ(settings.fontsReady.load(), 1);
    EXPECT_EQ(settings.fontAtlasHandOver.load(), nullptr);
    EXPECT_EQ(ThreadFaultCount(), faults + 1);

    worker.Request({"", 19});
    builds.Release(2);
    ASSERT_TRUE(worker.WaitIdle(10000));
    EXPECT_EQ(builds.SizeOf(settings.fontAtlasHandOver.load()), 19);
}
