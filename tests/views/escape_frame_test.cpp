// Escape from the main frame's key handling down to a running latency batch: the frame hands
// the key to the views, whose rule stops the batch, unless a text field or a pop-up had it.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/batch_tests.h"
#include "engine/job_dispatcher.h"
#include "engine/job_queue.h"
#include "shell/pane_services.h"
#include "shell/update_download.h"
#include "tests/frame/frame_fixture.h"
#include "views/proxy_table.h"

namespace {

class EscapeFrameTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program runs
        InstallProxyTableView();
        GetJobQueue().ClearJobAbort();
        channel = MakeChannel(2090);
        for (int i = 0; i < 20; ++i) {
            auto node = std::make_shared<ProxyNode>();
            node->server = "10.0.0." + std::to_string(i + 1);
            node->port = 1080;
            node->type = 12;
            node->link = "socks5://" + node->server + ":1080";
            node->id = NextNodeId();
            channel->nodes.push_back(node);
        }
        GetChannelMap().Insert(channel);
    }
    void TearDown() override
    {
        settings->FinishedTestCount.store(kBatchStopValue);  // a batch a failed case left waiting
        FrameTest::TearDown();
        ResetAppForTests();  // the fixture's window is gone; later tests of this program make their own
        GetPaneServices().proxyTableView = nullptr;
        GetPaneServices().escapePressed = nullptr;
        GetJobQueue().ClearJobAbort();
    }

    // A latency batch over the live list on a worker. The double never answers, so with one
    // test at a time the batch starts two and then waits for a result.
    void StartBatch()
    {
        settings->verifythread = 1;
        JobRecord job;
        job.code = LatencyBatchJob;
        job.channelId = std::to_string(channel->id);
        job.param = reinterpret_cast<std::uintptr_t>(&channel->nodes);
        batchEnded.store(false);
        ASSERT_TRUE(StartWorker("latency batch", [this, job] {
            RunBatchTestJob(job);
            batchEnded.store(true);
        }));
        ASSERT_TRUE(engine->WaitForCalls("GoTestlatency", 2, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(batchEnded.load());
    }
    bool BatchEndsWithin(int ms)
    {
        for (int waited = 0; waited < ms && !batchEnded.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return batchEnded.load();
    }
    // Escape pressed and released over two frames, `extra` drawn after the main frame.
    void Escape(const std::function<void()>& extra)
    {
        imgui->Key(ImGuiKey_Escape, true);
        imgui->Frame([&] {
            DrawMainFrame(*app);
            extra();
        });
        imgui->Key(ImGuiKey_Escape, false);
        imgui->Frame([&] {
            DrawMainFrame(*app);
            extra();
        });
    }

    ChannelPtr channel;
    std::atomic<bool> batchEnded{true};
};

TEST_F(EscapeFrameTest, EscapeStopsARunningBatch)
{
    Frame(2);
    StartBatch();
    Escape([] {});
    EXPECT_TRUE(BatchEndsWithin(3000)) << "the batch still waits after Escape";
    EXPECT_EQ(engine->CallsNamed("GoTestlatency").size(), 2u);
    EXPECT_EQ(engine->CallsNamed("GoTestStop").size(), 1u) << "one stop per key press, not per frame";
    EXPECT_EQ(engine->CallsNamed("GoCrawlerStop").size(), 1u);
    EXPECT_TRUE(GetJobQueue().IsJobAbortRequested());
    EXPECT_FALSE(app->IsProgressRunning());
}

// A program without the views (their hook empty) still ends a batch on Escape, through the
// job abort alone.
TEST_F(EscapeFrameTest, WithoutTheViewsEscapeStillAbortsTheBatch)
{
    GetPaneServices().escapePressed = nullptr;
    Frame(2);
    StartBatch();
    Escape([] {});
    EXPECT_TRUE(BatchEndsWithin(3000));
    EXPECT_TRUE(GetJobQueue().IsJobAbortRequested());
    EXPECT_TRUE(engine->CallsNamed("GoTestStop").empty());
}

// The same Escape stops a running update's download, which asks its edges every 200 ms: a batch
// started within that time clears the tests' stop and must leave the update's as it was.
TEST_F(EscapeFrameTest, EscapeKeepsTheUpdateStoppedWhenABatchStartsAfterIt)
{
    Frame(2);
    Escape([] {});
    ASSERT_TRUE(GetUpdateEdges().StopRequested());
    StartBatch();
    EXPECT_FALSE(GetJobQueue().IsJobAbortRequested()) << "the batch did not start afresh";
    EXPECT_TRUE(GetUpdateEdges().StopRequested()) << "the batch's start took back the update's stop";
    Escape([] {});
    EXPECT_TRUE(BatchEndsWithin(3000));
}

// The key that leaves a text field or closes a menu is theirs: the batch runs on. The menu is
// the hard case: keyboard navigation closes it before the frame that sees the key is drawn.
TEST_F(EscapeFrameTest, EscapeTakenByATextFieldOrAMenuLeavesTheBatchRunning)
{
    char text[32] = "abc";
    bool menuOpen = false;
    const std::function<void()> textField = [&] {
        ImGui::Begin("editor");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof(text));
        ImGui::End();
    };
    const std::function<void()> menu = [&] {
        ImGui::Begin("table");
        if (!menuOpen) {
            ImGui::OpenPopup("rowmenu");
            menuOpen = true;
        }
        if (ImGui::BeginPopup("rowmenu")) {
            ImGui::MenuItem("item");
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    for (const auto* taker : {&textField, &menu}) {
        SCOPED_TRACE(taker == &textField ? "text field" : "menu");
        for (int i = 0; i < 3; ++i) imgui->Frame([&] {
            DrawMainFrame(*app);
            (*taker)();
        });
        ASSERT_TRUE(taker == &textField ? ImGui::GetIO().WantTextInput
                                        : ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
        engine->Reset();
        StartBatch();
        Escape(*taker);
        EXPECT_FALSE(BatchEndsWithin(500)) << "Escape stopped the batch";
        EXPECT_TRUE(engine->CallsNamed("GoTestStop").empty());
        EXPECT_FALSE(GetJobQueue().IsJobAbortRequested());
        // The next Escape, with nothing open, is the batch's.
        Escape([] {});
        EXPECT_TRUE(BatchEndsWithin(3000));
        GetJobQueue().ClearJobAbort();
    }
}

}  // namespace
