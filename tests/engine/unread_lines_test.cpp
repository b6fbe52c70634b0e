// The lines of a paste that gave no node are counted over the text as written, without asking
// the library about each line: a repeat of a link that gave a node is no unread line.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "engine/node_import.h"
#include "tests/engine/channel_test_support.h"

namespace {

class UnreadLinesTest : public ChannelWorld {};

}  // namespace

TEST_F(UnreadLinesTest, RepeatsAreFoundWithoutALibraryCallPerLine)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    engine->SetDefaultAnswer("GoExtracter", "ss://a#1\x07" "ss://b\x07" "ss://c");
    engine->SetDefaultAnswer("GoGetmapstr", "name\x08" "n\x08" "server\x08" "10.0.0.1\x08" "port\x08" "443");
    // Repeats as written, with blanks or glued text about them, and one line that is no node.
    const std::string pasted = "ss://a#1\nss://a#1\r\n  ss://b  \njunk line\n\t1.ss://b\nword ss://c more\n"
                               "<p>ss://a#1</p>\n";
    std::int32_t unread = -1;
    std::int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        count = ImportNodesFromText(pasted, channel, "", false, &unread);
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(unread, 1);
    EXPECT_EQ(engine->CallsNamed("GoExtracter").size(), 1u);
    EXPECT_TRUE(::WaitForWorkers(30000));
}
