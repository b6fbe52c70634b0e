/*
 * Turns raw bytes into URLs and HTTP responses without doing any network work itself. Url splits
 * an address into parts that print back as text, and ResolveUrl uses it to make links absolute.
 * HttpResponseParser is a state machine: Feed collects the head, ParseHead picks the framing from
 * it, and TakeBody cuts the body out and hands it to the sink through Deliver. The caller feeds
 * pieces of any size in order and calls Finish when the peer closes. One parser reads one
 * response, and once it is Done, Stopped or Failed it ignores further bytes.
 */
#include "proxycore/net/http_parse.h"

#include <algorithm>
#include <vector>

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

// A failed parse may leave some fields already set, so the object is usable only after true.
bool Url::Parse(const std::string& text) {
    std::string t = Trim(text);
    size_t sep = t.find("://");
    if (sep == std::string::npos || t.size() > 8192) return false;
    scheme = ToLower(t.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string rest = t.substr(sep + 3);
    size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    target = slash == std::string::npos ? "/" : rest.substr(slash);
    size_t hash = target.find('#');
    if (hash != std::string::npos) target = target.substr(0, hash);
    if (target.empty() || target[0] != '/') target = "/" + target;
    // The last '@' ends the user info, so a password that holds an '@' does not become part of the
    // host.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    if (!SplitHostPort(authority, &host, &port)) {
        if (authority.empty() || authority.find(':') != std::string::npos) {
            // "[v6]" without port
            if (authority.size() > 2 && authority.front() == '[' && authority.back() == ']') {
                // The brackets are dropped here and put back by HostHeader. The size test refuses
                // "[]".
                host = authority.substr(1, authority.size() - 2);
            } else {
                return false;
            }
        } else {
            host = authority;
        }
        port = scheme == "https" ? 443 : 80;
    }
    // A ':' belongs in a host only inside brackets (IPv6): otherwise the address would be read
    // with another host and port the next time it is parsed, as after a redirect.
    if (host.find(':') != std::string::npos && authority.front() != '[') return false;
    // The host is written into the Host header and back into URL text, where a blank, control
    // byte, slash or bracket would change how the text splits. The cast keeps bytes above 0x7f
    // from counting as negative, and so as control bytes.
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '[' || c == ']') return false;
    }
    host = ToLower(host);
    return !host.empty();
}

// The port is left out only when it is the scheme's own: https on 443 gives "a.com", http on 443
// gives "a.com:443".
std::string Url::HostHeader() const {
    bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    if (defaultPort) return host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return JoinHostPort(host, port);
}

std::string Url::Text() const { return scheme + "://" + HostHeader() + target; }

std::string ResolveUrl(const Url& base, const std::string& refIn) {
    std::string ref = Trim(refIn);
    size_t hash = ref.find('#');
    if (hash != std::string::npos) ref = ref.substr(0, hash);
    // A reference that is only a fragment, such as "#top", names the same page and yields nothing.
    if (ref.empty()) return {};
    if (StartsWithNoCase(ref, "http://") || StartsWithNoCase(ref, "https://")) {
        Url u;
        return u.Parse(ref) ? u.Text() : std::string();
    }
    // Without any '/', find gives npos, which is larger than any position, so "mailto:x" is caught
    // too, while "a/b:c" passes.
    if (ref.find(':') != std::string::npos && ref.find(':') < ref.find('/')) return {};  // mailto:, javascript:
    if (ref.compare(0, 2, "//") == 0) {
        Url u;
        return u.Parse(base.scheme + ":" + ref) ? u.Text() : std::string();
    }
    std::string path;
    if (ref[0] == '/') {
        path = ref;
    } else if (ref[0] == '?') {
        // "?y=2" against "/a/b?x=1" gives "/a/b?y=2": the path stays and the old query goes.
        path = base.target.substr(0, base.target.find('?')) + ref;
    } else {
        // The base query goes first, as a '/' inside it would be taken for the end of the
        // directory. "c" against "/a/b?x=/y" gives "/a/c".
        std::string dir = base.target.substr(0, base.target.find('?'));
        dir = dir.substr(0, dir.rfind('/') + 1);
        path = dir + ref;
    }
    // Remove "." and ".." segments.
    std::string query;
    // The query is set aside so that dots and slashes in it are not treated as path segments.
    size_t q = path.find('?');
    if (q != std::string::npos) {
        query = path.substr(q);
        path = path.substr(0, q);
    }
    std::vector<std::string> out;
    for (const std::string& seg : Split(path, "/")) {
        if (seg == ".") continue;
        if (seg == "..") {
            // The first entry is never removed, so ".." cannot climb above the root: "/../x" ends
            // as "/x".
            if (out.size() > 1) out.pop_back();
            continue;
        }
        out.push_back(seg);
    }
    std::string joined;
    for (size_t i = 0; i < out.size(); ++i) joined += (i ? "/" : "") + out[i];
    if (path.size() > 1 && path.back() == '/' && (joined.empty() || joined.back() != '/')) joined += "/";
    if (joined.empty() || joined[0] != '/') joined = "/" + joined;
    return base.scheme + "://" + base.HostHeader() + joined + query;
}

std::string HeadHeader(std::string_view head, std::string_view name) {
    std::string want = ToLower(name);
    for (const std::string& line : Split(head, "\n")) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (ToLower(Trim(line.substr(0, colon))) == want) return Trim(line.substr(colon + 1));
    }
    return {};
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only blanks and tabs go, so any other stray byte stays and fails the hex test in ParseChunkSize.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Every Content-Length of a head must say the same number (a list of equal numbers counts as
// one): differing lengths leave the end of the body unknown. -1 without any, -2 when bad.
long long ContentLength(const std::string& head) {
    long long length = -1;
    for (const std::string& line : Split(head, "\n")) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || ToLower(Trim(line.substr(0, colon))) != "content-length") continue;
        for (const std::string& item : Split(line.substr(colon + 1), ",")) {
            std::string digits = Trim(item);
            // 18 digits stay below the largest long long.
            if (!IsDigits(digits) || digits.size() > 18) return -2;
            long long value = 0;
            for (char c : digits) value = value * 10 + (c - '0');
            // length carries over from line to line, so two separate headers are compared just
            // like the items of one list.
            if (length >= 0 && value != length) return -2;
            length = value;
        }
    }
    return length;
}

}  // namespace

bool ParseChunkSize(std::string_view lineText, uint64_t* size) {
    std::string_view digits = TrimBlanks(lineText.substr(0, lineText.find(';')));
    // 16 digits of 4 bits fill 64 bits exactly, so the shift below loses nothing. Leading zeros
    // count towards the 16. "1a;x=y" gives 26.
    if (digits.empty() || digits.size() > 16) return false;
    uint64_t value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<uint64_t>(d);
    }
    *size = value;
    return true;
}

HttpResponseParser::State HttpResponseParser::Fail(const std::string& text) {
    error = text;
    state = State::Failed;
    return state;
}

// False means that Fail has set the error. True can still mean Done, when there is no body to
// read, so Feed checks the state as well.
bool HttpResponseParser::ParseHead() {
    std::vector<std::string> parts = Split(head.substr(0, head.find('\r')), " ");
    if (parts.size() < 2 || parts[0].compare(0, 5, "HTTP/") != 0 || parts[1].size() != 3 || !IsDigits(parts[1]) ||
        parts[1][0] == '0') {
        Fail("malformed HTTP response");
        return false;
    }
    status = (parts[1][0] - '0') * 100 + (parts[1][1] - '0') * 10 + (parts[1][2] - '0');
    if (headRequest || status == 204 || status == 304 || status < 200) {
        state = State::Done;
        return true;
    }
    state = State::Body;
    // Looked at before Content-Length: when a head has both, the chunks decide and the length is
    // not read at all.
    if (ToLower(HeadHeader(head, "Transfer-Encoding")).find("chunked") != std::string::npos) {
        framing = Framing::Chunked;
        return true;
    }
    long long length = ContentLength(head);
    if (length == -2) {
        Fail("malformed HTTP response: bad Content-Length");
        return false;
    }
    // framing keeps its initial UntilClose here, and Finish completes the body.
    if (length < 0) return true;  // up to the close
    if (static_cast<unsigned long long>(length) > maxLength) {
        Fail("response body too large");
        return false;
    }
    framing = Framing::Length;
    left = static_cast<uint64_t>(length);
    if (left == 0) state = State::Done;
    return true;
}

// An empty piece never reaches the sink, and a missing sink counts as consent. A refusal gives
// Stopped rather than Failed, and leaves error empty.
bool HttpResponseParser::Deliver(const char* data, size_t size, const BodySink& sink) {
    if (size == 0 || !sink || sink(data, size)) return true;
    state = State::Stopped;
    return false;
}

void HttpResponseParser::TakeBody(const char* data, size_t size, const BodySink& sink) {
    if (framing == Framing::UntilClose) {
        Deliver(data, size, sink);
        return;
    }
    if (framing == Framing::Length) {
        // Bytes past the declared length are dropped: with 10 left and 25 given, 10 are delivered.
        size_t take = static_cast<size_t>(std::min<uint64_t>(left, size));
        left -= take;
        if (Deliver(data, take, sink) && left == 0) state = State::Done;
        return;
    }
    size_t at = 0;
    // phase, left and line outlive the call, so a chunk may be split between pieces at any byte.
    // Any state change ends the loop and leaves the remaining bytes unread.
    while (at < size && state == State::Body) {
        switch (phase) {
            case ChunkPhase::SizeLine: {
                char c = data[at++];
                if (c != '\n') {
                    // The cap keeps a size line that never ends from growing without limit.
                    if (line.size() >= kMaxChunkLine) Fail("bad chunk size");
                    line.push_back(c);
                    break;
                }
                if (!line.empty() && line.back() == '\r') line.pop_back();
                uint64_t chunk = 0;
                if (!ParseChunkSize(line, &chunk)) {
                    Fail("bad chunk size");
                    break;
                }
                line.clear();
                // The last chunk: its trailers are not needed, the connection closes after it.
                if (chunk == 0) state = State::Done;
                left = chunk;
                phase = ChunkPhase::Data;
                break;
            }
            case ChunkPhase::Data: {
                // With 10 bytes left in the chunk and 4 in this piece, 4 are delivered, left
                // becomes 6 and the phase stays Data for the next call.
                size_t take = static_cast<size_t>(std::min<uint64_t>(left, size - at));
                left -= take;
                if (!Deliver(data + at, take, sink)) break;
                at += take;
                if (left == 0) phase = ChunkPhase::DataEnd;
                break;
            }
            case ChunkPhase::DataEnd:
            case ChunkPhase::DataEndLf: {
                // Each chunk's data ends with CRLF (a bare LF is taken too); anything else
                // means the size did not tell the truth.
                char c = data[at++];
                // The phase test allows a single CR: after it only LF is accepted.
                if (c == '\r' && phase == ChunkPhase::DataEnd) phase = ChunkPhase::DataEndLf;
                else if (c == '\n') phase = ChunkPhase::SizeLine;
                else Fail("bad chunk");
                break;
            }
        }
    }
}

HttpResponseParser::State HttpResponseParser::Feed(const char* data, size_t size, const BodySink& sink) {
    if (state == State::Head) {
        // The blank line may straddle two pieces, so the search starts 3 bytes back, enough for a
        // "\r\n\r" that has already arrived. Earlier bytes were searched before.
        size_t from = raw.size() < 3 ? 0 : raw.size() - 3;
        raw.append(data, size);
        size_t end = raw.find("\r\n\r\n", from);
        // A head whose end lies past the limit is refused like one without an end; otherwise the
        // parser waits for more.
        if (end == std::string::npos || end + 4 > kMaxHead) {
            if (raw.size() > kMaxHead) Fail("response head too large");
            return state;
        }
        head = raw.substr(0, end + 4);
        // What arrived behind the head in the same piece is already body and must go to TakeBody
        // before the next piece.
        std::string rest = raw.substr(end + 4);
        raw.clear();
        raw.shrink_to_fit();
        if (!ParseHead() || state != State::Body) return state;
        TakeBody(rest.data(), rest.size(), sink);
        return state;
    }
    if (state == State::Body) TakeBody(data, size, sink);
    return state;
}

// A close is a proper end only for a body without length or chunks; elsewhere it means the
// response was cut short. States already final are returned unchanged.
HttpResponseParser::State HttpResponseParser::Finish() {
    if (state == State::Head) return Fail("read response: connection closed");
    if (state == State::Body) {
        if (framing == Framing::UntilClose) state = State::Done;
        else Fail("read body: connection closed");
    }
    return state;
}

}  // namespace proxycore::net
