/*
 * Serves one fixed body over loopback: the constructor binds and starts an accept thread, which
 * gives each connection its own handler thread. A handler reads one request head, counts it,
 * replies and closes. Destruction closes the listener, then waits for the accept thread, which
 * joins its handlers first.
 */
#pragma once
// A tiny HTTP origin inside the test process: every request gets a fixed body, with the
// request line echoed in a header so tests can see what arrived.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/net_base.h"

class TestOrigin {
public:
    explicit TestOrigin(std::string body) : body(std::move(body)) {
        uint16_t bound = 0;
        // Port 0 lets the system choose a free port, so several origins can run side by side.
        listener = proxycore::net::ListenTcp("127.0.0.1", 0, &bound, nullptr);
        port = bound;
        thread = std::thread([this] { Run(); });
    }
    ~TestOrigin() {
        stop = true;
        // Closing the listener makes the blocked accept fail, which ends Run's loop; join would
        // otherwise wait forever.
        closesocket(listener);
        thread.join();
    }
    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    uint16_t port = 0;
    std::atomic<int> requests{0};

private:
    void Run() {
        using namespace proxycore::net;
        std::vector<std::thread> handlers;
        for (;;) {
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) break;
            handlers.emplace_back([this, c] {
                std::string head;
                char chunk[4096];
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                    // The 5 s apply to each read, not to the whole head.
                    int n = RecvSome(c, chunk, sizeof chunk, Deadline::In(5000));
                    if (n <= 0) break;
                    head.append(chunk, static_cast<size_t>(n));
                }
                // Counted before the reply goes out, so a client holding its answer already finds
                // itself included.
                requests.fetch_add(1);
                std::string line = head.substr(0, head.find('\r'));
                std::string reply = "HTTP/1.1 200 OK\r\nX-Request: " + line + "\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                SendAll(c, reply, Deadline::In(5000));
                shutdown(c, SD_SEND);
                char drain[256];
                // Closing with unread input could reset the connection and lose the reply's tail.
                while (RecvSome(c, drain, sizeof drain, Deadline::In(2000)) > 0) {
                }
                closesocket(c);
            });
        }
        for (auto& h : handlers) h.join();
    }
    std::string body;
    SOCKET listener = INVALID_SOCKET;
    std::thread thread;
    std::atomic<bool> stop{false};
};
