/*
 * Runs TCP work over Winsock so that waits end at a deadline, on a cancel flag or when a watched
 * peer goes away. Sending and receiving wait in one poll loop, which cuts its wait into slices
 * while the thread has something to watch; connecting does the same with select. The flag and the
 * watched socket are per-thread state set by scope objects, so a scope affects only waits made on
 * the thread that created it. Connecting and listening resolve the host first, and both start
 * Winsock if nothing has yet.
 */
#include "proxycore/net/net_base.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace proxycore::net {

// A failed start is remembered too: call_once does not run the lambda again, so later calls keep
// answering false.
bool EnsureWinsock() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}

uint64_t NowMs() { return GetTickCount64(); }

uint64_t NowNs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Split to keep the product inside 64 bits for long uptimes.
    uint64_t whole = static_cast<uint64_t>(now.QuadPart / frequency.QuadPart);
    uint64_t rest = static_cast<uint64_t>(now.QuadPart % frequency.QuadPart);
    // With a frequency of 10,000,000 and a counter of 25,000,000, whole is 2 and rest is
    // 5,000,000, which gives 2,000,000,000 + 500,000,000 ns.
    return whole * 1000000000ull + rest * 1000000000ull / static_cast<uint64_t>(frequency.QuadPart);
}

// The socket held so far is closed before the new one is taken. Without the self check, moving a
// handle onto itself would close its own socket.
SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other) {
        Close();
        sock = other.Release();
    }
    return *this;
}

SOCKET SocketHandle::Release() {
    SOCKET s = sock;
    sock = INVALID_SOCKET;
    return s;
}

void SocketHandle::Close() {
    if (sock != INVALID_SOCKET) {
        closesocket(sock);
        sock = INVALID_SOCKET;
    }
}

// Waits take an int, so a longer span is cut to the largest one: 3,000,000,000 ms left gives
// 2147483647 instead of a negative number.
int Deadline::Left() const {
    uint64_t now = NowMs();
    if (now >= at) return 0;
    uint64_t left = at - now;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

std::string LastSocketErrorText(int code) {
    switch (code) {
        case WSAETIMEDOUT: return "i/o timeout";
        case WSAECONNREFUSED: return "connection refused";
        case WSAECONNRESET: return "connection reset by peer";
        case WSAEHOSTUNREACH: return "no route to host";
        case WSAENETUNREACH: return "network is unreachable";
        case WSAHOST_NOT_FOUND: return "no such host";
        default: return "socket error " + std::to_string(code);
    }
}

// A literal gives one address; a name may give several, of both families. Callers test for an
// empty result, and error may be null.
std::vector<sockaddr_storage> ResolveHost(const std::string& host, uint16_t port, std::string* error) {
    std::vector<sockaddr_storage> out;
    if (!EnsureWinsock() || host.empty() || host.size() > 253) {
        if (error) *error = "bad host";
        return out;
    }
    // Literals skip the resolver: under load every call to it costs a round through the
    // system's name service.
    sockaddr_storage literal{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&literal);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        out.push_back(literal);
        return out;
    }
    // Both views lie over the same storage, so a family is written only once its parse has
    // succeeded.
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&literal);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out.push_back(literal);
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0 || !list) {
        if (error) *error = "lookup " + host + ": no such host";
        return out;
    }
    // Pass 0 takes the IPv4 entries and pass 1 the IPv6 ones, each in the resolver's order: v6 A,
    // v4 B, v6 C comes out as B, A, C. Connecting tries them in this order and listening uses only
    // the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (addrinfo* it = list; it; it = it->ai_next) {
            bool v4 = it->ai_family == AF_INET;
            if ((pass == 0) != v4) continue;
            if (it->ai_family != AF_INET && it->ai_family != AF_INET6) continue;
            sockaddr_storage ss{};
            memcpy(&ss, it->ai_addr, std::min(sizeof(ss), static_cast<size_t>(it->ai_addrlen)));
            out.push_back(ss);
        }
    }
    freeaddrinfo(list);
    return out;
}

// The port is passed as 0 because only the address is used. A host with IPv6 addresses alone gives
// an empty string, the same as a failed lookup.
std::string ResolveIPv4Text(const std::string& host) {
    if (IsIPv4Literal(host)) return host;
    auto addrs = ResolveHost(host, 0, nullptr);
    for (auto& a : addrs) {
        if (a.ss_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(&a);
        inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
        return text;
    }
    return {};
}

bool SetNonBlocking(SOCKET s, bool on) {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
}

namespace {
// Borrowed, not owned: the flag must outlive the scope that set it, since every wait on the thread
// reads through this pointer.
thread_local const std::atomic<bool>* cancelFlag = nullptr;
// Waits are cut into slices this long so that a cancel is seen soon.
constexpr int kCancelSliceMs = 200;
}  // namespace

static thread_local SOCKET watchedPeer = INVALID_SOCKET;

// A null flag leaves an outer scope's flag in force. The destructor restores the saved value, so
// scopes must end in the reverse order of their creation.
CancelScope::CancelScope(const std::atomic<bool>* flag) : previous(cancelFlag) {
    if (flag) cancelFlag = flag;
}
CancelScope::~CancelScope() { cancelFlag = previous; }

// Unlike a null cancel flag, INVALID_SOCKET does replace the outer value, which turns peer
// watching off until this scope ends.
PeerWatchScope::PeerWatchScope(SOCKET watched) : previous(watchedPeer) { watchedPeer = watched; }
PeerWatchScope::~PeerWatchScope() { watchedPeer = previous; }

// The zero time-out poll comes first so that recv runs only when it has something to report, which
// keeps it from blocking on a blocking socket. The peek leaves data queued for the real reader. A
// result of 0 is an orderly close; a byte means the peer still counts as open, and so does a
// failed poll.
bool PeerClosed(SOCKET s) {
    if (s == INVALID_SOCKET) return false;
    WSAPOLLFD fd{};
    fd.fd = s;
    fd.events = POLLRDNORM;
    if (WSAPoll(&fd, 1, 0) <= 0) return false;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
    char b;
    int n = recv(s, &b, 1, MSG_PEEK);
    if (n == 0) return true;
    if (n > 0) return false;
    int err = WSAGetLastError();
    return err != WSAEWOULDBLOCK && err != WSAEINTR && err != WSAEINPROGRESS;
}

bool CancelRequested() { return (cancelFlag && cancelFlag->load()) || PeerClosed(watchedPeer); }

static bool Cancellable() { return cancelFlag || watchedPeer != INVALID_SOCKET; }

// Time-out, cancel and poll failure all give false; a caller that must tell them apart checks the
// deadline afterwards. With 1000 ms left and a cancel flag set, it polls for 200 ms, then checks
// the flag and the deadline again. A deadline already passed gives false without polling, even if
// data is waiting.
static bool WaitFor(SOCKET s, Deadline deadline, bool forWrite) {
    for (;;) {
        int left = deadline.Left();
        if (left <= 0 || CancelRequested()) return false;
        if (Cancellable() && left > kCancelSliceMs) left = kCancelSliceMs;
        WSAPOLLFD fd{};
        fd.fd = s;
        fd.events = forWrite ? POLLWRNORM : POLLRDNORM;
        int rc = WSAPoll(&fd, 1, left);
        if (rc > 0) return true;  // errors and hang-ups surface at the next call
        if (rc < 0) return false;
    }
}

bool WaitReadable(SOCKET s, Deadline deadline) { return WaitFor(s, deadline, false); }
bool WaitWritable(SOCKET s, Deadline deadline) { return WaitFor(s, deadline, true); }

// Tries the resolved addresses one after another until one connects. They share a single deadline,
// so a silent first address can use up the time of the rest. The error text is that of the last
// recorded failure; the returned socket belongs to the caller.
SOCKET ConnectTcp(const std::string& host, uint16_t port, Deadline deadline, std::string* error) {
    std::string resolveError;
    auto addrs = ResolveHost(host, port, &resolveError);
    if (addrs.empty()) {
        if (error) *error = resolveError;
        return INVALID_SOCKET;
    }
    std::string lastError = "connect failed";
    for (auto& addr : addrs) {
        if (deadline.Passed()) {
            lastError = "dial tcp " + JoinHostPort(host, port) + ": i/o timeout";
            break;
        }
        SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) continue;
        // In blocking mode connect itself would wait for as long as the system likes; now it
        // returns WSAEWOULDBLOCK and the loop below does the waiting.
        SetNonBlocking(s, true);
        int len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        int rc = connect(s, reinterpret_cast<sockaddr*>(&addr), len);
        bool connected = rc == 0;
        if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
            // WSAPoll does not report a refused connect on every Windows version; select's
            // except set does, so the wait uses select.
            for (;;) {
                int left = deadline.Left();
                if (left <= 0 || CancelRequested()) {
                    lastError = "dial tcp " + JoinHostPort(host, port) + (left <= 0 ? ": i/o timeout" : ": cancelled");
                    break;
                }
                if (Cancellable() && left > kCancelSliceMs) left = kCancelSliceMs;
                fd_set wr, ex;
                // select overwrites both sets with its results, so they are filled again on each
                // round.
                FD_ZERO(&wr);
                FD_ZERO(&ex);
                FD_SET(s, &wr);
                FD_SET(s, &ex);
                // The remainder becomes microseconds: 1500 ms left gives 1 second and 500000
                // microseconds.
                timeval tv{left / 1000, (left % 1000) * 1000};
                int n = select(0, nullptr, &wr, &ex, &tv);
                if (n < 0) break;
                if (n == 0) continue;
                int soError = 0;
                int soLen = sizeof soError;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &soLen);
                // A failed connect may show in the except set, in SO_ERROR or in both. When only
                // the set tells, the text falls back to connection refused.
                if (FD_ISSET(s, &ex) || soError != 0) {
                    lastError = "dial tcp " + JoinHostPort(host, port) + ": " +
                                LastSocketErrorText(soError ? soError : WSAECONNREFUSED);
                    break;
                }
                connected = true;
                break;
            }
        } else if (!connected) {
            lastError = "dial tcp " + JoinHostPort(host, port) + ": " + LastSocketErrorText(WSAGetLastError());
        }
        if (connected) {
            SetNonBlocking(s, false);
            BOOL yes = TRUE;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
            return s;
        }
        closesocket(s);
    }
    if (error) *error = lastError;
    return INVALID_SOCKET;
}

// One deadline covers the whole buffer. After false, part of the data may already be on the wire
// and the caller cannot tell how much, so the stream cannot be resumed. A size of 0 succeeds
// without touching the socket.
bool SendAll(SOCKET s, const void* data, size_t size, Deadline deadline) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (!WaitWritable(s, deadline)) return false;
        // send takes an int length, so larger buffers go out in pieces of at most 1 GiB.
        int chunk = size > (1 << 30) ? (1 << 30) : static_cast<int>(size);
        int n = send(s, p, chunk, 0);
        if (n <= 0) {
            if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Size must be above 0, because a result of 0 stands for a peer that closed. A would-block error
// goes back to waiting under the same deadline.
int RecvSome(SOCKET s, void* data, size_t size, Deadline deadline) {
    for (;;) {
        if (!WaitReadable(s, deadline)) return -1;
        int chunk = size > (1 << 30) ? (1 << 30) : static_cast<int>(size);
        int n = recv(s, static_cast<char*>(data), chunk, 0);
        if (n >= 0) return n;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    }
}

// Collects pieces until size is reached: for 10 bytes, reads of 4 and then 6 succeed. If the peer
// closes after the 4, the answer is false and those bytes are already taken from the socket.
bool RecvExact(SOCKET s, void* data, size_t size, Deadline deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        int n = RecvSome(s, p, size, deadline);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An empty host means loopback, so that a listener is open to other machines only when the caller
// names such an address. The caller owns the returned socket.
SOCKET ListenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error) {
    if (!EnsureWinsock()) return INVALID_SOCKET;
    std::string bindHost = host.empty() ? "127.0.0.1" : host;
    auto addrs = ResolveHost(bindHost, port, error);
    if (addrs.empty()) return INVALID_SOCKET;
    sockaddr_storage addr = addrs.front();
    SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    // Another program already on the port must make the bind fail, not share it.
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    int len = addr.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, SOMAXCONN) != 0) {
        if (error) *error = "listen " + JoinHostPort(bindHost, port) + ": " + LastSocketErrorText(WSAGetLastError());
        closesocket(s);
        return INVALID_SOCKET;
    }
    sockaddr_storage bound{};
    int boundLen = sizeof bound;
    // With port 0 the system picks the port at bind, so the real number has to be read back from
    // the socket.
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    if (boundPort) {
        *boundPort = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                      : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return s;
}

void ReportThreadFailure(const char* where) {
    std::string text = std::string("proxycore: ") + (where ? where : "thread") + " ended by an exception\n";
    OutputDebugStringA(text.c_str());
}

}  // namespace proxycore::net
