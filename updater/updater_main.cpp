#include "updater/updater_main.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/worker_threads.h"
#include "updater/borderless_window.h"
#include "updater/remove_tree.h"
#include "updater/wait_for_program.h"

namespace fs = std::filesystem;

namespace {

// A lexical, case-blind form of a folder path without its trailing separators, for comparing.
std::wstring Comparable(const std::wstring& path)
{
    std::wstring text = fs::path(path).lexically_normal().wstring();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool IsStrictlyInside(const std::wstring& path, const std::wstring& folder)
{
    std::wstring inner = Comparable(path);
    std::wstring outer = Comparable(folder);
    if (outer.empty() || inner.size() <= outer.size()) return false;
    if (inner.compare(0, outer.size(), outer) != 0) return false;
    // "C:\Corvo2" is not inside "C:\Corvo"; a root ("C:\") already ends in its separator.
    return outer.back() == L'\\' || inner[outer.size()] == L'\\';
}

bool IsFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class WindowSink : public CopySink {
public:
    void ShowMarks(const std::wstring& marks) override
    {
        // Sent to the main thread's window; once the window is gone it fails at once.
        if (label != nullptr) SetWindowTextW(label, marks.c_str());
    }
    void CopyFinished() override
    {
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    }
    HWND window = nullptr;
    HWND label = nullptr;
};

class WindowPlatform : public UpdaterPlatform {
public:
    explicit WindowPlatform(HWND window) { sink_.window = window; }
    void Pause(DWORD ms) override { Sleep(ms); }
    void CreateLabel(const std::wstring& text) override
    {
        sink_.label = CreateWindowExW(0, L"static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 10, 10, 480,
                                      20, sink_.window, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    CopySink& Sink() override { return sink_; }
    void RunMessageLoop() override
    {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) == 1) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    bool WaitForProgramExit(const std::wstring& program) override { return ::WaitForProgramExit(program); }
    bool StartProgram(const std::wstring& program) override
    {
        // The program is started as a double click would: its own name is its command line.
        std::wstring commandLine = JoinCommandLine({program});
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &startup, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

private:
    WindowSink sink_;
};

}  // namespace

bool AreUpdaterItemsSafe(const UpdaterItems& items)
{
    if (items.program.empty() || items.installFolder.empty() || items.releaseFolder.empty()) return false;
    fs::path install(items.installFolder), release(items.releaseFolder), program(items.program);
    if (!install.is_absolute() || !release.is_absolute() || !program.is_absolute()) return false;
    return IsStrictlyInside(items.releaseFolder, items.installFolder) &&
           IsStrictlyInside(items.program, items.installFolder) && IsFile(items.program);
}

UpdateRunResult RunUpdate(const UpdaterItems& items, UpdaterPlatform& platform, const CopyPacing& pacing)
{
    UpdateRunResult result;
    platform.Pause(1000);
    platform.CreateLabel(std::wstring(1, CopyMark));
    result.itemsAccepted = AreUpdaterItemsSafe(items);
    if (!result.itemsAccepted) return result;
    result.programEnded = platform.WaitForProgramExit(items.program);
    if (!result.programEnded) return result;

    std::atomic<bool> stop{false};
    CopySink& sink = platform.Sink();
    std::thread copier([&] {
        RunGuarded("update copy", [&] {
            result.copy = CopyReleaseTree(items.installFolder, items.releaseFolder, sink, pacing, stop);
        });
    });
    platform.RunMessageLoop();
    // The window is gone: a copy still running stops after its current file, and is waited for,
    // since it reads the items and reports into `result`.
    stop.store(true);
    copier.join();

    result.programStarted = platform.StartProgram(items.program);
    if (result.copy.outcome == CopyOutcome::Complete) result.releaseRemoved = RemoveReleaseTree(items.releaseFolder);
    return result;
}

RECT UpdaterWindowRect(int workWidth, int workHeight)
{
    RECT rect;
    rect.left = (workWidth - 500) / 2;
    rect.top = (workHeight - 24) / 2;
    rect.right = rect.left + 500;
    rect.bottom = rect.top + 24;
    return rect;
}

int UpdaterMain()
{
    try {
        RECT work = {0, 0, 0, 0};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        RECT rect = UpdaterWindowRect(work.right - work.left, work.bottom - work.top);
        BorderlessWindow window(rect.left, rect.top, rect.right, rect.bottom);
        UpdaterItems items = ReadUpdaterItems(GetCommandLineW());
        WindowPlatform platform(window.Handle());
        RunUpdate(items, platform, CopyPacing());
    } catch (const std::exception&) {
        // Nothing to report to: the user sees the program start again, or not.
    }
    return 0;
}
