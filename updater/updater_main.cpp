/*
 * Drives one update from the main thread: window, checks, wait for the program, copy, restart,
 * removal. RunUpdate holds the order and reaches the system through UpdaterPlatform, which
 * WindowPlatform implements with real windows and processes. The copy runs on a second thread that
 * reports through WindowSink, while the main thread pumps messages so that the strip can repaint.
 * The end of the copy closes the window, and the end of the window stops the copy, so either side
 * can finish first. The shared CopyResult is read only after the copy thread is joined.
 */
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
    // Normalizing resolves "." and ".." and turns "/" into "\" by text alone, without touching the
    // disk: "C:/App/x/../new/" ends up as "C:\APP\NEW". The loop stops at three characters so that
    // a root such as "C:\" keeps its separator.
    std::wstring text = fs::path(path).lexically_normal().wstring();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// True when the folder's text is a prefix of the path's and ends at a separator. For "C:\App\new"
// and "C:\App" the prefix is 6 long and the character at index 6 is "\", so it holds. Equal paths
// fail the length test, which keeps the installation folder itself from being accepted as the
// release.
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
    // A path that does not exist gives INVALID_FILE_ATTRIBUTES and counts as no file.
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
        // Posted rather than sent, so the copy thread does not wait for the main thread to handle
        // the close.
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    }
    HWND window = nullptr;
    // Null until CreateLabel has run. RunUpdate creates the label before it starts the copy
    // thread, so the pointer no longer changes while that thread reads it and needs no lock.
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
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with 1 ends the loop on
        // both, where a plain truth test would spin on -1.
        while (GetMessageW(&message, nullptr, 0, 0) == 1) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    bool WaitForProgramExit(const std::wstring& program) override { return ::WaitForProgramExit(program); }
    void ShowNotInstalled(const std::wstring& text) override
    {
        // The strip is gone by now: the message stands alone, above whatever the user is doing.
        MessageBoxW(nullptr, text.c_str(), L"Update", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
    }
    bool StartProgram(const std::wstring& program) override
    {
        // The program is started as a double click would: its own name is its command line.
        std::wstring commandLine = JoinCommandLine({program});
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write into its command line, so it gets the string's own buffer and
        // not a constant.
        if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                            nullptr, &startup, &process))
            return false;
        // Closing both handles only gives up this process's references; the started program runs
        // on.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

private:
    WindowSink sink_;
};

// The system's own words for an error code, in the user's language.
std::wstring SystemReason(DWORD error)
{
    if (error == 0) return std::wstring();
    wchar_t* buffer = nullptr;
    // No arguments are passed, so IGNORE_INSERTS is needed to leave placeholders such as %1 in a
    // system message alone. The system allocates the buffer, which must be released with LocalFree
    // after the text is copied out.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring reason = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // System messages end in a line break, which would leave blank space at the end of the message
    // box.
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    // A code the system has no text for still says something: 12345 would read "Error 12345".
    return reason.empty() ? L"Error " + std::to_wstring(error) : reason;
}

}  // namespace

bool AreUpdaterItemsSafe(const UpdaterItems& items)
{
    if (items.program.empty() || items.installFolder.empty() || items.releaseFolder.empty()) return false;
    fs::path install(items.installFolder), release(items.releaseFolder), program(items.program);
    // The checks that follow compare text, so a relative path, whose meaning depends on the
    // current folder, is refused first.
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
    // Both early returns come before the copy thread exists, so nothing has been copied, started
    // or removed, and the result's flags tell which step ended the run.
    if (!result.itemsAccepted) return result;
    result.programEnded = platform.WaitForProgramExit(items.program);
    if (!result.programEnded) return result;

    // Declared before the thread that captures it by reference, as is `result`; both must outlive
    // the thread, which the join below ensures.
    std::atomic<bool> stop{false};
    CopySink& sink = platform.Sink();
    std::thread copier([&] {
        // Set only after CopyReleaseTree has returned, so it stays false when an error cut the
        // copy short.
        bool returned = false;
        RunGuarded("update copy", [&] {
            result.copy = CopyReleaseTree(items.installFolder, items.releaseFolder, sink, pacing, stop);
            returned = true;
        });
        // A thrown copy left `result.copy` Unfinished; the window must still close, or the loop
        // below would wait for ever.
        if (!returned) sink.CopyFinished();
    });
    platform.RunMessageLoop();
    // The window is gone: a copy still running stops after its current file, and is waited for,
    // since it reads the items and reports into `result`.
    stop.store(true);
    // After the join the main thread alone uses `result.copy`, so the reads below need no lock.
    copier.join();

    if (result.copy.outcome != CopyOutcome::Complete)
        platform.ShowNotInstalled(NotInstalledText(result.copy, items.releaseFolder));
    // Reached after every copy, whole or not, so a failed update still brings the program back.
    result.programStarted = platform.StartProgram(items.program);
    if (result.copy.outcome == CopyOutcome::Complete) result.releaseRemoved = RemoveReleaseTree(items.releaseFolder);
    return result;
}

// Builds the same message twice, Chinese then English: the cause from the outcome, then whether
// the old files are back, then where the release lies. The system's reason is added last, and left
// out when the error code is 0. The path is used only by the two outcomes that name a file or
// folder.
std::wstring NotInstalledText(const CopyResult& copy, const std::wstring& releaseFolder)
{
    const std::wstring path = L"\"" + copy.failedPath + L"\"";
    std::wstring chinese, english;
    switch (copy.outcome) {
    case CopyOutcome::NotReplaced:
        chinese = L"无法替换 " + path + L"（可能正被其他程序占用）";
        english = path + L" could not be replaced (another program may be holding it)";
        break;
    case CopyOutcome::Unreadable:
        chinese = L"无法读取 " + path;
        english = path + L" could not be read";
        break;
    case CopyOutcome::Unfinished:
        chinese = L"复制时出错";
        english = L"an error ended the copy";
        break;
    // Stopped lands here; RunUpdate does not ask for a text after a Complete copy.
    default:
        chinese = L"更新在完成前被中止";
        english = L"the update was stopped before it finished";
        break;
    }
    const std::wstring release = L"\"" + releaseFolder + L"\"";
    std::wstring text = L"升级未能安装：" + chinese + L"。";
    text += copy.restored ? L"已安装的程序保持原样。"
                          : L"部分文件未能恢复，其原有副本保留在旁，名称以 \".update-old\" 结尾。";
    text += L"新版本保留在 " + release + L"。\n";
    text += L"The update could not be installed: " + english + L". ";
    text += copy.restored ? L"The installed program is as it was before. "
                          : L"Some files could not be put back; their earlier copies are kept beside them, with names "
                            L"ending in \".update-old\". ";
    text += L"The new release was kept in " + release + L".";
    const std::wstring reason = SystemReason(copy.error);
    if (!reason.empty()) text += L"\n\n" + reason;
    return text;
}

// Halves the space left over on each axis. A 1920 by 1040 area gives left 710 and top 508, hence
// right 1210 and bottom 532. An area narrower than 500 gives a negative left, so the window
// overhangs both sides equally.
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
        // Built before the platform, which keeps its handle, and so destroyed after it.
        BorderlessWindow window(rect.left, rect.top, rect.right, rect.bottom);
        UpdaterItems items = ReadUpdaterItems(GetCommandLineW());
        WindowPlatform platform(window.Handle());
        RunUpdate(items, platform, CopyPacing());
    } catch (const std::exception&) {
        // Nothing to report to: the user sees the program start again, or not.
    }
    return 0;
}
