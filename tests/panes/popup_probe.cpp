// Looks at the program's native pop-ups from outside, for the end-to-end script:
//   popup_probe toolbar          the tool bar's rectangle, layered flag and alpha
//   popup_probe button <id>      the centre of the tool bar's button <id> on the screen
//   popup_probe move <x> <y>     puts the cursor there
//   popup_probe click <id>       the tool bar's button <id> as clicked (BN_CLICKED to the bar)
//   popup_probe visible <class>  succeeds while a visible window of that class exists
//   popup_probe rect <class>     that pop-up's rectangle on the screen
//   popup_probe radios <class>   the radio buttons of that pop-up: their count and the checked one
//                                (-1 none)
//   popup_probe pick <class> <i> radio button <i> of that pop-up as clicked
//   popup_probe close <class>    the pop-up's close button as clicked
//   popup_probe child            succeeds once a "-child" instance's window exists and its
//                                thread takes messages (a starting instance builds its fonts
//                                first and cannot answer a channel-list request meanwhile)
//   popup_probe close-child      asks that window to close
//   popup_probe watch <ms>       after the cursor went onto a button: when the tool bar turned
//                                opaque and when the button's tooltip showed ("opaque A tooltip
//                                B", ms from the start, -1 not seen within <ms>)
//   popup_probe radios-after <class> <ms>   waits for that pop-up to show, lets <ms> pass, then
//                                prints its radio buttons as "radios" does
//   popup_probe radios-until <class> <n> <ms> [<i>]  waits up to <ms> for that pop-up to show
//                                <n> radio buttons, prints them as "radios" does (as they were
//                                before the pick), then clicks radio button <i> if given
// The waits run inside the probe: under load one Wine process start can take a second or more,
// longer than what the pop-ups' own timings leave for looking from a script.
//   popup_probe labels <class>   the texts of that pop-up's radio buttons, one a line (UTF-8)
//   popup_probe cells <class>    the layout picker's channel cells, top to bottom, one a line
//   popup_probe leave <window>   activates that window (decimal handle), so the focus leaves the
//                                pop-ups
//   popup_probe silent-child <s> a window marked as the "-child" instance's that holds each
//                                channel-list request 1.5 s and never answers, for <s> seconds
//                                or until closed
//   popup_probe forge <class> <s> prints "ready", then for <s> seconds sends that pop-up a
//                                channel-list reply from this third process whenever it exists;
//                                prints how many it sent
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Radios {
    int count = 0;
    int checked = -1;
};

BOOL CALLBACK CountRadio(HWND child, LPARAM context)
{
    auto& radios = *reinterpret_cast<Radios*>(context);
    if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) != BS_AUTORADIOBUTTON) return TRUE;
    if (SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED) radios.checked = GetDlgCtrlID(child);
    ++radios.count;
    return TRUE;
}

BOOL CALLBACK FindChildInstance(HWND window, LPARAM found)
{
    if (GetPropA(window, "CorvoChildInstance") == nullptr) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND Popup(const char* className)
{
    wchar_t name[128] = {};
    MultiByteToWideChar(CP_ACP, 0, className, -1, name, 128);
    return FindWindowW(name, nullptr);
}

HWND Toolbar()
{
    return FindWindowW(L"FloatToolBarClass", nullptr);
}

bool ReadRadios(const char* className, Radios* radios)
{
    HWND window = Popup(className);
    if (window == nullptr || !IsWindowVisible(window)) return false;
    *radios = Radios();
    EnumChildWindows(window, CountRadio, reinterpret_cast<LPARAM>(radios));
    return true;
}

constexpr DWORD kPollMs = 20;

// A button of the pop-up as clicked.
bool PostPick(HWND window, int id)
{
    HWND button = GetDlgItem(window, id);
    if (window == nullptr || button == nullptr) return false;
    return PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

std::string Utf8Text(HWND window)
{
    // Asked of the control itself: an edit control of another process keeps its text apart
    // from the window caption that GetWindowText reads across processes.
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied))
        copied = 0;
    const int length = static_cast<int>(copied < 256 ? copied : 255);
    char narrow[1024] = {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, narrow, sizeof(narrow), nullptr, nullptr);
    return std::string(narrow, static_cast<std::size_t>(size > 0 ? size : 0));
}

struct Children {
    HWND parent;
    const wchar_t* className;
    std::vector<std::pair<POINT, HWND>> found;  // place in the parent, window
};

BOOL CALLBACK CollectChild(HWND child, LPARAM context)
{
    auto& children = *reinterpret_cast<Children*>(context);
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, children.className) != 0) return TRUE;
    RECT outer = {}, inner = {};
    GetWindowRect(children.parent, &outer);
    GetWindowRect(child, &inner);
    children.found.push_back({POINT{inner.left - outer.left, inner.top - outer.top}, child});
    return TRUE;
}

std::vector<std::pair<POINT, HWND>> ChildrenOf(HWND parent, const wchar_t* className)
{
    Children children = {parent, className, {}};
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children.found;
}

LRESULT CALLBACK SilentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    // The channel-list request: held a while and never answered, so the asker waits the longest.
    if (message == 3143) {
        Sleep(1500);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Stands where the "-child" instance's main window would: the program's class and mark.
int SilentChild(int seconds)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = SilentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CorvoWindowClass";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "CorvoWindowClass", "silent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return 1;
    SetPropA(window, "CorvoChildInstance", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
    SetTimer(window, 1, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageA(&msg);
    }
    DestroyWindow(window);
    return 0;
}

int Forge(const char* className, int seconds)
{
    HWND own = CreateWindowExA(0, "STATIC", "forger", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                               nullptr);
    std::string reply = std::string("forged\x07Forged\x07XX\x07YY\x08") + "second\x07\x07\x07\x08";
    COPYDATASTRUCT data = {};
    data.cbData = static_cast<DWORD>(reply.size());
    data.lpData = &reply[0];
    int sent = 0;
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<int>(GetTickCount() - end) < 0) {
        if (HWND popup = Popup(className)) {
            DWORD_PTR result = 0;
            // From this process's own window, and from none at all.
            for (HWND from : {own, static_cast<HWND>(nullptr)})
                if (SendMessageTimeoutW(popup, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                                        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 1000, &result))
                    ++sent;
        }
        Sleep(50);
    }
    std::printf("%d\n", sent);
    if (own != nullptr) DestroyWindow(own);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const char* command = argv[1];
    if (std::strcmp(command, "toolbar") == 0) {
        HWND toolbar = Toolbar();
        if (toolbar == nullptr) return 1;
        RECT rect = {};
        GetWindowRect(toolbar, &rect);
        const LONG exStyle = GetWindowLongW(toolbar, GWL_EXSTYLE);
        BYTE alpha = 255;
        DWORD flags = 0;
        COLORREF key = 0;
        if ((exStyle & WS_EX_LAYERED) == 0 || !GetLayeredWindowAttributes(toolbar, &key, &alpha, &flags)) alpha = 255;
        std::printf("%ld %ld %ld %ld %d %d %d\n", rect.left, rect.top, rect.right, rect.bottom,
                    (exStyle & WS_EX_LAYERED) != 0 ? 1 : 0, static_cast<int>(alpha), IsWindowVisible(toolbar) ? 1 : 0);
        return 0;
    }
    if (std::strcmp(command, "button") == 0 && argc == 3) {
        HWND button = GetDlgItem(Toolbar(), std::atoi(argv[2]));
        RECT rect = {};
        if (button == nullptr || !GetWindowRect(button, &rect)) return 1;
        std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        return 0;
    }
    if (std::strcmp(command, "move") == 0 && argc == 4) return SetCursorPos(std::atoi(argv[2]), std::atoi(argv[3])) ? 0 : 1;
    if (std::strcmp(command, "click") == 0 && argc == 3) {
        HWND toolbar = Toolbar();
        const int id = std::atoi(argv[2]);
        HWND button = GetDlgItem(toolbar, id);
        if (button == nullptr) return 1;
        return PostMessageW(toolbar, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) ? 0 : 1;
    }
    if (std::strcmp(command, "rect") == 0 && argc == 3) {
        HWND window = Popup(argv[2]);
        RECT rect = {};
        if (window == nullptr || !GetWindowRect(window, &rect)) return 1;
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (std::strcmp(command, "visible") == 0 && argc == 3) {
        HWND window = Popup(argv[2]);
        return window != nullptr && IsWindowVisible(window) ? 0 : 1;
    }
    if (std::strcmp(command, "radios") == 0 && argc == 3) {
        HWND window = Popup(argv[2]);
        if (window == nullptr) return 1;
        Radios radios;
        EnumChildWindows(window, CountRadio, reinterpret_cast<LPARAM>(&radios));
        std::printf("%d %d\n", radios.count, radios.checked);
        return 0;
    }
    if (std::strcmp(command, "watch") == 0 && argc == 3) {
        const DWORD start = GetTickCount();
        const DWORD limit = static_cast<DWORD>(std::atoi(argv[2]));
        long opaqueAt = -1, tooltipAt = -1;
        for (DWORD elapsed = 0; elapsed <= limit && (opaqueAt < 0 || tooltipAt < 0); elapsed = GetTickCount() - start) {
            HWND toolbar = Toolbar();
            if (opaqueAt < 0 && toolbar != nullptr && (GetWindowLongW(toolbar, GWL_EXSTYLE) & WS_EX_LAYERED) == 0)
                opaqueAt = static_cast<long>(elapsed);
            HWND tooltip = Popup("FloatwinClass");
            if (tooltipAt < 0 && tooltip != nullptr && IsWindowVisible(tooltip)) tooltipAt = static_cast<long>(elapsed);
            Sleep(kPollMs);
        }
        std::printf("opaque %ld tooltip %ld\n", opaqueAt, tooltipAt);
        return 0;
    }
    if (std::strcmp(command, "radios-after") == 0 && argc == 4) {
        Radios radios;
        const DWORD start = GetTickCount();
        while (!ReadRadios(argv[2], &radios)) {
            if (GetTickCount() - start > 15000) return 1;
            Sleep(kPollMs);
        }
        Sleep(static_cast<DWORD>(std::atoi(argv[3])));
        if (!ReadRadios(argv[2], &radios)) return 1;
        std::printf("%d %d\n", radios.count, radios.checked);
        return 0;
    }
    if (std::strcmp(command, "radios-until") == 0 && (argc == 5 || argc == 6)) {
        const int wanted = std::atoi(argv[3]);
        const DWORD start = GetTickCount(), limit = static_cast<DWORD>(std::atoi(argv[4]));
        Radios radios;
        bool shown = false;
        do {
            shown = ReadRadios(argv[2], &radios);
            if (shown && radios.count == wanted) {
                // The buttons are made and then one is checked in one message of the pop-up's
                // thread: a message sent now is taken only once that message is done.
                DWORD_PTR result = 0;
                SendMessageTimeoutW(Popup(argv[2]), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
                shown = ReadRadios(argv[2], &radios);
                break;
            }
            Sleep(kPollMs);
        } while (GetTickCount() - start <= limit);
        if (!shown) return 1;
        std::printf("%d %d\n", radios.count, radios.checked);
        if (radios.count != wanted) return 1;
        if (argc == 6) return PostPick(Popup(argv[2]), std::atoi(argv[5])) ? 0 : 1;
        return 0;
    }
    if ((std::strcmp(command, "pick") == 0 && argc == 4) || (std::strcmp(command, "close") == 0 && argc == 3)) {
        return PostPick(Popup(argv[2]), argc == 4 ? std::atoi(argv[3]) : 305) ? 0 : 1;
    }
    if (std::strcmp(command, "child") == 0 || std::strcmp(command, "close-child") == 0) {
        HWND found = nullptr;
        EnumWindows(FindChildInstance, reinterpret_cast<LPARAM>(&found));
        if (found == nullptr) return 1;
        if (command[0] == 'c' && command[1] == 'l') return PostMessageW(found, WM_CLOSE, 0, 0) ? 0 : 1;
        // Answering twice a second apart: the first answer can come just before the first
        // frame, which builds the fonts and holds the thread for seconds on a loaded machine.
        for (int look = 0; look < 2; ++look) {
            if (look > 0) Sleep(1000);
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &result) == 0) return 1;
        }
        return 0;
    }
    if (std::strcmp(command, "labels") == 0 && argc == 3) {
        HWND window = Popup(argv[2]);
        if (window == nullptr) return 1;
        for (const auto& child : ChildrenOf(window, L"BUTTON"))
            if ((GetWindowLongW(child.second, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON)
                std::printf("%s\n", Utf8Text(child.second).c_str());
        return 0;
    }
    if (std::strcmp(command, "cells") == 0 && argc == 3) {
        HWND window = Popup(argv[2]);
        if (window == nullptr) return 1;
        // The channel column starts at x 101; its header stands at y 181, the rows below.
        std::vector<std::pair<POINT, HWND>> cells;
        for (const auto& child : ChildrenOf(window, L"EDIT"))
            if (child.first.x == 101 && child.first.y > 181) cells.push_back(child);
        for (std::size_t i = 1; i < cells.size(); ++i)
            for (std::size_t j = i; j > 0 && cells[j].first.y < cells[j - 1].first.y; --j) std::swap(cells[j], cells[j - 1]);
        for (const auto& cell : cells) std::printf("%s\n", Utf8Text(cell.second).c_str());
        return 0;
    }
    if (std::strcmp(command, "leave") == 0 && argc == 3) {
        HWND main = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
        return IsWindow(main) && SetForegroundWindow(main) ? 0 : 1;
    }
    if (std::strcmp(command, "silent-child") == 0 && argc == 3) return SilentChild(std::atoi(argv[2]));
    if (std::strcmp(command, "forge") == 0 && argc == 4) return Forge(argv[2], std::atoi(argv[3]));
    return 2;
}
