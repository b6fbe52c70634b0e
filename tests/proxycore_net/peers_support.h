#pragma once
// What the peer tests share: the peers' addresses (written by peers_test.sh to the file named
// by CORVO_PEERS), files in the peers' work folder, and a recorder of library events.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "proxycore/net/net_base.h"
#include "proxycore/net/text_parse.h"

struct PeerSet {
    bool ok = false;
    std::map<std::string, std::string> values;
    std::string operator[](const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    std::string Origin(const std::string& path) const { return "http://" + (*this)["ORIGIN"] + path; }
    std::string WorkFile(const std::string& name) const { return (*this)["WORK"] + "\\" + name; }
};

inline const PeerSet& Peers() {
    static PeerSet peers = [] {
        PeerSet p;
        const char* file = getenv("CORVO_PEERS");
        if (!file) return p;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t eq = line.find('=');
            if (eq != std::string::npos) p.values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        p.ok = !p["ORIGIN"].empty();
        return p;
    }();
    return peers;
}

#define REQUIRE_PEERS()                                                                    \
    do {                                                                                   \
        if (!Peers().ok) GTEST_SKIP() << "no peers: peers_test.sh starts them for this test"; \
    } while (0)

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        out << text;
    }
    MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

inline bool WaitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
}

// "key=value" lines of a results file.
inline std::map<std::string, std::string> ReadResults(const std::string& path) {
    std::map<std::string, std::string> out;
    std::istringstream in(ReadText(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

struct RecordedEvent {
    int type;
    int index;
    std::string data;
    std::string payload;
    uint64_t atMs;
};

// One process-wide recorder behind a plain C callback, as the program's own callback is.
class EventRecorder {
public:
    static EventRecorder& Get() {
        static EventRecorder r;
        return r;
    }
    static int Callback(int type, int index, const char* data, const char* payload, int, void*) {
        EventRecorder& r = Get();
        std::lock_guard<std::mutex> guard(r.lock);
        r.events.push_back({type, index, data ? data : "", payload ? payload : "", proxycore::net::NowMs()});
        r.changed.notify_all();
        return 0;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
    }
    std::vector<RecordedEvent> Of(int type) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<RecordedEvent> out;
        for (auto& e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }
    // Waits until at least count events of type arrived; then a little longer, so that a
    // duplicate would be seen too.
    bool WaitFor(int type, size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock);
        bool ok = changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(type) >= count; });
        guard.unlock();
        Sleep(200);
        return ok;
    }

private:
    size_t CountLocked(int type) {
        size_t n = 0;
        for (auto& e : events) n += e.type == type;
        return n;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordedEvent> events;
};

// Field i of an event text.
inline std::string Field(const std::string& text, size_t i) {
    auto parts = proxycore::net::Split(text, "\x08");
    return i < parts.size() ? parts[i] : std::string();
}

// A speed event's bytes moved (field 7) and bits per second (field 8) agree in unit: a phase
// lasts no longer than the whole test took (`wallSeconds`), so in bits per second the speed is
// at least eight times the bytes over that time; kilobits or megabits fall far below it. This
// holds however slow a loaded machine moved the bytes.
inline bool MeasuredInBitsPerSecond(const std::string& payload, double wallSeconds) {
    const std::string bytes = Field(payload, 7), bits = Field(payload, 8);
    if (!proxycore::net::IsDigits(bytes) || !proxycore::net::IsDigits(bits) || std::stoull(bytes) == 0) return false;
    return static_cast<double>(std::stoull(bits)) >= 8.0 * static_cast<double>(std::stoull(bytes)) / wallSeconds;
}

inline std::string Tag(int channel, int node) {
    return std::to_string(channel) + "\x08" + std::to_string(node) + "\x08mainprogress\x08\x08" "5\x08";
}
