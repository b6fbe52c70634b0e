// The Corvo side of scripts/bench_tunnels.sh (not a test; it prints and never fails on a
// time): proxy.dll loaded in this process under Wine, one global-mode channel per share link on
// the command line ("direct" in place of a link: a direct-mode channel, the relay alone), so
// native curl measures the channels exactly as it measures the native clients. Once the script has made the file "<work>\idle.go" it holds 1,000 idle tunnels open
// through each channel at once and prints the process's threads before, while and after.
//   bench_tunnels <work folder> <port>=<link>...
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/net/dialer.h"
#include "proxycore/net/net_base.h"
#include "proxycore/net/node_info.h"

using namespace proxycore::net;

namespace {

typedef int(__cdecl* Callback)(int, int, const char*, const char*, int, void*);
typedef void(__cdecl* InitFn)(const char*, const char*, Callback);
typedef const char*(__cdecl* AddChannelFn)(const char*, const char*, const char*, const char*, int, int, int, int);
typedef bool(__cdecl* ActivateFn)(const char*, const char*);
typedef void(__cdecl* ReleaseFn)();

template <typename T>
T Resolve(HMODULE m, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

int __cdecl OnEvent(int, int, const char*, const char*, int, void*) { return 0; }

int ProcessThreads()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    int n = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e)) n += e.th32OwnerProcessID == self;
    CloseHandle(snap);
    return n;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Opens `total` tunnels through the channel to the origin, each answered once and then left
// idle, and reports the threads of this process (the channel's included) while they are open.
void IdleTunnels(const std::string& channelAddress, const std::string& originHost, uint16_t originPort)
{
    NodeInfo channel;
    if (!ParseNodeLink("socks5://" + channelAddress, &channel)) return;
    const int total = 1000, workers = 50;
    std::vector<std::unique_ptr<Stream>> open(total);
    std::atomic<int> ok{0};
    const int before = ProcessThreads();
    const uint64_t start = NowMs();
    const std::string request = "GET /hello HTTP/1.1\r\nHost: origin\r\n\r\n";
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            try {
                for (int i = w; i < total; i += workers) {
                    std::string error, head;
                    auto s = Dial(&channel, originHost, originPort, Deadline::In(30000), &error);
                    if (s && s->WriteText(request, Deadline::In(10000)) &&
                        ReadHttpHead(*s, &head, 16384, Deadline::In(30000))) {
                        open[static_cast<size_t>(i)] = std::move(s);
                        ok.fetch_add(1);
                    }
                }
            } catch (...) {
                // A worker that fails leaves its tunnels unopened; the count shows it.
            }
        });
    }
    for (auto& t : pool) t.join();
    const uint64_t opened = NowMs() - start;
    Sleep(1000);  // threads a tunnel might start late would show here
    const int held = ProcessThreads();
    open.clear();
    Sleep(1000);
    std::printf("  %-24s %4d of %d idle tunnels open after %llu ms; process threads %d before, %d while "
                "open, %d after\n",
                channelAddress.c_str(), ok.load(), total, static_cast<unsigned long long>(opened), before, held,
                ProcessThreads());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_tunnels <work folder> <origin host:port> <port>=<link>...\n");
        return 2;
    }
    const std::string work = argv[1];
    const std::string origin = argv[2];
    HMODULE dll = LoadLibraryA("proxy.dll");
    if (!dll) {
        std::printf("proxy.dll not found beside the benchmark\n");
        return 1;
    }
    Resolve<InitFn>(dll, "GoInit")("CorvoAccess2026", (work + "\\").c_str(), &OnEvent);
    auto addChannel = Resolve<AddChannelFn>(dll, "GoAddChannel");
    auto activate = Resolve<ActivateFn>(dll, "GoActiveChannelProxy");
    std::vector<std::string> addresses;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) continue;
        std::string key = "127.0.0.1:" + arg.substr(0, eq);
        std::string link = arg.substr(eq + 1);
        if (link == "direct") {
            addChannel("CorvoAccess2026", key.c_str(), "", "", 0, 30, 0, 0);
            continue;
        }
        addresses.push_back(addChannel("CorvoAccess2026", key.c_str(), "", "", 2, 30, 0, 0));
        activate(key.c_str(), link.c_str());
    }
    std::printf("channels ready\n");
    std::fflush(stdout);
    while (!Exists(work + "\\idle.go")) Sleep(100);
    size_t colon = origin.rfind(':');
    std::printf("1,000 idle tunnels through each channel, held open at once:\n");
    for (const std::string& address : addresses)
        IdleTunnels(address, origin.substr(0, colon), static_cast<uint16_t>(std::stoi(origin.substr(colon + 1))));
    Resolve<ReleaseFn>(dll, "GoRelease")();
    return 0;
}
