// Drives a running program from outside, as another program would, for the end-to-end test:
//   shell_driver <title> <out folder>
// asks for the channel list (3143) and stores the WM_COPYDATA bytes in "copydata.bin", asks
// for a settings save (3144) and waits for the file to change, hides the window and brings it
// back through 3145 (the tick counts of both go to "driver_times.txt"), announces a log-off
// (WM_QUERYENDSESSION, WM_ENDSESSION) and checks the settings were written before the answer,
// and closes it with WM_CLOSE.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string received;
bool gotCopyData = false;

LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        received.assign(static_cast<const char*>(data->lpData) ? static_cast<const char*>(data->lpData) : "",
                        data->cbData);
        gotCopyData = data->dwData == 0;
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void Pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        if (gotCopyData) return;
        Sleep(10);
    }
}

FILETIME WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: shell_driver <title> <out folder> <settings file>\n");
        return 2;
    }
    std::string out = argv[2];
    HWND target = nullptr;
    for (int i = 0; i < 600 && target == nullptr; ++i) {
        target = FindWindowA(nullptr, argv[1]);
        if (target == nullptr) Sleep(100);
    }
    if (target == nullptr) {
        std::printf("driver: no window\n");
        return 1;
    }
    Sleep(3000);  // a few frames, and the channel starts

    WNDCLASSA wc = {};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CorvoDriverReceiver";
    RegisterClassA(&wc);
    HWND receiver = CreateWindowA(wc.lpszClassName, "receiver", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    PostMessageA(target, 3143, reinterpret_cast<WPARAM>(receiver), 0);
    Pump(10000);
    std::printf("driver: 3143 answered: %s (%u bytes)\n", gotCopyData ? "yes" : "no",
                static_cast<unsigned>(received.size()));
    if (FILE* file = std::fopen((out + "\\copydata.bin").c_str(), "wb")) {
        std::fwrite(received.data(), 1, received.size(), file);
        std::fclose(file);
    }

    FILETIME before = WriteTime(argv[3]);
    PostMessageA(target, 3144, 0, 0);
    bool saved = false;
    for (int i = 0; i < 150 && !saved; ++i) {
        Sleep(100);
        FILETIME now = WriteTime(argv[3]);
        saved = CompareFileTime(&now, &before) != 0;
    }
    std::printf("driver: 3144 saved the settings: %s\n", saved ? "yes" : "no");

    FILE* times = std::fopen((out + "\\driver_times.txt").c_str(), "wb");
    std::fprintf(times, "visible %lu\n", GetTickCount());
    Sleep(2000);
    ShowWindow(target, SW_HIDE);
    std::fprintf(times, "hidden %lu\n", GetTickCount());
    Sleep(3000);
    PostMessageA(target, 3145, 0, 0);
    for (int i = 0; i < 50 && !IsWindowVisible(target); ++i) Sleep(100);
    std::fprintf(times, "restored %lu\n", GetTickCount());
    bool restored = IsWindowVisible(target) != FALSE;
    std::printf("driver: 3145 restored the window: %s\n", restored ? "yes" : "no");
    Sleep(2000);

    // Log-off: Windows may end the process as soon as WM_ENDSESSION returns, so the settings
    // must be written by then.
    before = WriteTime(argv[3]);
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(target, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer);
    SendMessageTimeoutA(target, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, nullptr);
    FILETIME after = WriteTime(argv[3]);
    bool sessionSaved = answer == TRUE && CompareFileTime(&after, &before) != 0;
    std::printf("driver: log-off saved the settings before returning: %s\n", sessionSaved ? "yes" : "no");
    std::fprintf(times, "closing %lu\n", GetTickCount());
    std::fclose(times);
    PostMessageA(target, WM_CLOSE, 0, 0);
    DestroyWindow(receiver);
    return gotCopyData && saved && restored && sessionSaved ? 0 : 1;
}
