// A pasted or chosen configuration document (clash YAML, a JSON configuration or list) is
// imported as links are: up to one import's bound of proxies, whatever their family, with the
// cut told with the total; only a document larger than one download is refused, with its
// size, and never told as lines that could not be read.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/node_import.h"
#include "engine/shell_hooks.h"
#include "tests/support/test_paths.h"

namespace {

std::string Address(std::size_t i)
{
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

std::string SocksYaml(std::size_t n)
{
    std::string text = "port: 7890\nproxies:\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "  - {name: s" + std::to_string(i) + ", type: socks5, server: " + Address(i) + ", port: 1080}\n";
    return text + "rules:\n  - MATCH,DIRECT\n";
}

std::string SocksJson(std::size_t n)
{
    std::string text = "{\"port\":7890,\"proxies\":[";
    for (std::size_t i = 0; i < n; ++i)
        text += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) +
                "\",\"type\":\"socks5\",\"server\":\"" + Address(i) + "\",\"port\":1080}";
    return text + "]}";
}

std::string VmessYaml(std::size_t n, std::size_t atLeastBytes = 0)
{
    std::string text = "proxies:\n";
    for (std::size_t i = 0; i < n || text.size() < atLeastBytes; ++i)
        text += "  - name: vm" + std::to_string(i) + "\n    type: vmess\n    server: " + Address(i) +
                "\n    port: 443\n    uuid: b831381d-6324-4d53-ad4f-8cda48b30811\n    alterId: 0\n"
                "    cipher: auto\n    tls: true\n    servername: h.example\n    network: ws\n"
                "    ws-opts:\n      path: /ws" +
                std::to_string(i) + "\n      headers:\n        Host: h.example\n";
    return text;
}

class ImportDocumentTest : public ::testing::Test {
protected:
    // The imported nodes' locations are looked up, which must not leave the machine.
    static void SetUpTestSuite() { SwitchOffLibraryServices(); }

    void SetUp() override
    {
        BindEngine();
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "the core is not beside the test as proxy.dll";
        LoadLanguage(1);
        GetChannelMap().Clear();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toldMutex);
            told.push_back(text);
        };
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitForWorkers(120000));
        GetShellHooks() = ShellHooks();
        GetChannelMap().Clear();
    }

    // The document imported as a paste or a chosen file is; back with the channel once the
    // import and what it started have ended.
    ChannelPtr Import(std::string text)
    {
        auto channel = std::make_shared<Channel>();
        channel->id = MakeChannelId();
        GetChannelMap().Insert(channel);
        ImportNodesThread(std::move(text), channel->id, std::string());
        // What the import starts after it is no part of this test: the adds to a channel that
        // runs in no engine go one every 100 ms, and a node with a name is not looked up.
        GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::string(), true);
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            for (const NodePtr& node : channel->nodes) node->displayName = "named by the test";
        }
        EXPECT_TRUE(WaitForWorkers(120000));
        return channel;
    }
    std::string LastTold()
    {
        std::lock_guard<std::mutex> lock(toldMutex);
        return told.empty() ? std::string() : told.back();
    }
    static std::size_t NodeCount(const ChannelPtr& channel)
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        return channel->nodes.size();
    }

    std::mutex toldMutex;  // guards told
    std::vector<std::string> told;
};

}  // namespace

TEST_F(ImportDocumentTest, ADocumentKeepsTheBoundOfProxiesAndTellsTheTotal)
{
    const struct {
        const char* name;
        std::string text;
        std::size_t kept;
        const char* total;  // nullptr: nothing was cut
    } cases[] = {
        {"YAML of socks5", SocksYaml(101000), 100000, "101000"},
        {"JSON of socks5", SocksJson(101000), 100000, "101000"},
        // Twenty-odd parse nodes each: past the parser's budget for a whole tree.
        {"YAML of vmess with transport options", VmessYaml(100000), 100000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPtr channel = Import(c.text);
        EXPECT_EQ(NodeCount(channel), c.kept);
        if (NodeCount(channel) != c.kept) continue;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            EXPECT_EQ(channel->nodes.front()->server, Address(0));
            EXPECT_EQ(channel->nodes.back()->server, Address(c.kept - 1)) << "the first ones are kept";
        }
        const std::string message = LastTold();
        const std::string count = u8"读取到 100000 条数据.";
        EXPECT_EQ(message.substr(0, count.size()), count) << message;
        EXPECT_EQ(message.find(u8"无法识别"), std::string::npos) << message;
        if (c.total == nullptr) {
            EXPECT_EQ(message, count);
        } else {
            const std::size_t total = message.find(c.total);
            EXPECT_NE(total, std::string::npos) << "names the total: " << message;
            EXPECT_NE(message.find("100000", total), std::string::npos) << message;
        }
    }
}

TEST_F(ImportDocumentTest, ADocumentLargerThanOneDownloadIsRefusedWithItsSize)
{
    std::string text = VmessYaml(0, 33 * 1024 * 1024);
    const std::string size = std::to_string(text.size()) + " bytes";
    ChannelPtr channel = Import(std::move(text));
    EXPECT_EQ(NodeCount(channel), 0u);
    const std::string message = LastTold();
    EXPECT_NE(message.find(size), std::string::npos) << message;
    EXPECT_NE(message.find("32 MB"), std::string::npos) << message;
    EXPECT_EQ(message.find(u8"无法识别"), std::string::npos) << message;
}
