#pragma once
// What the failover test and benches read of held_nodes.py: its ports (in the peers file) and
// its log of every connection its nodes received, with the time on the same clock as UnixMs.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Milliseconds since 1970 by the system clock, the clock the python peers stamp their log with.
inline std::uint64_t UnixMs()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116444736000000000ull) / 10000;
}

// One line of the log: a connection opened, its request line read, or its end.
struct NodeEvent {
    std::uint64_t ms = 0;
    std::string kind;   // "silent", "dead" or "work"
    int index = 0;      // which node of that kind
    std::string event;  // "open", "GET" (a probe), "CONNECT" (a client's dial), "-", "close"
    std::string target;  // "host:port" of GET and CONNECT
};

// The log's lines from byte `from` on; `end` receives where the last whole line ends.
inline std::vector<NodeEvent> ReadNodeLog(const std::string& path, std::uint64_t from = 0, std::uint64_t* end = nullptr)
{
    std::vector<NodeEvent> events;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::uint64_t at = from;
    for (std::string line; std::getline(in, line);) {
        if (in.eof()) break;  // a line still being written
        at += line.size() + 1;
        std::istringstream fields(line);
        NodeEvent e;
        if (fields >> e.ms >> e.kind >> e.index >> e.event) {
            fields >> e.target;
            events.push_back(e);
        }
    }
    if (end) *end = at;
    return events;
}

// The space-separated ports of a peers file value.
inline std::vector<int> PortList(const std::string& text)
{
    std::vector<int> ports;
    std::istringstream list(text);
    for (std::string port; list >> port;) ports.push_back(std::atoi(port.c_str()));
    return ports;
}

inline std::string HttpNodeLink(int port, const std::string& name)
{
    return "http://127.0.0.1:" + std::to_string(port) + "#" + name;
}
