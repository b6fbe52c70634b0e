/*
 * Covers the speed server list, from JSON to settings and back to the engine, and the text log of
 * a finished speed test. SpeedServerToJson and ParseSpeedServer are checked against each other,
 * then ReloadSpeedServers fills the list from the engine and WriteSettingsFile hands it back. The
 * list lives in the global settings under listLock: ParseSpeedServer runs with that lock held by
 * the caller, while reloading and saving are called with it released. The fixtures put back the
 * settings they change, so the tests do not depend on their order.
 */
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/language_table.h"
#include "engine/speed_log.h"
#include "engine/speed_servers.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "tests/engine/job_test_support.h"
#include "tests/support/test_paths.h"

namespace {

class SpeedServersTest : public DoubleTest {
protected:
    void SetUp() override
    {
        DoubleTest::SetUp();
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        saved = GetSettings().speedServers;
        GetSettings().speedServers.clear();
    }
    void TearDown() override
    {
        {
            // The inner scope releases the lock before the base teardown runs, so nothing in there
            // can block on it.
            std::lock_guard<std::mutex> lock(GetSettings().listLock);
            GetSettings().speedServers = saved;
        }
        DoubleTest::TearDown();
    }
    static std::vector<std::shared_ptr<SpeedServer>> Servers()
    {
        // Copies the pointers under the lock; the servers behind them are still the ones in the
        // list.
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        return GetSettings().speedServers;
    }
    // The list after ParseSpeedServer of `text` on an empty list.
    static std::vector<std::shared_ptr<SpeedServer>> Parsed(const std::string& text)
    {
        // One lock spans clearing, parsing and copying, so no other thread can change the list in
        // between. A std::mutex is not recursive, so ParseSpeedServer must not take listLock
        // itself.
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        GetSettings().speedServers.clear();
        ParseSpeedServer(text);
        return GetSettings().speedServers;
    }

    std::vector<std::shared_ptr<SpeedServer>> saved;
};

// The quotes in the sponsor and the backslash in the isp are there to exercise the escaping in
// both directions.
SpeedServer FilledServer()
{
    SpeedServer s;
    s.url = "http://dl.example/x";
    s.url2 = "http://ul.example/y";
    s.id = "42";
    s.host = "dl.example:8080";
    s.preferred = "1";
    s.https = "0";
    s.distance = "1234";
    s.selected = 1;
    s.stop = 2;
    LocationInfo& p = s.location;
    p.name = "Tokyo";
    p.sponsor = "Sponsor \"Q\"";
    p.ip = "192.0.2.9";
    p.latitude = "35.6";
    p.longitude = "139.7";
    p.isp = "ISP\\net";
    p.country = "Japan";
    p.region = "Kanto";
    p.code = "JP";
    p.city = "Tokyo";
    p.zipcode = "100-0001";
    p.timezone = "+09:00";
    return s;
}

TEST_F(SpeedServersTest, ObjectInFixedOrderAndReadBack)
{
    const SpeedServer server = FilledServer();
    const std::string json = SpeedServerToJson(server);
    // The whole text is compared, so the order of the members counts. The distance is text in the
    // struct but a bare number here, and selected turns from 1 into true.
    EXPECT_EQ(json,
              R"({"url":"http://dl.example/x","url2":"http://ul.example/y","name":"Tokyo","id":"42",)"
              R"("sponsor":"Sponsor \"Q\"","host":"dl.example:8080","ip":"192.0.2.9","lat":"35.6","lon":"139.7",)"
              R"("isp":"ISP\\net","country":"Japan","region":"Kanto","code":"JP","city":"Tokyo",)"
              R"("zipcode":"100-0001","timezone":"+09:00","preferred":"1","https":"0","distance":1234,)"
              R"("selected":true,"stop":2})");
    auto servers = Parsed("[" + json + "]");
    ASSERT_EQ(servers.size(), 1u);
    const SpeedServer& back = *servers[0];
    EXPECT_EQ(SpeedServerToJson(back), json);  // every member survives the round trip
    EXPECT_EQ(back.stop, 2);
    EXPECT_EQ(back.selected, 1);
    EXPECT_EQ(back.location.sponsor, "Sponsor \"Q\"");

    // Control characters are escaped; a distance that is no whole number is written as 0 so
    // the object stays readable.
    SpeedServer odd;
    odd.url = std::string("a\nb\x01", 4);
    // A number with trailing text is refused whole: "12km" gives 0, not 12. Exponents do not count
    // as whole numbers either, so "1e5" is 0 as well.
    for (const char* distance : {"", "12km", "-", "1e5"}) {
        odd.distance = distance;
        const std::string text = SpeedServerToJson(odd);
        EXPECT_NE(text.find(R"("url":"a\nb\u0001")"), std::string::npos) << text;
        EXPECT_NE(text.find(R"("distance":0,)"), std::string::npos) << distance;
        EXPECT_EQ(Parsed("[" + text + "]").size(), 1u) << text;
    }
    odd.distance = "-3";
    EXPECT_NE(SpeedServerToJson(odd).find(R"("distance":-3,)"), std::string::npos);
    EXPECT_NE(SpeedServerToJson(SpeedServer()).find(R"("selected":false,"stop":0})"), std::string::npos);
}

TEST_F(SpeedServersTest, ReaderTakesWhatIsThereAndSkipsTheRest)
{
    // Mixes good members with wrong types: a number as url, text as distance and stop, the number
    // 1 where selected needs a boolean, and a bare 7 in place of an object.
    auto servers = Parsed(R"([{"url":"u1","distance":12.7,"selected":true},{"url":"u2","stop":1},)"
                          R"({"url":5,"ip":null,"distance":"7","selected":1,"stop":"2","code":"JP"},)"
                          R"({"stop":99999999999}, 7])");
    ASSERT_EQ(servers.size(), 5u);  // one server per element, also for those without members
    EXPECT_EQ(servers[0]->url, "u1");
    // The fraction is cut off, not rounded: 12.7 becomes "12".
    EXPECT_EQ(servers[0]->distance, "12");
    EXPECT_EQ(servers[0]->selected, 1);
    EXPECT_EQ(servers[1]->distance, "");  // no "distance": an empty text
    EXPECT_EQ(servers[1]->stop, 1);
    // Members of another type than the table's keep the defaults.
    EXPECT_EQ(servers[2]->url, "");
    EXPECT_EQ(servers[2]->distance, "");
    EXPECT_EQ(servers[2]->selected, 0);
    EXPECT_EQ(servers[2]->stop, 0);
    EXPECT_EQ(servers[2]->location.code, "JP");
    EXPECT_EQ(servers[3]->stop, 0);  // beyond 32 bits
    EXPECT_EQ(servers[4]->url, "");

    // The outermost value must be a complete array. A lone server object, a string that merely
    // contains "[]" and an unclosed bracket add nothing.
    for (const char* text : {"", "not json", "{}", R"({"url":"u"})", "\"[]\"", "[", "null"})
        EXPECT_TRUE(Parsed(text).empty()) << text;

    // The reader appends; it never replaces.
    std::lock_guard<std::mutex> lock(GetSettings().listLock);
    // Parsed takes listLock itself, so the lock above may only be taken once the loop is done;
    // taken earlier, it would deadlock.
    GetSettings().speedServers.clear();
    ParseSpeedServer(R"([{"url":"a"}])");
    ParseSpeedServer(R"([{"url":"b"}])");
    ASSERT_EQ(GetSettings().speedServers.size(), 2u);
    EXPECT_EQ(GetSettings().speedServers[1]->url, "b");
}

TEST_F(SpeedServersTest, ReloadReplacesTheListWithTheEngines)
{
    {
        // Plants an old entry that would make the count three if the reload appended. The scope
        // ends before the reload so that the lock is free by then.
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        GetSettings().speedServers.push_back(std::make_shared<SpeedServer>());
    }
    engine().ScriptAnswer("GoGetServers", R"([{"url":"u1","ip":""},{"url":"u2"}])");
    ReloadSpeedServers();
    auto servers = Servers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[1]->url, "u2");
    // An answer that yields no servers leaves an empty list; the two servers loaded before are not
    // kept as a fallback.
    for (const char* answer : {"[]", "not json", ""}) {
        engine().ScriptAnswer("GoGetServers", answer);
        ReloadSpeedServers();
        EXPECT_TRUE(Servers().empty()) << answer;
    }
}

TEST_F(SpeedServersTest, SavingHandsEveryServerToTheEngine)
{
    SpeedServer server = FilledServer();
    {
        std::lock_guard<std::mutex> lock(GetSettings().listLock);
        // The list gets a copy, so the local server stays available for the comparison below.
        GetSettings().speedServers.push_back(std::make_shared<SpeedServer>(server));
    }
    ScratchFolder folder("speed_servers_save");
    AppSettings& settings = GetSettings();
    // Writing the settings file is what triggers the engine call: one GoReplaceServer for the
    // listed server, with its url as the key and its JSON as the new content.
    ASSERT_TRUE(WriteSettingsFile(settings, folder.File("settings.txt")));
    auto replaced = engine().CallsNamed("GoReplaceServer");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].args[0], server.url);
    EXPECT_EQ(replaced[0].args[1], SpeedServerToJson(server));
}

class SpeedLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Expected texts are put together from the same language table the log uses, so the tests
        // pin numbers and layout, not wording.
        LoadLanguage(1);
        AppSettings& s = GetSettings();
        savedDown = s.speedtestdown, savedUp = s.speedtestup, savedIp = s.localLocation.ip;
        s.localLocation.ip = "203.0.113.1";
    }
    void TearDown() override
    {
        AppSettings& s = GetSettings();
        s.speedtestdown = savedDown, s.speedtestup = savedUp, s.localLocation.ip = savedIp;
    }
    static std::string T(int number) { return GetText(number); }
    std::uint8_t savedDown = 0, savedUp = 0;
    std::string savedIp;
};

TEST_F(SpeedLogTest, ShortFormWithoutProxyAddress)
{
    ProxyNode node;
    node.speedServer.distance = "88";
    node.speedServer.location.ip = "198.51.100.2";
    // Country, region and city are equal, so the place line shows "JP" once.
    node.speedServer.location.country = node.speedServer.location.region = node.speedServer.location.city = "JP";
    node.speedServer.latency = 12;
    const std::string rule = "-----------";
    // With no proxy address the route has a single leg, and its 88 comes from the text field
    // speedServer.distance. The node has no latency of its own, so the server's 12 is shown, and
    // the unmeasured jitter is replaced by text 126.
    EXPECT_EQ(FormatSpeedLog(node), T(194) + ": 203.0.113.1\n" + T(116) + " 0.000Mb/s\n" + rule + T(322) + rule +
                                        "\nIP 198.51.100.2\n" + T(362) + " JP\n" + T(121) + " 12ms\n" + T(122) +
                                        " " + T(126) + "\n" + T(16) + "--88KM-->" + T(322));
    EXPECT_EQ(node.location.testTick, 0u);  // no latency: the tick is left alone

    // An upload speed adds its own line. The node's own latency and jitter follow the speeds
    // directly with six decimals, unlike the server's whole milliseconds further down.
    node.speedServer.uploadSpeed = 2.5f;
    node.latency = 1.5f;
    node.jitter = 0.25f;
    const std::string log = FormatSpeedLog(node);
    EXPECT_NE(log.find(T(117) + " 2.500Mb/s\n" + T(121) + " 1.500000ms\n" + T(122) + " 0.250000ms\n"),
              std::string::npos)
        << log;
    // Formatting is not read-only: once the node has a latency, the call stamps testTick.
    EXPECT_NE(node.location.testTick, 0u);
}

TEST_F(SpeedLogTest, LongFormShowsWhatWasMeasured)
{
    ProxyNode node;
    node.location.ip = "192.0.2.7";
    node.location.country = "Japan";
    node.location.region = "Tokyo";
    node.location.city = "Tokyo";
    node.location.distance = 1200;
    node.speedServer.uploadSpeed = 3.0f;
    node.speedServer.location.distance = 30;
    AppSettings& settings = GetSettings();
    settings.speedtestdown = 1;
    settings.speedtestup = 1;
    std::string log = FormatSpeedLog(node);
    // The download was switched on but measured nothing, so text 412 stands in brackets instead of
    // 0.000Mb/s.
    EXPECT_NE(log.find(T(116) + " (" + T(412) + ")\n" + T(117) + " 3.000Mb/s\n"), std::string::npos) << log;
    EXPECT_NE(log.find(T(121) + " " + T(126) + "\n"), std::string::npos);
    EXPECT_NE(log.find(T(362) + " Japan Tokyo\n"), std::string::npos);  // the city equals the region
    EXPECT_NE(log.find(T(337) + " 1200KM\n"), std::string::npos);
    // The log ends without a newline, so the part after the last one is the route. Its two legs
    // come from node.location.distance and speedServer.location.distance.
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), T(16) + "--1200KM-->" + T(15) + "--30KM-->" + T(322));
    settings.speedtestup = 0;
    log = FormatSpeedLog(node);
    // The setting wins over the measurement: uploadSpeed is still 3.0, yet text 413 is shown in
    // its place.
    EXPECT_NE(log.find(T(117) + " (" + T(413) + ")\n"), std::string::npos) << log;
}

}  // namespace
