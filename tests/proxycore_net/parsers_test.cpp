// The parsers of what the network sends, driven from memory: HTTP answers (head, length,
// chunks, up to the close) fed whole and byte by byte, the client's SOCKS and HTTP requests on
// a mixed port, IP literals, and the crawler's finders on pages that once made them loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "proxycore/net/http_parse.h"
#include "proxycore/net/inbound_parse.h"
#include "proxycore/net/page_parse.h"
#include "proxycore/net/text_parse.h"

using namespace proxycore::net;

namespace {

using State = HttpResponseParser::State;

struct Parsed {
    State state;
    std::string body;
    std::string error;
    int status;
};

// step 0 feeds the whole answer at once, otherwise pieces of step bytes.
Parsed Parse(const std::string& answer, size_t step, bool headRequest = false, uint64_t maxLength = UINT64_MAX) {
    HttpResponseParser parser(headRequest, maxLength);
    Parsed out{State::Head, {}, {}, 0};
    auto sink = [&](const char* data, size_t size) {
        out.body.append(data, size);
        return true;
    };
    for (size_t at = 0; at < answer.size();) {
        size_t n = step ? std::min(step, answer.size() - at) : answer.size();
        parser.Feed(answer.data() + at, n, sink);
        at += n;
    }
    out.state = parser.Finish();
    out.error = parser.Error();
    out.status = parser.Status();
    return out;
}

}  // namespace

TEST(HttpResponseParser, BodiesAndTheirEnds) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string answer;
        State state;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"chunks", chunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", State::Done, "hello world", ""},
        {"upper-case hex and padding", chunked + "0000A\r\n0123456789\r\n0\r\n\r\n", State::Done, "0123456789", ""},
        {"extensions ignored", chunked + "5;name=value;x\r\nhello\r\n3 ; q=\"a;b\"\r\nabc\r\n0;last\r\n\r\n",
         State::Done, "helloabc", ""},
        {"bare line feeds", chunked + "5\nhello\n0\n\n", State::Done, "hello", ""},
        {"trailers after the last chunk", chunked + "1\r\nx\r\n0\r\nX-Sum: 1\r\n\r\n", State::Done, "x", ""},
        {"not hex", chunked + "zz\r\nhello\r\n0\r\n\r\n", State::Failed, "", "bad chunk size"},
        {"hex then junk", chunked + "5x\r\nhello\r\n0\r\n\r\n", State::Failed, "", "bad chunk size"},
        {"empty size", chunked + "\r\nhello\r\n", State::Failed, "", "bad chunk size"},
        {"negative", chunked + "-5\r\nhello\r\n", State::Failed, "", "bad chunk size"},
        {"overflow", chunked + "1ffffffffffffffff\r\nx\r\n", State::Failed, "", "bad chunk size"},
        {"seventeen digits", chunked + "00000000000000005\r\nhello\r\n0\r\n\r\n", State::Failed, "", "bad chunk size"},
        {"overlong size line", chunked + "5;" + std::string(5000, 'e') + "\r\nhello\r\n", State::Failed, "",
         "bad chunk size"},
        {"data longer than its size", chunked + "3\r\nhello\r\n0\r\n\r\n", State::Failed, "hel", "bad chunk"},
        {"cut inside a chunk", chunked + "a\r\nhello", State::Failed, "hello", "read body: connection closed"},
        {"cut before the last chunk", chunked + "5\r\nhello\r\n", State::Failed, "hello",
         "read body: connection closed"},
        {"length", ok + "Content-Length: 5\r\n\r\nhello, and more", State::Done, "hello", ""},
        {"length list of equals", ok + "Content-Length: 5, 5\r\ncontent-length:5\r\n\r\nhello", State::Done, "hello",
         ""},
        {"length zero", ok + "Content-Length: 0\r\n\r\nignored", State::Done, "", ""},
        {"length cut short", ok + "Content-Length: 10\r\n\r\nhello", State::Failed, "hello",
         "read body: connection closed"},
        {"lengths that differ", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", State::Failed, "",
         "malformed HTTP response: bad Content-Length"},
        {"length not a number", ok + "Content-Length: 5a\r\n\r\nhello", State::Failed, "",
         "malformed HTTP response: bad Content-Length"},
        {"length negative", ok + "Content-Length: -1\r\n\r\nhello", State::Failed, "",
         "malformed HTTP response: bad Content-Length"},
        {"length too long to hold", ok + "Content-Length: 99999999999999999999\r\n\r\n", State::Failed, "",
         "malformed HTTP response: bad Content-Length"},
        {"chunks win over a length", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         State::Done, "abc", ""},
        {"up to the close", ok + "\r\nall of it", State::Done, "all of it", ""},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", State::Done, "", ""},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\nhello", State::Done, "", ""},
        {"status not three digits", "HTTP/1.1 20 OK\r\n\r\n", State::Failed, "", "malformed HTTP response"},
        {"status below 100", "HTTP/1.1 099 Odd\r\n\r\n", State::Failed, "", "malformed HTTP response"},
        {"status not digits", "HTTP/1.1 2x0 OK\r\n\r\n", State::Failed, "", "malformed HTTP response"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", State::Failed, "", "malformed HTTP response"},
        {"no status code", "HTTP/1.1\r\n\r\n", State::Failed, "", "malformed HTTP response"},
        {"head never ends", ok + "X: y\r\n", State::Failed, "", "read response: connection closed"},
        {"head too large", ok + "X: " + std::string(70000, 'y') + "\r\n\r\n", State::Failed, "",
         "response head too large"},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t(0), size_t(1), size_t(7)}) {
            Parsed p = Parse(c.answer, step);
            EXPECT_EQ(p.state, c.state) << c.name << " step " << step;
            EXPECT_EQ(p.body, c.body) << c.name << " step " << step;
            EXPECT_EQ(p.error, c.error) << c.name << " step " << step;
        }
    }
}

TEST(HttpResponseParser, HeadRequestsLimitsAndStops) {
    Parsed head = Parse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0, true);
    EXPECT_EQ(head.state, State::Done);
    EXPECT_EQ(head.status, 200);

    // A declared length beyond the ceiling fails before the body, with the status known.
    Parsed big = Parse("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", 0, false, 10);
    EXPECT_EQ(big.state, State::Failed);
    EXPECT_EQ(big.error, "response body too large");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body, "");
    EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 0, false, 10).state, State::Done);

    // The sink ends the transfer; nothing more is handed out after that.
    HttpResponseParser parser(false, UINT64_MAX);
    std::string got;
    auto sink = [&](const char* data, size_t size) {
        got.append(data, size);
        return false;
    };
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n";
    EXPECT_EQ(parser.Feed(answer.data(), answer.size(), sink), State::Stopped);
    EXPECT_EQ(parser.Feed("3\r\nxyz\r\n", 8, sink), State::Stopped);
    EXPECT_EQ(parser.Finish(), State::Stopped);
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(HeadHeader(parser.Head(), "transfer-encoding"), "chunked");
}

TEST(HttpResponseParser, ChunkSizeLines) {
    struct Case {
        const char* line;
        bool ok;
        uint64_t size;
    };
    const Case cases[] = {
        {"0", true, 0},          {"1a", true, 26},          {"FF", true, 255},        {" 10 ", true, 16},
        {"10;a=b", true, 16},    {"10\t;a", true, 16},       {"ffffffffffffffff", true, UINT64_MAX},
        {"", false, 0},          {";a", false, 0},          {"zz", false, 0},         {"0x10", false, 0},
        {"1 0", false, 0},       {"+1", false, 0},          {"10000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t size = 12345;
        EXPECT_EQ(ParseChunkSize(c.line, &size), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.line;
        }
    }
}

TEST(InboundParse, SocksRequests) {
    auto bytes = [](std::initializer_list<int> list) {
        std::string s;
        for (int b : list) s.push_back(static_cast<char>(b));
        return s;
    };
    struct Case {
        const char* name;
        std::string request;
        Socks5Verdict verdict;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"ipv4", bytes({5, 1, 0, 1, 192, 0, 2, 7, 0x1f, 0x90}), Socks5Verdict::Ok, "192.0.2.7", 8080},
        {"ipv6", bytes({5, 1, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}), Socks5Verdict::Ok,
         "2001:db8::1", 80},
        {"name", bytes({5, 1, 0, 3, 3, 'a', '.', 'b', 1, 0xbb}), Socks5Verdict::Ok, "a.b", 443},
        {"bind", bytes({5, 2, 0, 1, 1, 2, 3, 4, 0, 80}), Socks5Verdict::NotConnect, "", 0},
        {"address type 9", bytes({5, 1, 0, 9}), Socks5Verdict::BadAddressType, "", 0},
        {"empty name", bytes({5, 1, 0, 3, 0, 0, 80}), Socks5Verdict::Malformed, "", 0},
        {"name with a NUL", bytes({5, 1, 0, 3, 3, 'a', 0, 'b', 0, 80}), Socks5Verdict::Malformed, "", 0},
        {"port zero", bytes({5, 1, 0, 1, 1, 2, 3, 4, 0, 0}), Socks5Verdict::Malformed, "", 0},
        {"cut short", bytes({5, 1, 0, 3, 9, 'a'}), Socks5Verdict::Malformed, "", 0},
        {"version 4", bytes({4, 1, 0, 1, 1, 2, 3, 4, 0, 80}), Socks5Verdict::Malformed, "", 0},
    };
    for (const Case& c : cases) {
        InboundRequest r;
        EXPECT_EQ(ParseSocks5Request(c.request, &r), c.verdict) << c.name;
        if (c.verdict == Socks5Verdict::Ok) {
            EXPECT_EQ(r.host, c.host) << c.name;
            EXPECT_EQ(r.port, c.port) << c.name;
        }
    }
    const unsigned char greeting[] = {2, 2, 0};
    EXPECT_EQ(Socks5GreetingLength(greeting, 3), 3u);
    EXPECT_TRUE(Socks5OffersNoAuth(std::string("\x02\x02\x00", 3)));
    EXPECT_FALSE(Socks5OffersNoAuth(std::string("\x01\x02", 2)));

    const unsigned char plain[7] = {1, 0, 80, 10, 0, 0, 1};
    const unsigned char named[7] = {1, 1, 187, 0, 0, 0, 9};
    const unsigned char bind[7] = {2, 0, 80, 10, 0, 0, 1};
    const unsigned char portZero[7] = {1, 0, 0, 10, 0, 0, 1};
    InboundRequest r4;
    EXPECT_EQ(ParseSocks4Head(plain, &r4), Socks4Verdict::Ok);
    EXPECT_EQ(r4.host, "10.0.0.1");
    EXPECT_EQ(r4.port, 80);
    EXPECT_EQ(ParseSocks4Head(named, &r4), Socks4Verdict::NeedsName);
    EXPECT_EQ(r4.port, 443);
    EXPECT_EQ(ParseSocks4Head(bind, &r4), Socks4Verdict::NotConnect);
    EXPECT_EQ(ParseSocks4Head(portZero, &r4), Socks4Verdict::Malformed);
}

TEST(InboundParse, HttpHeads) {
    EXPECT_EQ(HttpHeadLength("GET / HTTP/1.1\r\n\r\nbody"), 18u);
    EXPECT_EQ(HttpHeadLength("GET / HTTP/1.1\n\nbody\r\n\r\n"), 16u);
    EXPECT_EQ(HttpHeadLength("GET / HTTP/1.1\r\nHost: x\r\n"), 0u);
    InboundRequest r;
    // The request line ends at its own line feed, even when a later line ends in CRLF.
    ASSERT_TRUE(RewriteProxyHead("GET http://a.example/ HTTP/1.1\nAccept: */*\r\n\r\n", &r));
    EXPECT_EQ(r.host, "a.example");
    EXPECT_EQ(r.forwardHead, "GET / HTTP/1.1\r\nAccept: */*\r\nHost: a.example\r\nConnection: close\r\n\r\n");
    for (const std::string& bad : {std::string("GET http://a\x01.example/ HTTP/1.1\r\n\r\n"),
                                  std::string("CONNECT a\0b:443 HTTP/1.1\r\n\r\n", 29)}) {
        InboundRequest b;
        EXPECT_FALSE(RewriteProxyHead(bad, &b)) << bad;
    }
}

TEST(TextParse, IpLiterals) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;  // FormatIPv6 of the bytes
    };
    const Case cases[] = {
        {"::", true, "::"},
        {"::1", true, "::1"},
        {"2001:DB8:0:0:0:0:0:1", true, "2001:db8::1"},
        {"2001:db8:0:1:0:0:0:1", true, "2001:db8:0:1::1"},
        {"1:0:0:2:0:0:0:3", true, "1:0:0:2::3"},
        {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8"},
        {"1::", true, "1::"},
        {"::ffff:192.0.2.1", true, "::ffff:192.0.2.1"},
        {"64:ff9b::192.0.2.1", true, "64:ff9b::c000:201"},
        {"1:0:3:4:5:6:7:8", true, "1:0:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7", false, ""},
        {"1:2:3:4:5:6:7:8:9", false, ""},
        {"1::2::3", false, ""},
        {":1", false, ""},
        {"1:", false, ""},
        {"12345::", false, ""},
        {"g::", false, ""},
        {"::1.2.3", false, ""},
        {"1.2.3.4", false, ""},
        {"::1%eth0", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        unsigned char address[16];
        EXPECT_EQ(ParseIPv6(c.text, address), c.ok) << c.text;
        EXPECT_EQ(IsIPv6Literal(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(FormatIPv6(address), c.shown) << c.text;
        }
    }
    uint32_t v4 = 0;
    EXPECT_TRUE(ParseIPv4("192.0.2.255", &v4));
    EXPECT_EQ(v4, 0xc00002ffu);
    EXPECT_FALSE(ParseIPv4("256.0.0.1", &v4));
    EXPECT_FALSE(ParseIPv4("1.2.3", &v4));
    const unsigned char quad[4] = {10, 0, 255, 1};
    EXPECT_EQ(FormatIPv4(quad), "10.0.255.1");
}

TEST(PageParse, PhonesInWordsEnd) {
    // A '+' after a letter once stopped the scan on the spot, for ever.
    EXPECT_EQ(FindPhones("C++ and a+b, call +8613800138000"), std::vector<std::string>{"+8613800138000"});
    EXPECT_EQ(FindPhones("x+"), std::vector<std::string>{});
    EXPECT_EQ(FindPhones("id a13800138000 13800138000"), std::vector<std::string>{"13800138000"});
}

TEST(PageParse, CharacterReferencesAreDecodedOnce) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a?x=1&amp;sni=example.com", "a?x=1&sni=example.com"},
        {"&lt;ss://h:1&gt; &quot;q&quot; &#39;s&#39;", "<ss://h:1> \"q\" 's'"},
        {"&#38;&#x26;&#X26;&#0038;", "&&&&"},
        {"&#20013;&#x1F600;&#x10FFFF;", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"&amp;lt; &amp;amp;", "&lt; &amp;"},  // once, not until nothing is left
        // Not references of the list, or not whole: left as written.
        {"&amp &ampsni=1 &nbsp; &apos; &AMP;", "&amp &ampsni=1 &nbsp; &apos; &AMP;"},
        {"&#; &#x; &#38 &#x26 &#-1; &#+1;", "&#; &#x; &#38 &#x26 &#-1; &#+1;"},
        {"&#0; &#xD800; &#x110000; &#00000038; &#99999999999;", "&#0; &#xD800; &#x110000; &#00000038; &#99999999999;"},
        {"& && a& &#", "& && a& &#"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.text), c.decoded) << c.text;
}

TEST(PageParse, MarkupIsToldByTheContentTypeOrElseByTheFirstTag) {
    const struct {
        const char* contentType;
        std::string body;
        bool markup;
    } cases[] = {
        {"text/html; charset=utf-8", "no tag at all", true},
        {"Text/HTML", "", true},
        {"application/xhtml+xml", "x", true},
        {"application/rss+xml", "x", true},
        {"text/xml", "x", true},
        {"text/plain", "<html><body>a&amp;b</body></html>", false},
        {"application/octet-stream", "<html>", false},
        {"", "<!DOCTYPE html><html>", true},
        {"", "\xEF\xBB\xBF \r\n\t<html>", true},
        {"", "vless://a@h:1?x=1&amp;y=2", false},
        {"", std::string(2000, ' ') + "<html>", false},  // only the start of a body is looked at
        {"", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMarkupBody(c.contentType, c.body), c.markup) << c.contentType << " " << c.body;
}
