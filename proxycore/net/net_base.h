#pragma once
// Sockets, clocks and small text helpers shared by the networking code. Everything here is a
// thin layer over Winsock with explicit time-outs: no call in this library may block longer
// than its caller asked for.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proxycore/net/text_parse.h"

namespace proxycore::net {

// Starts Winsock once per process; later calls are free.
bool EnsureWinsock();

// Milliseconds from a monotonic clock.
uint64_t NowMs();
// Nanoseconds from a monotonic clock, for latencies.
uint64_t NowNs();

// Owns one socket; closes it on destruction.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(SOCKET s) : sock(s) {}
    SocketHandle(SocketHandle&& other) noexcept : sock(other.Release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { Close(); }

    SOCKET Get() const { return sock; }
    bool Valid() const { return sock != INVALID_SOCKET; }
    SOCKET Release();
    void Close();

private:
    SOCKET sock = INVALID_SOCKET;
};

// A deadline in NowMs terms; 0 means "already passed".
struct Deadline {
    uint64_t at = 0;
    static Deadline In(int ms) { return Deadline{NowMs() + static_cast<uint64_t>(ms > 0 ? ms : 0)}; }
    int Left() const;  // milliseconds left, 0 when passed
    bool Passed() const { return Left() <= 0; }
};

// Lets the waits below end early: while a scope is alive on a thread, every wait of that
// thread also ends when *flag becomes true (checked several times a second).
class CancelScope {
public:
    explicit CancelScope(const std::atomic<bool>* flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

private:
    const std::atomic<bool>* previous;
};
bool CancelRequested();

// Lets the waits of this thread also end once the peer of `watched` has closed it or sent a
// reset: a local client that gave up on its request must not keep a worker dialling for it.
// Bytes the peer sent are left where they are.
class PeerWatchScope {
public:
    explicit PeerWatchScope(SOCKET watched);
    ~PeerWatchScope();
    PeerWatchScope(const PeerWatchScope&) = delete;
    PeerWatchScope& operator=(const PeerWatchScope&) = delete;

private:
    SOCKET previous;
};
// Whether the peer of s has closed its side or reset the connection; never blocks.
bool PeerClosed(SOCKET s);

// Resolves host (name or literal) to addresses; IPv4 first. Empty on failure.
std::vector<sockaddr_storage> ResolveHost(const std::string& host, uint16_t port, std::string* error);
// The first IPv4 address of host as dotted text, or empty.
std::string ResolveIPv4Text(const std::string& host);

// TCP connection with a deadline; INVALID_SOCKET and an error text on failure. The socket is
// left in blocking mode with TCP_NODELAY.
SOCKET ConnectTcp(const std::string& host, uint16_t port, Deadline deadline, std::string* error);

// Waits until the socket is readable (or writable); false on time-out or error.
bool WaitReadable(SOCKET s, Deadline deadline);
bool WaitWritable(SOCKET s, Deadline deadline);
// Sends everything or fails.
bool SendAll(SOCKET s, const void* data, size_t size, Deadline deadline);
inline bool SendAll(SOCKET s, std::string_view text, Deadline deadline) {
    return SendAll(s, text.data(), text.size(), deadline);
}
// Receives up to size bytes once data is there: >0 bytes, 0 peer closed, -1 error or time-out.
int RecvSome(SOCKET s, void* data, size_t size, Deadline deadline);
// Receives exactly size bytes.
bool RecvExact(SOCKET s, void* data, size_t size, Deadline deadline);

bool SetNonBlocking(SOCKET s, bool on);

// Listens on host:port (port 0 picks one); the bound port in *boundPort.
SOCKET ListenTcp(const std::string& host, uint16_t port, uint16_t* boundPort, std::string* error);

std::string LastSocketErrorText(int code);

// Tells a debugger that a library thread or task ended by an exception; the catch-all that
// calls it keeps the process running.
void ReportThreadFailure(const char* where);

}  // namespace proxycore::net
