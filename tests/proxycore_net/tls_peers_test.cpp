// Certificates the HTTP client must refuse, against the HTTPS origin that peers_test.sh
// starts: asked for "localhost" it shows a certificate for that name issued by an authority
// nobody trusts (only the self-signed certificate of the address is tested elsewhere).
#include <gtest/gtest.h>

#include <string>

#include "proxycore/net/http_client.h"
#include "peers_support.h"

using namespace proxycore::net;

TEST(PeersTls, UnknownAuthorityIsRefused) {
    REQUIRE_PEERS();
    std::string address = Peers()["TLS"];
    std::string port = address.substr(address.rfind(':') + 1);
    HttpRequest req;
    req.url = "https://localhost:" + port + "/hello.txt";
    req.timeoutMs = 10000;
    HttpResponse resp = HttpFetch(req);
    EXPECT_FALSE(resp.ok);
    EXPECT_EQ(resp.body, "");
    EXPECT_NE(resp.error.find("certificate not trusted"), std::string::npos) << resp.error;
}
