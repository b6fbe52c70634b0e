// A paste of many megabytes into the running program, measured from outside, as a user's
// Ctrl+V gives it: puts that many megabytes of ss:// links on the clipboard, presses Ctrl+V
// into the program's main window (the table must have the focus), then for the given seconds
// asks the window every 200 ms whether it answers (WM_NULL, 1 s limit) and reads the program's
// memory. A program to run by hand, not a test: it prints figures and never fails.
//   paste_probe <megabytes> <seconds>
// The main window is the one CORVO_MAIN_WINDOW names (its handle in decimal), else the largest
// visible top-level window titled "Corvo".
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Found {
    HWND largest = nullptr;
    long area = 0;
};

// Returns TRUE for every window, so the enumeration runs to its end and the largest match wins.
// The strict comparison keeps the first of two equal areas and passes over a window of zero area.
BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto* found = reinterpret_cast<Found*>(data);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    if (!IsWindowVisible(window) || std::strcmp(title, "Corvo") != 0) return TRUE;
    RECT r{};
    GetWindowRect(window, &r);
    const long area = (r.right - r.left) * (r.bottom - r.top);
    if (area > found->area) {
        found->area = area;
        found->largest = window;
    }
    return TRUE;
}

HWND MainWindow()
{
    // The variable wins with no look at title or visibility. Text that is not a number parses as
    // 0, a null handle, which main reports as no main window.
    if (const char* named = std::getenv("CORVO_MAIN_WINDOW"))
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(named, nullptr, 10)));
    Found found;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    return found.largest;
}

struct Memory {
    double commitMb = 0, workingMb = 0, peakCommitMb = 0, peakWorkingMb = 0;
};

Memory Read(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    Memory m;
    // A failed query returns the zeros Memory starts with.
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) return m;
    const double mb = 1024.0 * 1024.0;
    // Wine reports no private bytes apart from the commit charge; the larger of the two stands.
    const SIZE_T commit = c.PrivateUsage > c.PagefileUsage ? c.PrivateUsage : c.PagefileUsage;
    m.commitMb = commit / mb;
    m.workingMb = c.WorkingSetSize / mb;
    m.peakCommitMb = c.PeakPagefileUsage / mb;
    m.peakWorkingMb = c.PeakWorkingSetSize / mb;
    return m;
}

void Key(WORD key, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: paste_probe <megabytes> <seconds>\n");
        return 0;
    }
    // Parsed as a floating-point number, so a fraction works: 0.5 gives 524288 bytes.
    const std::size_t bytes = static_cast<std::size_t>(std::atof(argv[1]) * 1024 * 1024);
    const int seconds = std::atoi(argv[2]);
    HWND window = MainWindow();
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    // One check serves both: with no window, pid stays 0 and no process is opened.
    if (window == nullptr || process == nullptr) {
        std::fprintf(stderr, "paste_probe: no main window\n");
        return 0;
    }

    std::string text;
    // The loop ends with the line that reaches the wanted size, so the text runs over by less than
    // one line; the spare 128 bytes hold that without a reallocation.
    text.reserve(bytes + 128);
    std::size_t lines = 0;
    while (text.size() < bytes) {
        text += "ss://YWVzLTI1Ni1nY206cGFzc3dvcmQ@10." + std::to_string(lines / 65536 % 256) + "." +
                std::to_string(lines / 256 % 256) + "." + std::to_string(lines % 256) + ":8388#n" +
                std::to_string(lines) + "\n";
        ++lines;
    }
    {
        // The clipboard requires movable memory, and once SetClipboardData succeeds the system
        // owns the block, so it is not freed here.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        auto* wide = static_cast<wchar_t*>(GlobalLock(block));
        // The links are plain ASCII, so widening each byte is a full conversion to UTF-16.
        for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<wchar_t>(text[i]);
        wide[text.size()] = L'\0';
        GlobalUnlock(block);
        if (!OpenClipboard(nullptr) || !EmptyClipboard() || SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
            std::fprintf(stderr, "paste_probe: the clipboard was not set\n");
            return 0;
        }
        CloseClipboard();
    }
    const double textMb = text.size() / (1024.0 * 1024.0);
    std::printf("text: %zu bytes (%.1f MB), %zu lines\n", text.size(), textMb, lines);
    text.clear();
    text.shrink_to_fit();

    Sleep(1000);
    // The baseline that the closing "above idle" figures subtract, so it must be read before the
    // paste.
    const Memory idle = Read(process);
    std::printf("idle: commit %.1f MB, working set %.1f MB\n", idle.commitMb, idle.workingMb);

    // SendInput types into whichever window has the foreground, so this comes before the keys.
    SetForegroundWindow(window);
    Sleep(300);
    // Ctrl goes down before V and up after it, so that V is not taken as a plain letter.
    Key(VK_CONTROL, true);
    Key('V', true);
    Sleep(50);
    Key('V', false);
    Key(VK_CONTROL, false);

    const auto start = std::chrono::steady_clock::now();
    double worstMs = 0;
    int late = 0, asks = 0;
    Memory top;
    int shown = -1;
    for (;;) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (t > seconds) break;
        const auto ask = std::chrono::steady_clock::now();
        DWORD_PTR result = 0;
        // WM_NULL asks for no work, so the time taken is how long the window's thread needs to get
        // round to its messages. Zero means a timeout or a failed send.
        const LRESULT answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ask).count();
        ++asks;
        if (answered == 0 || ms >= 1000) {
            ++late;
            std::printf("t=%6.1fs no answer within 1 s (%.1f ms)\n", t, ms);
        }
        if (ms > worstMs) worstMs = ms;
        const Memory now = Read(process);
        if (now.commitMb > top.commitMb) top.commitMb = now.commitMb;
        if (now.workingMb > top.workingMb) top.workingMb = now.workingMb;
        // The system's own peaks catch rises between two samples, and the latest reading covers
        // the earlier ones.
        top.peakCommitMb = now.peakCommitMb;
        top.peakWorkingMb = now.peakWorkingMb;
        // Prints at most once for each whole second; a second spent waiting on a slow answer gets
        // no line.
        if (static_cast<int>(t) != shown) {
            shown = static_cast<int>(t);
            std::printf("t=%3ds answer %6.1f ms  commit %7.1f MB  working set %7.1f MB\n", shown, ms, now.commitMb,
                        now.workingMb);
            std::fflush(stdout);
        }
        Sleep(200);
    }
    std::printf("answers: %d asked, %d late (no answer within 1 s), slowest %.1f ms\n", asks, late, worstMs);
    std::printf("peak commit %.1f MB (sampled %.1f), peak working set %.1f MB (sampled %.1f)\n", top.peakCommitMb,
                top.commitMb, top.peakWorkingMb, top.workingMb);
    // Takes the higher of the system's peak and the sampled one. With 100 MB idle, a 400 MB peak
    // and 50 MB of text, this is 300 MB, or 6.00 x the text. The system's peak counts from the
    // process's start, so a higher one before the paste shows here too.
    const double above = (top.peakCommitMb > top.commitMb ? top.peakCommitMb : top.commitMb) - idle.commitMb;
    const double aboveWs = (top.peakWorkingMb > top.workingMb ? top.peakWorkingMb : top.workingMb) - idle.workingMb;
    std::printf("above idle: commit %.1f MB = %.2f x the text; working set %.1f MB = %.2f x the text\n", above,
                above / textMb, aboveWs, aboveWs / textMb);
    return 0;
}
