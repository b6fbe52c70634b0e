// The distance and server-list lookups of the server page, against origins on loopback.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "proxycore/core/stores.h"
#include "proxycore/net/server_lookups.h"
#include "tests/proxycore_net/test_origin.h"

using namespace proxycore::net;

TEST(ServerLookups, DistanceIsTheGreatCircleInKilometres)
{
    // The last three rows are the edge cases: opposite points, the same point twice and a path
    // over the pole. In these, rounding can push a great-circle formula out of the range of its
    // inverse function, or a plain difference of longitudes would mislead.
    const struct {
        double lat1, lon1, lat2, lon2;
        int km;  // within 1%
    } cases[] = {
        {51.5074, -0.1278, 48.8566, 2.3522, 344},     // London - Paris
        {39.9042, 116.4074, 31.2304, 121.4737, 1068},  // Beijing - Shanghai
        {0.0, 0.0, 0.0, 180.0, 20015},                 // half the equator
        {10.0, 20.0, 10.0, 20.0, 0},
        {89.9, 0.0, 89.9, 180.0, 22},                  // across the pole
    };
    for (const auto& c : cases) {
        const int km = DistanceKm(c.lat1, c.lon1, c.lat2, c.lon2);
        // The slack is whole-number division plus one: 344 km allows 4, 20015 km allows 201, and 0
        // or 22 km still allow 1, so a small distance is not held to an exact match.
        EXPECT_NEAR(km, c.km, c.km / 100 + 1) << c.lat1 << "," << c.lon1 << " " << c.lat2 << "," << c.lon2;
        // Swapping the two places must give exactly the same whole number, with no tolerance.
        EXPECT_EQ(km, DistanceKm(c.lat2, c.lon2, c.lat1, c.lon1));
    }
}

TEST(ServerLookups, CoordinatesComeFromTheCommonAnswerForms)
{
    // The accepted rows cover numbers, numeric strings, both pairs of key names and a single "loc"
    // text. Latitude 0 with longitude 0 is a real place, so zero cannot stand for "not found". The
    // refused rows cover missing, empty, half-numeric, out-of-range and NaN values, a wrong JSON
    // type, and an array at the root.
    const struct {
        const char* json;
        bool found;
        double lat, lon;
    } cases[] = {
        {R"({"ip":"1.2.3.4","lat":52.52,"lon":13.405})", true, 52.52, 13.405},
        {R"({"lat":"-33.86","lon":"151.2"})", true, -33.86, 151.2},
        {R"({"latitude":35.68,"longitude":139.69})", true, 35.68, 139.69},
        {R"({"loc":"37.3860,-122.0838"})", true, 37.386, -122.0838},
        {R"({"lat":0,"lon":0})", true, 0.0, 0.0},
        {R"({"ip":"1.2.3.4"})", false, 0, 0},
        {R"({"lat":"","lon":""})", false, 0, 0},
        {R"({"lat":"12abc","lon":"3"})", false, 0, 0},
        {R"({"lat":91,"lon":0})", false, 0, 0},
        {R"({"lat":0,"lon":-181})", false, 0, 0},
        {R"({"lat":"nan","lon":"1"})", false, 0, 0},
        {R"({"loc":"12"})", false, 0, 0},
        {R"({"lat":[1],"lon":2})", false, 0, 0},
        {R"([{"lat":1,"lon":2}])", false, 0, 0},
        {"", false, 0, 0},
        {"not json", false, 0, 0},
    };
    for (const auto& c : cases) {
        // 99 is no valid latitude and occurs in no row, so it shows both a result that was never
        // written and a failed read that wrote one anyway.
        double lat = 99.0, lon = 99.0;
        EXPECT_EQ(ReadCoordinates(c.json, &lat, &lon), c.found) << c.json;
        if (c.found) {
            EXPECT_DOUBLE_EQ(lat, c.lat) << c.json;
            EXPECT_DOUBLE_EQ(lon, c.lon) << c.json;
        } else {
            EXPECT_EQ(lat, 99.0) << c.json;  // untouched
        }
    }
}

TEST(ServerLookups, DistanceNeedsBothPlaces)
{
    TestOrigin exit("127.0.0.1");
    TestOrigin info(R"({"lat":"48.1","lon":"11.6","code":"DE"})");
    // This origin answers properly but gives no coordinates, so the failure comes from reading the
    // answer, not from fetching it.
    TestOrigin bare(R"({"code":"DE"})");
    NetSettings settings;
    settings.exitIpUrl = exit.Url("/ip");
    settings.ipInfoUrl = info.Url("/info/{ip}");
    // Both addresses lie where the one service says: no distance between them.
    EXPECT_EQ(IpDistanceKm("203.0.113.7", settings), 0);
    // The machine's place is kept: a second lookup asks the echo service no more.
    const int exitAsked = exit.requests.load();
    EXPECT_EQ(IpDistanceKm("203.0.113.8", settings), 0);
    EXPECT_EQ(exit.requests.load(), exitAsked);

    // Each failing case starts from a copy of the working settings. The expected result is -1
    // because 0 is already a genuine distance, that of two addresses in one place.
    NetSettings none = settings;
    none.ipInfoUrl.clear();  // the default: no service, no distance
    EXPECT_EQ(IpDistanceKm("203.0.113.7", none), -1);
    NetSettings noPlace = settings;
    noPlace.ipInfoUrl = bare.Url("/{ip}");
    EXPECT_EQ(IpDistanceKm("203.0.113.7", noPlace), -1);
    NetSettings noExit = settings;
    // Nothing normally listens on port 1, so the echo service fails while the place service still
    // answers; only the machine's own address is missing.
    noExit.exitIpUrl = "http://127.0.0.1:1/";
    noExit.ipInfoUrl = info.Url("/other/{ip}");  // another pair of services: asked afresh
    EXPECT_EQ(IpDistanceKm("203.0.113.7", noExit), -1);
    EXPECT_EQ(IpDistanceKm("", settings), -1);
}

TEST(ServerLookups, RedownloadPutsTheListIntoTheStore)
{
    // The store is one object for the whole process, so it is cleared here and again at the end to
    // keep rows from passing between tests.
    proxycore::ServerStore& store = proxycore::ServerStore::Get();
    store.ClearForTest();
    TestOrigin list(R"([{"url":"http://s1.example/down","url2":"http://s1.example/up"},{"url":"http://s2.example/d"}])");
    TestOrigin junk("<html>not a list</html>");
    NetSettings settings;
    EXPECT_FALSE(RedownloadServers(settings));  // no address: nothing to fetch
    settings.serversUrl = junk.Url("/servers.json");
    // The junk answer comes before the good one, while the store is still empty, so anything it
    // stored would show in the next check.
    EXPECT_FALSE(RedownloadServers(settings));
    EXPECT_EQ(store.ListJson(), "[]");
    settings.serversUrl = list.Url("/servers.json");
    EXPECT_TRUE(RedownloadServers(settings));
    const std::string listed = store.ListJson();
    EXPECT_NE(listed.find("http://s1.example/down"), std::string::npos);
    EXPECT_NE(listed.find("http://s2.example/d"), std::string::npos);

    // The address is a "network.ini" value like the others.
    NetSettings read;
    // Only the first line counts: the ftp line adds nothing to the returned count and does not
    // replace the https value already read.
    EXPECT_EQ(ApplySettingsText("ServersUrl=https://list.example/s.json\nserversurl=ftp://x\n", &read), 1);
    EXPECT_EQ(read.serversUrl, "https://list.example/s.json");
    store.ClearForTest();
}

// The two entry points of the built proxy.dll, configured through "network.ini" as a deployment
// configures them.
TEST(ServerLookups, EntryPointsOfTheLibrary)
{
    HMODULE dll = LoadLibraryA("proxy.dll");
    ASSERT_NE(dll, nullptr) << "proxy.dll not found beside the test";
    using InitFn = void(__cdecl*)(const char*, const char*, void*);
    using DistanceFn = int(__cdecl*)(const char*, const char*);
    using RedownloadFn = int(__cdecl*)(void*, int, const char*);
    using ListFn = const char*(__cdecl*)();
    // The step through void* avoids compiler warnings about casting between unrelated function
    // types. The signatures are not checked against the library, so the aliases above must match
    // its exports.
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GoInit")));
    auto distance = reinterpret_cast<DistanceFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GoGetIPDistance")));
    auto redownload = reinterpret_cast<RedownloadFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GoRedownload")));
    auto servers = reinterpret_cast<ListFn>(reinterpret_cast<void*>(GetProcAddress(dll, "GoGetServers")));
    // GetProcAddress gives null for a missing export; stopping here prevents a call through a null
    // pointer.
    ASSERT_TRUE(init && distance && redownload && servers);

    TestOrigin list(R"([{"url":"http://dll.example/down","url2":"http://dll.example/up"}])");
    TestOrigin exit("127.0.0.1");
    TestOrigin info(R"({"lat":"-33.9","lon":"18.4"})");
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // GetTempPathA ends its path with a backslash, so the name is appended directly. The process
    // id keeps simultaneous runs apart, and the closing backslash lets file names be added as they
    // are.
    const std::string folder = std::string(temp) + "corvo_server_lookups_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // ASSERT_NE returns from the function it stands in, so this lambda has to return void, and a
    // failed open leaves only the lambda. Each call replaces the whole file.
    auto writeSettings = [&](const std::string& text) {
        FILE* file = std::fopen((folder + "network.ini").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };

    // Without the services: no distance, nothing to fetch.
    writeSettings("IpInfoUrl=\nServersUrl=\n");
    init("", folder.c_str(), nullptr);
    EXPECT_EQ(distance("203.0.113.1", ""), -1);
    EXPECT_EQ(redownload(nullptr, 0, ""), 0);

    writeSettings("ServersUrl=" + list.Url("/servers.json") + "\nExitIpUrl=" + exit.Url("/ip") +
                  "\nIpInfoUrl=" + info.Url("/{ip}") + "\n");
    // Rewriting the file is not enough by itself: init is called again so that the library takes
    // up the new addresses.
    init("", folder.c_str(), nullptr);
    EXPECT_EQ(distance("203.0.113.1", ""), 0);  // one service places both addresses alike
    EXPECT_EQ(redownload(nullptr, 0, ""), 1);   // started; the list arrives on the library's pool
    bool arrived = false;
    // Polls up to 200 times with 50 ms between tries, about 10 seconds in all, and ends as soon as
    // the list appears.
    for (int wait = 0; wait < 200 && !arrived; ++wait) {
        arrived = std::string(servers()).find("http://dll.example/down") != std::string::npos;
        if (!arrived) Sleep(50);
    }
    EXPECT_TRUE(arrived);

    writeSettings("IpInfoUrl=\nServersUrl=\n");
    init("", "", nullptr);
    DeleteFileA((folder + "network.ini").c_str());
    DeleteFileA((folder + "servers.json").c_str());
    // RemoveDirectoryA removes only an empty folder, so both files have to be deleted first.
    RemoveDirectoryA(folder.c_str());
    // Unloading comes last, since the four function pointers are invalid once the library is gone.
    FreeLibrary(dll);
}
