/*
 * Checks language changes and the renaming of nodes that runs in the background, using the
 * settings and the channel map that the whole test program shares. A test puts channels in the
 * map, requests a relocation and waits for it with WaitForNodeRelocation. While a pass may be
 * running, node names are read under the channel's mutex. The tests erase their channels or
 * restore the language at the end, so later tests start from the same state.
 */
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "views/settings/language_change.h"

TEST(LanguageChange, OnlyMenuPositionsChangeTheLanguage)
{
    AppSettings& settings = GetSettings();
    const int saved = settings.language;
    // None of the refused positions equals 5, so a wrongly accepted one would show.
    settings.language = 5;
    for (int outside : {-1, 9, 12}) {
        ChangeLanguage(outside);
        EXPECT_EQ(settings.language, 5) << outside;
    }
    ChangeLanguage(0);
    EXPECT_EQ(settings.language, 0);
    EXPECT_TRUE(WaitForNodeRelocation(30000));
    // Positions outside 0 to 8 are refused, so a saved value such as -1 cannot be restored this
    // way. Position 1 is used for the call instead, and the saved value is written back directly
    // below.
    ChangeLanguage(saved >= 0 && saved < 9 ? saved : 1);
    EXPECT_TRUE(WaitForNodeRelocation(30000));
    settings.language = saved;
}

TEST(LanguageChange, ABurstOfRequestsEndsWithEveryNodeOfEveryChannelRenamed)
{
    std::vector<ChannelPtr> channels;
    for (int c = 0; c < 3; ++c) {
        auto channel = std::make_shared<Channel>();
        channel->id = 9100 + c;
        for (int n = 0; n < 2000; ++n) {
            auto node = std::make_shared<ProxyNode>();
            // The last part runs from 1 to 250, so the 2000 nodes of a channel share 250 valid
            // loopback addresses.
            node->location.ip = "127.0.0." + std::to_string(n % 250 + 1);
            channel->nodes.push_back(node);
        }
        GetChannelMap().Insert(channel);
        channels.push_back(channel);
    }
    // Requests made while a pass runs cut that pass short; the last one still reaches every node.
    for (int language : {0, 1, 0, 1, 0}) RequestNodeRelocation(language);
    ASSERT_TRUE(WaitForNodeRelocation(60000));
    for (const ChannelPtr& channel : channels) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const NodePtr& node : channel->nodes) {
            ASSERT_FALSE(node->displayName.empty()) << node->location.ip;
        }
    }
    for (const ChannelPtr& channel : channels) GetChannelMap().Erase(channel->id);
}

// The renaming of a large channel lets go of the channel's lock between chunks: its table, which
// reads the nodes under that lock, sees the pass part done instead of waiting for all of it.
TEST(LanguageChange, ALargeChannelIsRenamedInChunksItsTableCanReadBetween)
{
    // A pass left over from an earlier test must end first, or the polling below could be watching
    // that one.
    ASSERT_TRUE(WaitForNodeRelocation(60000));
    constexpr std::size_t nodes = 20000;
    auto channel = std::make_shared<Channel>();
    channel->id = 9200;
    for (std::size_t n = 0; n < nodes; ++n) {
        auto node = std::make_shared<ProxyNode>();
        node->location.ip = "127.0.1." + std::to_string(n % 250 + 1);
        channel->nodes.push_back(node);
    }
    GetChannelMap().Insert(channel);
    // Takes no lock itself: the caller must hold channel->mutex, because the pass writes
    // displayName meanwhile.
    auto named = [&] {
        std::size_t count = 0;
        for (const NodePtr& node : channel->nodes) count += node->displayName.empty() ? 0 : 1;
        return count;
    };
    RequestNodeRelocation(1);
    bool sawPartDone = false;
    // A timeout of 0 makes this a poll: it is false while the pass still runs. The lock is dropped
    // before the sleep, which gives the pass room to take it again.
    while (!WaitForNodeRelocation(0)) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            const std::size_t count = named();
            // A count of 0 or 20000 proves nothing, since both would also be seen if the lock were
            // held for the whole pass.
            if (count > 0 && count < nodes) sawPartDone = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawPartDone);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(named(), nodes);
    }
    GetChannelMap().Erase(channel->id);
}
