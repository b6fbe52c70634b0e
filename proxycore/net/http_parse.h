#pragma once
// What the HTTP client reads from the network, as plain functions over bytes: URLs and
// references found in pages, response heads and the framing of response bodies (a length,
// chunks, or up to the close). No Winsock or Windows header, so that the fuzzers drive the
// parser from memory natively; the client (http_client.cpp) only moves bytes in and out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace proxycore::net {

struct Url {
    std::string scheme;  // "http" or "https"
    std::string host;
    uint16_t port = 0;
    std::string target;  // path and query, at least "/"
    bool Parse(const std::string& text);
    std::string HostHeader() const;
    std::string Text() const;
};

// Resolves a reference found in a page against the page's URL; empty when unusable.
std::string ResolveUrl(const Url& base, const std::string& reference);

// The first value of a header in a head of "Name: value" lines, case-insensitive; empty when
// the head has none.
std::string HeadHeader(std::string_view head, std::string_view name);

// The size of a chunk-size line: up to 16 hex digits, blanks around them, extensions after
// ';' ignored. False for anything else, so that no size can overflow.
bool ParseChunkSize(std::string_view line, uint64_t* size);

// Reads one response as its bytes arrive. The head ends at the first blank line (CRLF CRLF)
// within 64 KiB; the body ends as its head says: no body (HEAD, 1xx, 204, 304), chunks,
// Content-Length, or the close of the connection. Body bytes go to the sink as they are
// framed; the sink returning false stops the reading. Bytes after the end are not looked at.
class HttpResponseParser {
public:
    enum class State { Head, Body, Done, Stopped, Failed };
    using BodySink = std::function<bool(const char* data, size_t size)>;

    // headRequest: the answer to a HEAD request, which has no body whatever its head says.
    // A Content-Length above maxLength is refused before any body byte is read.
    HttpResponseParser(bool headRequest, uint64_t maxLength) : headRequest(headRequest), maxLength(maxLength) {}
    State Feed(const char* data, size_t size, const BodySink& sink);
    // The peer closed the connection: the end of a body read up to the close, an error otherwise.
    State Finish();

    State GetState() const { return state; }
    int Status() const { return status; }
    const std::string& Head() const { return head; }  // up to and with the blank line
    const std::string& Error() const { return error; }

    static constexpr size_t kMaxHead = 64 * 1024;
    static constexpr size_t kMaxChunkLine = 4096;

private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class ChunkPhase { SizeLine, Data, DataEnd, DataEndLf };
    State Fail(const std::string& text);
    bool ParseHead();
    void TakeBody(const char* data, size_t size, const BodySink& sink);
    bool Deliver(const char* data, size_t size, const BodySink& sink);

    bool headRequest;
    uint64_t maxLength;
    State state = State::Head;
    std::string raw;  // the head while it arrives
    std::string head;
    std::string error;
    int status = 0;
    Framing framing = Framing::UntilClose;
    uint64_t left = 0;  // body bytes (Length) or chunk bytes (Chunked) still to come
    ChunkPhase phase = ChunkPhase::SizeLine;
    std::string line;
};

}  // namespace proxycore::net
