/*
 * Checks the rules behind the settings list pages without drawing anything: sorting of servers and
 * subscriptions, the direction kept for each sort key, the progress bar of a row, and what edits,
 * copies and new records produce. Most tests walk a table of cases and name the failing case in
 * the message. The rules work on plain values and records, so time is passed in as a number and no
 * engine or window is needed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "views/settings/list_page_rules.h"

namespace {

// The down address goes into url, which Downloads lists to show the order, and the up address into
// url2. The test data gives the two different orders, so mixing up the keys would show.
std::shared_ptr<SpeedServer> Server(const std::string& distance, const std::string& country, const std::string& down,
                                    const std::string& up)
{
    auto server = std::make_shared<SpeedServer>();
    server->distance = distance;
    server->location.country = country;
    server->url = down;
    server->url2 = up;
    return server;
}

std::vector<std::string> Downloads(const std::vector<std::shared_ptr<SpeedServer>>& servers)
{
    std::vector<std::string> urls;
    for (const auto& server : servers) urls.push_back(server ? server->url : "(none)");
    return urls;
}

}  // namespace

TEST(ListPageRules, ServersSortByTheirKeyAsBytes)
{
    const std::vector<std::shared_ptr<SpeedServer>> start = {
        Server("20", "b", "http://c", "http://Z"),
        Server("100", "a", "http://a", "http://y"),
        Server("3", "C", "http://b", "http://x"),
    };
    const struct {
        const char* key;
        bool descending;
        std::vector<std::string> order;
    } cases[] = {
        // The distance is text: "100" < "20" < "3".
        {"distance", false, {"http://a", "http://c", "http://b"}},
        {"distance", true, {"http://b", "http://c", "http://a"}},
        // Upper case sorts before lower case.
        {"country", false, {"http://b", "http://a", "http://c"}},
        {"downurl", false, {"http://a", "http://b", "http://c"}},
        {"downurl", true, {"http://c", "http://b", "http://a"}},
        {"upurl", false, {"http://c", "http://b", "http://a"}},
        // Keys the comparators do not know, the empty key of the last column included.
        {"", false, {"http://c", "http://a", "http://b"}},
        {"Distance", true, {"http://c", "http://a", "http://b"}},
    };
    for (const auto& c : cases) {
        // Each case sorts a fresh copy, so an unknown key can be expected to leave the starting
        // order c, a, b.
        std::vector<std::shared_ptr<SpeedServer>> servers = start;
        SortSpeedServers(servers, c.descending, c.key);
        EXPECT_EQ(Downloads(servers), c.order) << c.key << (c.descending ? " descending" : " ascending");
    }
    // For an unknown key both comparators answer false, which makes the entries equal to the sort
    // in either direction.
    EXPECT_FALSE(SpeedServerCompare(*start[0], *start[1], "nothing"));
    EXPECT_FALSE(SpeedServerCompareReverse(*start[0], *start[1], "nothing"));

    // An empty entry (never made by the page, but the list may hold one) goes last either way.
    for (bool descending : {false, true}) {
        // The null entry starts at the front, so it has to be moved in both directions; merely
        // reversing an ascending result would bring it back to the front.
        std::vector<std::shared_ptr<SpeedServer>> servers = {nullptr, start[0], start[1]};
        SortSpeedServers(servers, descending, "downurl");
        EXPECT_EQ(servers.back(), nullptr);
    }
}

TEST(ListPageRules, SubscriptionsSortByUrlBytes)
{
    SubscriptionList list;
    for (const char* url : {"https://b", "https://B", "https://a", ""}) list.push_back(NewSubscription(url));
    // NewSubscription returns null for an empty URL, so the loop above left a null as the fourth
    // entry. It is replaced by a real item with an empty URL, which the code below can read.
    list.back() = std::make_shared<SubscriptionItem>();  // an emptied URL field
    SortSubscriptions(false, list);
    std::vector<std::string> urls;
    for (const SubscriptionPtr& item : list) urls.push_back(item->url);
    EXPECT_EQ(urls, (std::vector<std::string>{"", "https://B", "https://a", "https://b"}));
    SortSubscriptions(true, list);
    EXPECT_EQ(list.front()->url, "https://b");
    EXPECT_EQ(list.back()->url, "");
}

TEST(ListPageRules, EachKeyHasItsOwnDirection)
{
    SortDirections directions;
    const struct {
        const char* key;
        bool descendingNow;
    } clicks[] = {{"distance", false}, {"distance", true}, {"country", false}, {"distance", false},
                  {"upurl", false},    {"upurl", true},    {"url", false},     {"downurl", false}};
    for (const auto& click : clicks) {
        // Of returns a pointer to the stored flag, so flipping it below is remembered for the next
        // click on that key. The first distance click sees false and leaves true, the second sees
        // true and leaves false, and the fourth click sees false again although country was
        // clicked in between.
        bool* flag = directions.Of(click.key);
        ASSERT_NE(flag, nullptr) << click.key;
        EXPECT_EQ(*flag, click.descendingNow) << click.key;
        *flag = !*flag;
    }
    EXPECT_EQ(directions.Of(""), nullptr);
    EXPECT_EQ(directions.Of("ID"), nullptr);
    for (int column = 0; column < 8; ++column) {
        const std::string key = SpeedServerSortKey(column);
        // Columns 2 to 5 have a sort key; 0, 1, 6 and 7 give an empty one. Each key that exists
        // must also be known to SortDirections, or a click on that header would have no flag to
        // flip.
        EXPECT_EQ(!key.empty(), column >= 2 && column <= 5) << column;
        if (!key.empty()) {
            EXPECT_NE(directions.Of(key), nullptr) << key;
        }
    }
}

TEST(ListPageRules, RowBarStepsEndsAndStalls)
{
    struct Step {
        std::uint32_t now;
        float target;  // written before the step when >= 0 (a report)
        bool drawn;
        float shown, targetAfter;
    };
    // Half the remaining distance is covered per step: from 0.01 towards 0.51 gives 0.26, then
    // 0.385. With a target of 1, 0.975 would become 0.9875, which is past 0.98, so both values
    // drop to 0; that step still counts as drawn and the next does not. After a report at 20000
    // the bar survives 49999 and is cleared at 50000. In the wrap case 4096 ms pass before the
    // tick restarts at 0, so 25000 is 29096 ms after the start and 30000 is 34096 ms, past the
    // limit.
    const struct {
        const char* name;
        float shown, target;
        std::vector<Step> steps;
    } cases[] = {
        {"no bar", 0.0f, 0.0f, {{0, -1, false, 0.0f, 0.0f}}},
        {"a target above 1 is no bar", 0.3f, 1.5f, {{0, -1, false, 0.3f, 1.5f}}},
        {"moves half the way",
         0.01f,
         0.01f,
         {{0, -1, true, 0.01f, 0.01f}, {10, 0.51f, true, 0.26f, 0.51f}, {20, -1, true, 0.385f, 0.51f}}},
        {"done at 0.98 once the report is final",
         0.9f,
         0.9f,
         {{0, 1.0f, true, 0.95f, 1.0f}, {1, -1, true, 0.975f, 1.0f}, {2, -1, true, 0.0f, 0.0f},
          {3, -1, false, 0.0f, 0.0f}}},
        {"stalls 30 s after the last report",
         0.01f,
         0.01f,
         {{1000, -1, true, 0.01f, 0.01f}, {20000, 0.2f, true, 0.105f, 0.2f}, {49999, -1, true, 0.1525f, 0.2f},
          {50000, -1, false, 0.0f, 0.0f}}},
        {"the stall clock crosses the tick wrap",
         0.01f,
         0.01f,
         {{0xFFFFF000u, -1, true, 0.01f, 0.01f}, {25000, -1, true, 0.01f, 0.01f}, {30000, -1, false, 0.0f, 0.0f}}},
    };
    for (const auto& c : cases) {
        float shown = c.shown, target = c.target;
        BarWatch watch;
        // shown, target and watch carry over from step to step, so the steps of a case depend on
        // their order.
        for (const Step& step : c.steps) {
            // A -1 leaves the target as the previous step left it, which is how a frame without a
            // new report is played.
            if (step.target >= 0.0f) target = step.target;
            EXPECT_EQ(StepRowBar(shown, target, watch, step.now), step.drawn) << c.name << " at " << step.now;
            EXPECT_NEAR(shown, step.shown, 1e-5f) << c.name << " at " << step.now;
            EXPECT_NEAR(target, step.targetAfter, 1e-5f) << c.name << " at " << step.now;
        }
    }
}

TEST(ListPageRules, EditsCopiesAndNewRecords)
{
    // An edit replaces the stored URL when it is neither empty nor the same text, so clearing the
    // field keeps the old address.
    const struct {
        const char* edited;
        const char* stored;
        bool replaced;
    } edits[] = {{"http://new", "http://old", true}, {"", "http://old", false}, {"http://old", "http://old", false},
                 {"x", "", true}};
    for (const auto& e : edits) EXPECT_EQ(ShouldReplaceServerUrl(e.edited, e.stored), e.replaced) << e.edited;

    // The comma depends on the up address alone: without one the download address stands by
    // itself, while an empty download address still gives a leading comma.
    const struct {
        const char* down;
        const char* up;
        const char* copied;
    } copies[] = {{"http://d", "http://u", "http://d,http://u"},
                  {"http://d", "", "http://d"},
                  {"http://same", "http://same", "http://same,http://same"},
                  {"", "http://u", ",http://u"}};
    for (const auto& c : copies) {
        SpeedServer server;
        server.url = c.down;
        server.url2 = c.up;
        EXPECT_EQ(SpeedServerCopyText(server), c.copied);
    }

    EXPECT_EQ(NewSpeedServer(""), nullptr);
    auto server = NewSpeedServer("http://s/download");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->url, "http://s/download");
    // A new server uses the one typed address for both directions.
    EXPECT_EQ(server->url2, "http://s/download");
    EXPECT_EQ(server->stop, 0);

    EXPECT_EQ(NewSubscription(""), nullptr);
    SubscriptionPtr item = NewSubscription("https://sub");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->url, "https://sub");
    EXPECT_EQ(item->enabled, 1);
    EXPECT_STREQ(item->name, "");
    EXPECT_EQ(item->count, 0);
    EXPECT_EQ(item->targetProgress, 0.0f);
}

TEST(ListPageRules, DownloadsGoToTheShownChannelElseTheOpenSourcePane)
{
    // A shown channel wins whenever it is not 0, negative ids such as -7 included. Otherwise the
    // source channel is used if its pane is open, as with 202, and if it is closed the result is
    // 0, meaning no target.
    const struct {
        std::int32_t shown, source;
        bool sourceOpen;
        std::int32_t target;
    } cases[] = {
        {101, 202, true, 101}, {0, 202, true, 202}, {0, 202, false, 0},
        {0, 0, true, 0},       {-7, 0, false, -7},  {0, -9, true, -9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscriptionTargetChannel(c.shown, c.source, c.sourceOpen), c.target)
            << c.shown << " " << c.source << " " << c.sourceOpen;
}
