#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/speed_log.h"
#include "engine/speed_test_result.h"
#include "settings/app_settings.h"

namespace {

class SpeedTestResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = new AppSettings();
        InstallSettings(settings);
        node.server = "198.51.100.7";
        node.displayName = "old";
    }
    void TearDown() override { InstallSettings(nullptr); }

    AppSettings* settings = nullptr;
    ProxyNode node;
};

TEST_F(SpeedTestResultTest, FullAnswer)
{
    ApplySpeedTestResult(R"({
        "localIP": {"IP": "192.0.2.1", "Isp": "isp", "Lat": "1.5", "Lon": "2.5", "Country": "Here"},
        "server": {"url": "http://s/dl", "uurl": "http://s/ul", "id": "7", "host": "s:80", "distance": 12.6,
                   "cc": "DE", "sponsor": "op", "dl_Used": 5000, "ul_Used": 6000, "dl_speed": 42.5,
                   "ul_speed": 3.25, "latency": 123456789, "jitter": 2000000},
        "ProxyIP": {"url": "x", "ip": "203.0.113.5", "country": "Exit", "sponsor": "prov",
                    "latency": 123456789, "min_latency": 1000000, "loacl_proxydistance": 99.5,
                    "distance": 10.4},
        "timestamp": 1})",
                         node);
    EXPECT_EQ(settings->localLocation.ip, "192.0.2.1");
    EXPECT_EQ(settings->localLocation.lat, "1.5");
    EXPECT_EQ(node.speedServer.url, "http://s/dl");
    EXPECT_EQ(node.speedServer.url2, "http://s/ul");
    EXPECT_EQ(node.speedServer.distance, "13");
    EXPECT_EQ(node.speedServer.location.code, "DE");
    EXPECT_EQ(node.speedServer.downloadUsed, 5000);
    EXPECT_FLOAT_EQ(node.speedServer.downloadSpeed, 42.5f);
    EXPECT_EQ(node.speedServer.latency, 123);  // nanoseconds to whole milliseconds
    EXPECT_EQ(node.speedServer.jitter, 2);
    EXPECT_EQ(node.globalweb, 1);
    EXPECT_NE(node.speedServer.location.resultTick, 0u);
    EXPECT_EQ(node.location.ip, "203.0.113.5");
    EXPECT_EQ(node.location.isp, "prov");
    EXPECT_FLOAT_EQ(node.latency, 123.456789f);
    EXPECT_FLOAT_EQ(node.minLatency, 1.0f);
    EXPECT_EQ(node.maxLatency, -1.0f);  // absent: kept
    EXPECT_EQ(node.location.distance, 100);
    EXPECT_EQ(node.speedServer.location.distance, 10);
    EXPECT_NE(node.displayName, "old");  // rebuilt from the new location
}

TEST_F(SpeedTestResultTest, GuardsAndKeptValues)
{
    node.latency = 50.0f;
    node.jitter = 5.0f;
    node.globalweb = 1;
    node.speedServer.latency = 9;
    node.speedServer.location.resultTick = 77;
    // server without "url", ProxyIP without "latency", local block without "IP"
    ApplySpeedTestResult(R"({"server": {"latency": 1000000000, "dl_speed": 0},
                            "ProxyIP": {"url": "x", "ip": "203.0.113.5"},
                            "localIP": {"Isp": "x"}})",
                         node);
    EXPECT_EQ(node.speedServer.latency, 9);
    EXPECT_EQ(node.globalweb, 1);
    EXPECT_EQ(node.latency, 50.0f);
    EXPECT_EQ(node.jitter, 5.0f);
    EXPECT_EQ(settings->localLocation.isp, "");
    EXPECT_EQ(node.speedServer.location.resultTick, 0u);  // no speed measured: stamp 0

    // A zero download speed clears the flag and the stamp whatever "timestamp" says.
    ApplySpeedTestResult(R"({"server": {"url": "u", "dl_speed": 0}, "timestamp": 5})", node);
    EXPECT_EQ(node.globalweb, 0);
    EXPECT_EQ(node.speedServer.location.resultTick, 0u);
}

TEST_F(SpeedTestResultTest, BadInputChangesNothingAndNeverThrows)
{
    for (const char* text : {"", "not json", "[1,2]", "{\"server\": {\"url\": \"u\""}) {
        ApplySpeedTestResult(text, node);
        EXPECT_EQ(node.displayName, "old") << text;
        EXPECT_EQ(node.location.ip, "") << text;
    }
    // Blocks of the wrong type, or a guard member of the wrong type, are skipped or read empty.
    ApplySpeedTestResult(R"({"server": 5, "ProxyIP": "x", "localIP": [1]})", node);
    EXPECT_EQ(node.speedServer.url, "");
    ApplySpeedTestResult(R"({"server": {"url": [1]}})", node);
    EXPECT_EQ(node.speedServer.url, "");
    // Wrong member types inside a block: texts become empty, numbers 0, nothing aborts.
    ApplySpeedTestResult(R"({"server": {"url": "u", "id": {"a": 1}, "host": 80, "dl_speed": "fast",
                            "dl_Used": 1e300, "latency": "slow", "distance": -1e308}})",
                         node);
    EXPECT_EQ(node.speedServer.url, "u");
    EXPECT_EQ(node.speedServer.id, "");
    EXPECT_EQ(node.speedServer.host, "80");
    EXPECT_EQ(node.speedServer.downloadSpeed, 0.0f);
    EXPECT_EQ(node.speedServer.downloadUsed, 0);
    EXPECT_EQ(node.speedServer.latency, 0);
    // The server's dotted address stands in for an empty exit address.
    EXPECT_EQ(node.location.ip, "198.51.100.7");
}

// Speed tests report on several engine threads at once and each result replaces the local
// address, while the speed logs of other results read it: the address was written and read
// without a lock. Addresses longer than any short-string buffer make a torn read show.
TEST_F(SpeedTestResultTest, LocalAddressReplacedWhileSpeedLogsReadIt)
{
    const std::vector<std::string> addresses = {"192.0.2.1/" + std::string(120, 'a'),
                                                "198.51.100.2/" + std::string(90, 'b')};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (const std::string& address : addresses) {
        threads.emplace_back([&address, &failures] {
            try {
                const std::string json = R"({"localIP": {"IP": ")" + address + R"(", "Isp": "isp"}})";
                for (int i = 0; i < 400; ++i) {
                    ProxyNode scratch;
                    ApplySpeedTestResult(json, scratch);
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    std::vector<std::string> seen;
    threads.emplace_back([&addresses, &seen, &failures] {
        try {
            for (int i = 0; i < 800; ++i) {
                ProxyNode scratch;
                const std::string log = FormatSpeedLog(scratch);
                const std::size_t start = log.find(": ");
                const std::size_t end = log.find('\n');
                if (start == std::string::npos || end == std::string::npos || end < start) {
                    ++failures;
                    continue;
                }
                const std::string address = log.substr(start + 2, end - start - 2);
                if (!address.empty() && address != addresses[0] && address != addresses[1]) seen.push_back(address);
            }
        } catch (...) {
            ++failures;
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(seen.empty()) << seen.front();
}

}  // namespace
