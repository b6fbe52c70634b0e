// What a local client sends on a channel's mixed port: an HTTP proxy head, a SOCKS5 greeting
// and request, a SOCKS4 request; and the IP literals these carry, which must read back as
// they were written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proxycore/net/inbound_parse.h"
#include "proxycore/net/text_parse.h"

using namespace proxycore::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned char* b = data;

  size_t headLength = HttpHeadLength(text);
  if (headLength > size) abort();
  InboundRequest http;
  if (RewriteProxyHead(text.substr(0, headLength ? headLength : size), &http)) {
    if (http.host.empty()) abort();
    if (http.kind == InboundRequest::Kind::HttpPlain &&
        (http.forwardHead.size() < 4 || http.forwardHead.compare(http.forwardHead.size() - 4, 4, "\r\n\r\n") != 0))
      abort();
  }

  size_t greeting = Socks5GreetingLength(b, size);
  if (greeting && greeting <= size) Socks5OffersNoAuth(text.substr(0, greeting));
  size_t request = Socks5RequestLength(b, size);
  if (request > 262) abort();
  InboundRequest s5;
  if (ParseSocks5Request(text, &s5) == Socks5Verdict::Ok && (s5.host.empty() || s5.port == 0)) abort();

  if (size >= 7) {
    InboundRequest s4;
    Socks4Verdict v = ParseSocks4Head(b, &s4);
    if (v == Socks4Verdict::Ok && (s4.port == 0 || !IsIPv4Literal(s4.host))) abort();
  }

  unsigned char v6[16], again[16];
  if (ParseIPv6(text, v6)) {
    std::string shown = FormatIPv6(v6);
    if (!ParseIPv6(shown, again) || memcmp(v6, again, 16) != 0) abort();
  }
  if (size >= 16) {
    std::string shown = FormatIPv6(b);
    if (!ParseIPv6(shown, again) || memcmp(b, again, 16) != 0) abort();
  }
  uint32_t v4 = 0;
  if (ParseIPv4(text, &v4) != IsIPv4Literal(text)) abort();
  std::string host;
  uint16_t port = 0;
  if (SplitHostPort(text, &host, &port) && port == 0) abort();
  return 0;
}
