#pragma once
// The native pop-ups that float above the panes outside the interface library: the floating
// pane tool bar (pane_toolbar.h), the layout picker (layout_picker.h) and the channel picker
// (channel_picker.h). This part holds their one program-wide record and the frame the two
// pickers share: opening and closing, the window class and painting, the 25 ms fade poll, the
// close button, and the channel-list request to the program's "-child" instance.
//
// Threads: everything but the request runs on the interface thread (the polls are timers of
// the pop-up windows). The request waits on another process, so it has a worker; it shares only
// a ChannelRequest with the interface thread, under that record's lock, and hands its parsed
// records over by posting message 3124 to the pop-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "panes/popup_rules.h"

struct TabPane;

constexpr UINT RefreshToolbarMessage = 1992;
constexpr UINT RebuildPopupMessage = 3124;
constexpr UINT PlaylistChosenMessage = 3225;
constexpr int PopupCloseId = 305;
constexpr UINT_PTR PopupPollTimerId = 5108;
constexpr UINT PopupPollMs = 25;

// One channel-list request of one pop-up window.
struct ChannelRequest {
    HWND popup = nullptr;
    std::vector<DWORD> askedProcesses;  // set before the worker starts, then only read
    std::mutex mutex;                   // guards the fields below
    bool pending = true;                // replies are taken while the worker waits
    std::string reply;
    bool parsedReady = false;           // the worker parsed a reply the pop-up has not taken
    ChannelReply parsed;
};

struct PopupKind;

struct NativePopupState {
    explicit NativePopupState(std::uint32_t delay) : autoHideDelay(delay) {}
    RECT rect = {0, 0, 0, 0};
    // The pane the pop-up was opened for, found again by its window name when used.
    TabPane* pane = nullptr;
    HWND closeButton = nullptr;
    HWND window = nullptr;
    bool visible = false;
    std::uint32_t fadeReference = 0;
    std::uint32_t autoHideDelay;
    bool closeHover = false;
    bool opaque = false;
    std::string paneWindowName;
    // The request of the current window; the records of its reply once taken.
    std::shared_ptr<ChannelRequest> request;
    bool replied = false;
    std::vector<ChannelRecord> channels;
    const PopupKind* kind = nullptr;
};

struct NativePopupHost {
    RECT toolbarRect = {0, 0, 0, 0};
    std::string paneWindowName;
    HWND toolbarWindow = nullptr;
    HWND buttons[ToolbarButtonCount] = {};
    HWND hoveredButton = nullptr;
    bool shown = false;
    bool pressed = false;
    bool timerRunning = false;
    // The layered alpha last set: 0 none (opaque), else the alpha.
    std::uint8_t toolbarAlpha = 0;
    NativePopupState channelPicker{8000};
    NativePopupState layoutPicker{15000};
};

NativePopupHost& GetPopupHost();

bool IsPopupVisible(const NativePopupState& state);
// Posts WM_CLOSE to the pop-up's window (destroyed on the interface thread) and forgets it;
// nothing without a window.
void ClosePopup(NativePopupState& state);

// What differs between the two pickers.
struct PopupKind {
    const wchar_t* className;
    WNDPROC procedure;
    bool topmost;
    WPARAM rebuildParam;  // wParam of the worker's 3124
    // The window's rectangle for the pane (host window and cursor in screen pixels).
    RECT (*placement)(const RECT& hostWindow, POINT cursor);
    // Builds the kind's own controls after the frame's.
    void (*build)(NativePopupState& state, HWND window);
    // Paints over the frame's fill; null for nothing.
    void (*paint)(HDC dc, int width, int height);
};

// Opens the pop-up for the pane or brings it forward.
void OpenPopup(NativePopupState& state, TabPane* pane, const PopupKind& kind);
// The frame's part of a picker's window procedure; false when the message is the kind's.
bool HandlePopupFrameMessage(NativePopupState& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             LRESULT& result);
// Starts the fade poll and the channel-list request for a new window.
void StartPopupPoll(NativePopupState& state);
void StartChannelRequest(NativePopupState& state, WPARAM rebuildParam);
// The windows a request asks: the "-child" instance's (AppWindow::GetChildProcessWindows) unless
// a test sets its own responder.
std::function<std::vector<HWND>()>& ChannelRequestTargets();
// Tests only: destroys the pop-ups' windows and starts the record afresh.
void ResetPopupHostForTests();
// On 3124: takes the records of a reply the worker parsed, true when there were new ones.
bool TakeChannelReply(NativePopupState& state);
// One fade poll with the cursor and tick given; false when the pop-up is gone.
bool UpdatePopupFade(NativePopupState& state, POINT cursor, std::uint32_t now);

// The program's images for the native windows: its PNG resources as icons, the program icon
// (ProgramIconId) from its icon resource; null for a missing one. Kept for the run (never
// destroyed by callers). Interface thread only.
constexpr int ProgramIconId = 108;
HICON PopupIcon(int resourceId);
// Draws the image, or without one (a program built without the resources) a plain stand-in:
// the hover disc (189) as a blue disc, any other image as a small square outline in `colour`.
void DrawPopupIcon(HDC dc, int resourceId, int left, int top, int size, COLORREF colour);

// The face of the native windows' texts.
HFONT CreatePopupFont(int height, int width);
// GDI objects (made through popup_gdi.h) that live as long as a window: kept under `slot` (a
// window property), released when the window goes or another object takes the slot.
void KeepWithWindow(HWND window, const wchar_t* slot, HGDIOBJ object);
HGDIOBJ KeptWithWindow(HWND window, const wchar_t* slot);
constexpr const wchar_t* FontSlot = L"CorvoPopupFont";
constexpr const wchar_t* BrushSlot = L"CorvoPopupBrush";
