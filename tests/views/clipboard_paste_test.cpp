// A paste of any size into a channel's table: the frame that handles the key reads none of the
// clipboard. Reading, converting and importing happen on the worker, which hands the text to
// the library whole.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/clipboard_text.h"
#include "tests/views/view_fixture.h"
#include "views/table_commands.h"

namespace {

// Over one import's bound of links.
const std::string& BigPaste()
{
    static const std::string text = [] {
        std::string links;
        for (int i = 0; i < 100001; ++i)
            links += "ss://YWVzLTI1Ni1nY206cA@10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
                     ":8388#n" + std::to_string(i) + "\n";
        return links;
    }();
    return text;
}

std::atomic<int> frameReads{0};  // reads through the interface library's clipboard

class ClipboardPasteTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        frameReads = 0;
        ImGui::GetIO().GetClipboardTextFn = [](void*) -> const char* {
            ++frameReads;
            return BigPaste().c_str();
        };
        SetClipboardReader([this] {
            {
                std::lock_guard<std::mutex> lock(readersMutex);
                readers.push_back(std::this_thread::get_id());
            }
            while (holdReader) std::this_thread::yield();
            return BigPaste();
        });
    }
    void Run(std::int32_t command)
    {
        InPane([&] { ExecuteTableCommand(*app, *view, channel, &pane, command, counter); });
    }
    std::vector<std::thread::id> Readers()
    {
        std::lock_guard<std::mutex> lock(readersMutex);
        return readers;
    }

    std::mutex readersMutex;  // guards readers
    std::vector<std::thread::id> readers;
    std::atomic<bool> holdReader{false};  // the reader waits while set, as a long text keeps it
};

}  // namespace

TEST_F(ClipboardPasteTest, TheFrameOfAPasteReadsNoneOfTheText)
{
    // The reading waits until the frames are checked; the key repeats meanwhile.
    holdReader = true;
    Run(71);
    Run(71);
    EXPECT_EQ(frameReads.load(), 0) << "the frame read the clipboard";
    for (std::thread::id reader : Readers()) EXPECT_NE(reader, std::this_thread::get_id());
    holdReader = false;
    ASSERT_TRUE(WaitForWorkers(60000));
    Run(-1);
    const std::vector<std::thread::id> read = Readers();
    ASSERT_EQ(read.size(), 1u) << "the worker reads the clipboard once, however often the key repeats";
    EXPECT_NE(read[0], std::this_thread::get_id());
    EXPECT_EQ(frameReads.load(), 0);
    // The text reached the library whole.
    bool extracted = false;
    for (const DoubleCall& call : engine->Calls())
        if (call.name == "GoExtracter" && !call.args.empty()) extracted = call.args[0].size() == BigPaste().size();
    EXPECT_TRUE(extracted);
}

TEST_F(ClipboardPasteTest, ALongPasteDuringABatchIsRefusedUnread)
{
    RunBatch();
    Run(71);
    ASSERT_TRUE(WaitForWorkers(60000));
    Run(-1);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_TRUE(engine->Calls().empty());
    EXPECT_EQ(frameReads.load(), 0);
    app->FinishAllProgress();
}
