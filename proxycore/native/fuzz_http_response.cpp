// HTTP responses as the client reads them: the head, the body framing (length, chunks, up to
// the close) and the Location reference. The same bytes are fed whole and in pieces of varying
// size; both must give the same body and end, since the network may cut them anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proxycore/net/http_parse.h"

using proxycore::net::HttpResponseParser;

namespace {

struct Outcome {
  HttpResponseParser::State state;
  std::string body;
  int status;
};

Outcome Run(const char* data, size_t size, bool headRequest, uint64_t maxLength, uint32_t seed, size_t stopAfter) {
  HttpResponseParser parser(headRequest, maxLength);
  Outcome out{HttpResponseParser::State::Head, {}, 0};
  auto sink = [&](const char* p, size_t n) {
    if (n == 0) abort();  // the parser hands out no empty pieces
    out.body.append(p, n);
    return out.body.size() < stopAfter;
  };
  size_t at = 0;
  uint32_t x = seed | 1;
  while (at < size) {
    size_t piece = size;
    if (seed) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      piece = 1 + x % 64;
    }
    if (piece > size - at) piece = size - at;
    HttpResponseParser::State before = parser.GetState();
    size_t had = out.body.size();
    out.state = parser.Feed(data + at, piece, sink);
    // An ended parser takes nothing more.
    if (before != HttpResponseParser::State::Head && before != HttpResponseParser::State::Body &&
        (out.state != before || out.body.size() != had))
      abort();
    at += piece;
  }
  out.state = parser.Finish();
  out.status = parser.Status();
  if (out.state == HttpResponseParser::State::Failed && parser.Error().empty()) abort();
  if (out.body.size() > size) abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool headRequest = data[0] & 1;
  uint64_t maxLength = (data[0] & 2) ? 64 : UINT64_MAX;
  uint32_t seed = data[1] | 0x100u;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  size -= 2;
  Outcome whole = Run(bytes, size, headRequest, maxLength, 0, SIZE_MAX);
  Outcome pieces = Run(bytes, size, headRequest, maxLength, seed, SIZE_MAX);
  if (whole.state != pieces.state || whole.body != pieces.body || whole.status != pieces.status) abort();
  // A sink that stops early stops the parser.
  Outcome stopped = Run(bytes, size, headRequest, maxLength, seed, 1);
  if (!whole.body.empty() && stopped.state != HttpResponseParser::State::Stopped) abort();

  std::string text(bytes, size);
  uint64_t chunk = 0;
  proxycore::net::ParseChunkSize(text.substr(0, text.find('\n')), &chunk);
  proxycore::net::Url base;
  if (base.Parse("https://example.com/a/b/c.html?q=1")) {
    std::string location = proxycore::net::HeadHeader(text, "Location");
    std::string next = proxycore::net::ResolveUrl(base, location);
    proxycore::net::Url again;
    if (!next.empty() && !again.Parse(next)) abort();
  }
  return 0;
}
