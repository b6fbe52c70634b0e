#pragma once
// A clean channel world for one test: a fresh settings record, an empty channel map, the
// engine test double reset and the engine gate open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/node_line.h"
#include "engine/notifier.h"
#include "settings/app_settings.h"
#include "tests/double/engine_double_client.h"

// Records message boxes instead of showing them.
class RecordingNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override
    {
        captions.push_back(caption);
        texts.push_back(text);
    }
    std::vector<std::string> captions;
    std::vector<std::string> texts;
};

class ChannelWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Detached workers of an earlier test may still read the settings: records are never
        // freed while the process runs, as in the program.
        settings = new AppSettings();
        InstallSettings(settings);
        SetNotifier(&notifier);
        ChannelManager& manager = GetChannelManager();
        ASSERT_TRUE(WaitForWorkers(30000)) << "workers of an earlier test still run";
        GetChannelMap().Clear();
        ASSERT_NE(GetEngine(), nullptr);
        engine = std::make_unique<EngineDoubleClient>(GetEngine()->module);
        ASSERT_TRUE(engine->Ready()) << "the engine test double is not loaded as proxy.dll";
        engine->Reset();
        manager.MarkEngineStarted();
    }

    void TearDown() override
    {
        // Every worker the test caused (channel starts, node additions, lookups) ends first: they
        // read the fixture's sinks and report into the double's record of calls, which must
        // not spill into the next test's.
        EXPECT_TRUE(WaitForWorkers(30000)) << RunningWorkerCount() << " workers still running";
        GetChannelMap().Clear();
        SetNotifier(nullptr);
        InstallSettings(nullptr);
    }

    static NodePtr MakeNode(const std::string& name, const std::string& server, int port)
    {
        auto node = std::make_shared<ProxyNode>();
        node->scheme = "vmess";
        node->name = name;
        node->server = server;
        node->port = port;
        node->link = "vmess://" + name + "@" + server + ":" + std::to_string(port);
        node->displayName = name;
        return node;
    }

    static std::string LineOf(ProxyNode node)
    {
        std::string line;
        SerializeNodeLine(node, line);
        return line;
    }

    static ChannelPtr MakeChannel(const std::string& host, int port)
    {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, host);
        channel->port = port;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        return channel;
    }

    // Registers and waits until the channel's start thread has finished.
    void RegisterAndWait(const ChannelPtr& channel, GroupLines groups)
    {
        GetChannelManager().RegisterChannel(channel, std::move(groups));
        ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    }

    AppSettings* settings = nullptr;
    RecordingNotifier notifier;
    std::unique_ptr<EngineDoubleClient> engine;
};
