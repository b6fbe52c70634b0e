/*
 * Tags a window with a window property and finds the tagged windows of other processes.
 * FindChildInstanceWindows passes a ChildSearch through EnumWindows to CollectChildWindow, which
 * filters by class, mark and process. A window is found only after its own process has called
 * MarkChildInstanceWindow on it.
 */
#include "shell/child_instance.h"

#include <cstdint>
#include <cstring>

#include "shell/app_window.h"
#include "shell/native_window.h"

namespace {

constexpr const char* ChildMark = "CorvoChildInstance";

struct ChildSearch {
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectChildWindow(HWND window, LPARAM context)
{
    ChildSearch& search = *reinterpret_cast<ChildSearch*>(context);
    char className[64] = {};
    if (GetClassNameA(window, className, sizeof(className)) == 0) return TRUE;
    if (std::strcmp(className, search.className) != 0 || !IsMarkedChildInstanceWindow(window)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The id stays 0 if the window vanished during the enumeration; returning TRUE skips this
    // window and goes on.
    if (process == 0 || process == GetCurrentProcessId()) return TRUE;
    search.found.push_back(window);
    // A flood of windows claiming the mark is cut: one instance has a handful.
    return search.found.size() < 16 ? TRUE : FALSE;
}

}  // namespace

void MarkChildInstanceWindow(HWND window)
{
    // The value only has to be non-null, because GetPropA returns null for a missing property.
    if (window != nullptr) SetPropA(window, ChildMark, reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1)));
}

bool IsMarkedChildInstanceWindow(HWND window)
{
    return window != nullptr && GetPropA(window, ChildMark) != nullptr;
}

std::vector<HWND> FindChildInstanceWindows()
{
    ChildSearch search = {nullptr, {}};
    try {
        search.className = GetAppWindowClass();
    } catch (...) {
        return {};  // no class of ours: no window of ours either
    }
    EnumWindows(CollectChildWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> AppWindow::GetChildProcessWindows() const
{
    return FindChildInstanceWindows();
}
