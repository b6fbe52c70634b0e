// The program's start-up as proxy.exe runs it, for the end-to-end test: RunApplication with
// the engine test double as "proxy.dll", recording what the shell did into "host_log.txt"
// once it returns (the shutdown's steps, every frame's tick, the engine calls).
//   shell_host --write-settings   writes a settings file of three channels and ends
//   shell_host --fail-d3d         starts with a Direct3D device that cannot be created
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/paths.h"
#include "engine/engine_binding.h"
#include "engine/notifier.h"
#include "shell/app_rules.h"
#include "shell/d3d_device.h"
#include "shell/session_end.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/three_channel_settings.h"

namespace {

std::mutex logMutex;  // guards logLines
std::vector<std::string> logLines;

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(line);
}

class RecordingNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override
    {
        Log("message " + caption + ": " + text.substr(0, text.find('\n')));
    }
};

HRESULT WINAPI FailingCreate(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                             const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                             ID3D11DeviceContext**)
{
    return DXGI_ERROR_UNSUPPORTED;
}

void WriteLog()
{
    if (EngineBinding* engine = GetEngine()) {
        EngineDoubleClient client(engine->module);
        if (client.Ready())
            for (const std::string& name : client.CallNames()) Log("call " + name);
    }
    std::string path = GetExeDirectory() + "host_log.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : logLines) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    static RecordingNotifier notifier;
    SetNotifier(&notifier);
    if (std::strstr(commandLine, "--write-settings") != nullptr) {
        WriteThreeChannelSettings();
        TerminateProcess(GetCurrentProcess(), 0);
    }
    if (std::strstr(commandLine, "--fail-d3d") != nullptr) SetD3DCreateFunction(FailingCreate);
    SetShutdownObserver([](const char* step) { Log(std::string("step ") + step); });
    SetFrameObserver([](std::uint32_t tick) { Log("frame " + std::to_string(tick)); });
    int result = RunApplication();
    Log("returned " + std::to_string(result));
    WriteLog();
    // Detached workers may still run; end as the exit watchdog would, without waiting for it.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
