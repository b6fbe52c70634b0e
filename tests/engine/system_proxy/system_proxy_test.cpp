// The Windows system proxy through WinINet, under Wine in a prefix of this executable's own
// (see CMakeLists.txt). Every test leaves the proxy cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/folder_owner.h"
#include "engine/system_proxy.h"
#include "engine/system_proxy_rules.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"

namespace {

class SystemProxyTest : public ChannelWorld {
protected:
    void SetUp() override
    {
        ChannelWorld::SetUp();
        ClearSystemProxy();
    }
    void TearDown() override
    {
        ClearSystemProxy();
        SetFolderOwned(true);
        ChannelWorld::TearDown();
    }

    ChannelPtr AddChannel(int port, int extraPort = 0)
    {
        ChannelPtr channel = MakeChannel("127.0.0.1", port);
        channel->extraPort = extraPort;
        GetChannelMap().Insert(channel);
        return channel;
    }
};

TEST_F(SystemProxyTest, SetQueryClear)
{
    EXPECT_TRUE(SetSystemProxy(L"127.0.0.1", 2081));
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2081");
    EXPECT_EQ(GetRegistryProxyServer(), "127.0.0.1:2081");
    EXPECT_TRUE(ClearSystemProxy());
    EXPECT_EQ(GetRegistryProxyServer(), "");
    EXPECT_EQ(QuerySystemProxy(), "");
}

TEST_F(SystemProxyTest, OneChannelAtATimeIsTheSystemProxy)
{
    ChannelPtr a = AddChannel(2081);
    ChannelPtr b = AddChannel(2082, 8080);
    b->systemProxy = 1;
    GetChannelManager().UpdateSystemProxy(b);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:8080");  // the extra port when above 0
    EXPECT_EQ(settings->systemProxySet, 1);

    a->systemProxy = 1;
    GetChannelManager().UpdateSystemProxy(a);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2081");
    EXPECT_EQ(a->systemProxy.load(), 1);
    EXPECT_EQ(b->systemProxy.load(), 0);

    // An unflagged channel clears every flag and the Windows proxy, whichever was set.
    GetChannelManager().UpdateSystemProxy(b);
    EXPECT_EQ(a->systemProxy.load(), 0);
    EXPECT_EQ(QuerySystemProxy(), "");
    EXPECT_EQ(settings->systemProxySet, 0);
}

TEST_F(SystemProxyTest, ShutdownClearsOnlyOurProxyAndRestoresAProbedPrevious)
{
    struct Case {
        const char* current;   // the Windows proxy at shutdown
        const char* previous;  // the remembered proxy
        const char* probeAnswer;
        const char* expected;  // the Windows proxy afterwards
        std::size_t probes;
    } cases[] = {
        {"127.0.0.1:8080", "", "", "", 0},                                 // ours, nothing to restore
        {"127.0.0.1:3128", "10.0.0.1:8888", "\b204\b", "127.0.0.1:3128", 0},  // another program's
        {"127.0.0.1:8080", "10.0.0.1:8888", "x\b204\bok", "10.0.0.1:8888", 1},
        {"127.0.0.1:8080", "10.0.0.1:8888", "x\b200\b", "10.0.0.1:8888", 1},
        {"127.0.0.1:8080", "10.0.0.1:8888", "x\b403\b", "", 1},
        {"127.0.0.1:8080", "10.0.0.1:8888", "", "", 1},                    // time-out: no answer
        {"127.0.0.1:8080", "10.0.0.1:2082", "\b200\b", "", 0},             // one of our channels
        {"127.0.0.1:8080", "10.0.0.1", "\b200\b", "", 1},                  // no port: not restored
    };
    for (const Case& c : cases) {
        GetChannelMap().Clear();
        engine->Reset();
        ChannelPtr flagged = AddChannel(2081, 8080);
        flagged->systemProxy = 1;
        AddChannel(2082);
        settings->previousProxy = c.previous;
        engine->ScriptAnswer("GoFastVerify", c.probeAnswer);
        std::string host = c.current;
        SetSystemProxy(std::wstring(host.begin(), host.begin() + host.find(':')), std::stoi(host.substr(host.find(':') + 1)));

        GetChannelManager().UpdateSystemProxy(nullptr);
        EXPECT_EQ(QuerySystemProxy(), c.expected) << c.current << " / " << c.previous;
        const auto probes = engine->CallsNamed("GoFastVerify");
        ASSERT_EQ(probes.size(), c.probes) << c.current << " / " << c.previous;
        if (c.probes == 1) {
            EXPECT_EQ(probes[0].args, (std::vector<std::string>{"null", "0", "", "0", std::string("http://") + c.previous,
                                                               "", "3", "3", "0", "0"}));
        }
    }
}

TEST_F(SystemProxyTest, ShutdownWithoutAFlaggedChannelChangesNothing)
{
    AddChannel(2081);
    SetSystemProxy(L"127.0.0.1", 2081);
    GetChannelManager().UpdateSystemProxy(nullptr);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2081");
}

// After a run that ended without its shutdown, Windows pointed at a dead local port until the
// user noticed: the next start clears it before anything else and restores the previous one.
TEST_F(SystemProxyTest, StartClearsAProxyLeftOnOurPort)
{
    AddChannel(2081, 8080);
    settings->previousProxy = "10.0.0.1:8888";
    engine->ScriptAnswer("GoFastVerify", "\b200\b");
    SetSystemProxy(L"127.0.0.1", 8080);
    EXPECT_TRUE(RecoverSystemProxyAtStart());
    EXPECT_EQ(QuerySystemProxy(), "10.0.0.1:8888");

    // A proxy of another program is left alone.
    engine->Reset();
    EXPECT_FALSE(RecoverSystemProxyAtStart());
    EXPECT_EQ(QuerySystemProxy(), "10.0.0.1:8888");
    EXPECT_TRUE(engine->CallsNamed("GoFastVerify").empty());
}

// A run beside its folder's owner ("-child") reads the owner's channels with the owner's flag:
// the Windows proxy pointing at the owner's channel stays, at its start and at its end (the
// extra port is not moved, so the port alone cannot tell the two runs apart). A flag its user
// sets by hand acts as in any run.
TEST_F(SystemProxyTest, RunThatDoesNotOwnItsFolderLeavesTheOwnersProxy)
{
    ChannelPtr flagged = AddChannel(2081, 8080);
    flagged->systemProxy = 1;
    ChannelPtr other = AddChannel(2082);
    settings->previousProxy = "10.0.0.1:8888";
    engine->ScriptAnswer("GoFastVerify", "\b200\b");
    SetSystemProxy(L"127.0.0.1", 8080);
    SetFolderOwned(false);

    EXPECT_FALSE(RecoverSystemProxyAtStart());
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:8080");
    EXPECT_EQ(flagged->systemProxy.load(), 0) << "the owner's flag would act at this run's channel start";
    GetChannelManager().UpdateSystemProxy(nullptr);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:8080");
    EXPECT_TRUE(engine->CallsNamed("GoFastVerify").empty());

    other->systemProxy = 1;
    GetChannelManager().UpdateSystemProxy(other);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2082");
    GetChannelManager().UpdateSystemProxy(nullptr);
    EXPECT_EQ(QuerySystemProxy(), "10.0.0.1:8888");
}

// The remembered previous proxy survives a restart of the flagged channel: the second start
// sees the proxy pointing at the channel itself and keeps the user's proxy.
TEST_F(SystemProxyTest, ChannelStartRemembersTheUsersProxyOnly)
{
    SetSystemProxy(L"10.0.0.2", 3128);
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    channel->systemProxy = 1;
    RegisterAndWait(channel, {});
    EXPECT_EQ(settings->previousProxy, "10.0.0.2:3128");
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2081");

    GetChannelManager().StopChannel(channel->id);
    ChannelPtr again = MakeChannel("127.0.0.1", 2081);
    again->systemProxy = 1;
    RegisterAndWait(again, {});
    EXPECT_EQ(settings->previousProxy, "10.0.0.2:3128");
}

// Host and port edits wait for the channel's next start; until then Windows must keep pointing
// at the address the channel listens on, not at one nothing listens on yet.
TEST_F(SystemProxyTest, ARunningChannelIsPointedAtWhereItListens)
{
    ChannelPtr channel = MakeChannel("127.0.0.1", 2081);
    RegisterAndWait(channel, {});
    channel->port = 3000;
    SetChannelListenHost(*channel, "192.168.1.5");
    channel->systemProxy = 1;
    GetChannelManager().UpdateSystemProxy(channel);
    EXPECT_EQ(QuerySystemProxy(), "127.0.0.1:2081");
}

TEST(SystemProxyRules, PortTextAndProbeAnswer)
{
    EXPECT_EQ(ProxyPortText("10.0.0.1:8888"), "8888");
    EXPECT_EQ(ProxyPortText("10.0.0.1"), "");
    EXPECT_EQ(ProxyPortText("http=a:1;https=b:2"), "");
    EXPECT_EQ(ProxyPortText(""), "");
    EXPECT_TRUE(ProxyUsesOneOfPorts("h:2081", {1, 2081}));
    EXPECT_FALSE(ProxyUsesOneOfPorts("h:02081", {2081}));
    EXPECT_FALSE(ProxyUsesOneOfPorts("h", {2081}));
    EXPECT_TRUE(ProbeAnswerSucceeded("a\b204\bb"));
    EXPECT_FALSE(ProbeAnswerSucceeded("204"));
    EXPECT_FALSE(ProbeAnswerSucceeded("\b2040\b"));
}

}  // namespace
