// A fetch that must stay on https never goes out in the clear: refused before any connection,
// in the client and in the fetchers that pass the flag on. (The redirect from an https origin to
// plain http is shown end to end in the update's test, which has a trusted https origin.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "proxycore/net/fetchers.h"
#include "proxycore/net/http_client.h"
#include "test_origin.h"
#include "tests/support/test_paths.h"

using namespace proxycore::net;

TEST(HttpsOnly, PlainAddressIsRefusedWithoutAConnection) {
    TestOrigin origin("in the clear");
    HttpRequest req;
    req.url = origin.Url("/manifest.txt");
    req.httpsOnly = true;
    HttpResponse refused = HttpFetch(req);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("not https"), std::string::npos) << refused.error;

    ScratchFolder folder("https_only");
    const std::string target = folder.File("Release130.zip");
    std::string error;
    EXPECT_FALSE(DownloadToFile(origin.Url("/Release130.zip"), target, "", 5, &error, true));
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((target + ".part").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(PostOrGet(origin.Url("/manifest.txt"), "GET", "", "", "", 5, true).find("in the clear"),
              std::string::npos);
    EXPECT_EQ(origin.requests.load(), 0);

    // Without the flag the same address is fetched, as every other fetch of the library does.
    req.httpsOnly = false;
    HttpResponse plain = HttpFetch(req);
    EXPECT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.body, "in the clear");
}
