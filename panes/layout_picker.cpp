/*
 * Runs the pop-up that picks a grid layout and edits a table of channels, playlists and play
 * times. BuildLayoutPicker makes the layout buttons once and starts the poll and the channel
 * request, while RebuildLayoutRows makes the table anew at opening, on a rebuild message and after
 * a playlist choice. Table row k, its cells and settings.screenInfos[k] belong together by index
 * alone, so the list is matched to the rows before the cells are made. ApplyLayoutPopup reads the
 * play times back from the live controls and must run while these still exist.
 */
#include "panes/layout_picker.h"

#include <string>

#include "common/encoding.h"
#include "common/paths.h"
#include "engine/job_queue.h"
#include "panes/popup_gdi.h"
#include "panes/popup_host.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/settings_save.h"
#include "shell/tab_pane.h"

namespace {

constexpr WPARAM LayoutRebuildParam = 600;
// Control ids lie in separate ranges so that WM_COMMAND can tell them apart: layout buttons count
// from 0, select buttons are 2000 plus their row, and table cells count from 9878.
constexpr int SelectButtonBaseId = 2000;
constexpr int FirstCellId = 9878;

// Interface thread only, like the window they describe.
struct LayoutPickerData {
    // These handles are dropped when the window closes; the fields below stay, so the last pick is
    // still known at the next opening.
    LayoutPickerControls controls;
    int selectedLayout = 0;
    // The grid stays 1 by 1 until a layout is picked, and an apply stores whatever stands here.
    int chosenRows = 1;
    int chosenColumns = 1;
    // The row whose select button was clicked last, kept until the chosen file comes back.
    int selectedRow = 0;
};

LayoutPickerData& Data()
{
    static LayoutPickerData* data = new LayoutPickerData();
    return *data;
}

NativePopupState& State()
{
    return GetPopupHost().layoutPicker;
}

HMENU ControlId(int id)
{
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

// The font is read from the parent's slot, so it has to be put there before the first control is
// added.
HWND AddControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, int x, int y, int w,
                int h, int id)
{
    HWND control = CreateWindowExW(0, className, text.c_str(), style, x, y, w, h, parent, ControlId(id),
                                   GetModuleHandleW(nullptr), nullptr);
    if (HGDIOBJ font = KeptWithWindow(parent, FontSlot))
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

std::string WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    // A play time is a few digits; a longer text is no number in any case.
    if (length <= 0 || length > 64) return length > 64 ? std::string("x") : std::string();
    // The extra character is room for the terminating null that GetWindowTextW writes; the
    // returned count leaves it out, hence the resize.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    std::string narrow;
    // A character outside ASCII becomes an x instead of being dropped, so digits mixed with such
    // characters do not turn into a plain number.
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : 'x';
    return narrow;
}

void PaintTableLines(HDC dc, int width, int height)
{
    HPEN pen = NewPopupPen(RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    const int top = 180, bottom = height - 250;
    for (int x : {20, 100, 200, 380, width - 20}) {
        MoveToEx(dc, x, top, nullptr);
        LineTo(dc, x, bottom);
    }
    for (int y : {top, bottom}) {
        MoveToEx(dc, 20, y, nullptr);
        LineTo(dc, width - 20, y);
    }
    // The pen must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeletePopupObject(pen);
}

// Each layout button is a group of its own, so the other marks are cleared by hand. The index
// needs no check here: the caller has tested it against the buttons, of which there is one per
// layout.
void PickLayout(HWND window, int index)
{
    LayoutPickerData& data = Data();
    std::vector<HWND>& buttons = data.controls.layoutButtons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (static_cast<int>(i) != index) {
            PostMessageW(buttons[i], BM_SETCHECK, BST_UNCHECKED, 0);
            continue;
        }
        data.selectedLayout = index;
        SendMessageW(buttons[i], BM_SETCHECK, BST_CHECKED, 0);
        // The layout's index serves as the channel index too: the third layout gives the pane the
        // third channel, if there is one.
        AssignLayoutChannel(index);
        data.chosenRows = Layouts[index].rows;
        data.chosenColumns = Layouts[index].columns;
        AppSettings& settings = GetSettings();
        // These two are written at the pick, while Row and Col wait for ApplyLayoutPopup.
        settings.paneLayout1 = data.chosenRows;
        settings.paneLayout2 = data.chosenColumns;
    }
    (void)window;
}

// Whether the focus or activation went to a window outside the picker and its controls.
bool LeftThePicker(HWND picker, HWND to)
{
    // A null target, as when the focus goes to no window or to another program's, counts as
    // leaving.
    return to != picker && (to == nullptr || IsChild(picker, to) == FALSE);
}

// Here the picker's own cases run before the shared frame handler. A case that breaks goes on to
// that handler and then to DefWindowProcW; a case that returns keeps the message from both.
LRESULT CALLBACK LayoutPopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NativePopupState& state = State();
    LayoutPickerData& data = Data();
    // The controls describe the current window; an older one closing has none of its own.
    const bool current = window == state.window || state.window == nullptr;
    switch (message) {
    case WM_CREATE:
        KeepWithWindow(window, BrushSlot, NewPopupBrush(RGB(52, 52, 52)));
        return 0;
    case WM_KILLFOCUS:
        if (current && LeftThePicker(window, reinterpret_cast<HWND>(wParam))) ApplyLayoutPopup();
        return 0;
    case WM_ACTIVATE:
        if (current && LOWORD(wParam) == WA_INACTIVE && LeftThePicker(window, reinterpret_cast<HWND>(lParam)))
            ApplyLayoutPopup();
        break;
    case WM_DESTROY:
        // The parent gets WM_DESTROY before its child windows are destroyed, so the play times can
        // still be read; the handles are forgotten afterwards.
        if (current) {
            ApplyLayoutPopup();
            data.controls = LayoutPickerControls();
        }
        return 0;
    // Read-only and disabled edit controls send WM_CTLCOLORSTATIC instead, so among the table's
    // cells this colours the play times.
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, RGB(1, 0, 0));
        // Windows paints with the returned brush and does not free it, so it is kept with the
        // window.
        return reinterpret_cast<LRESULT>(KeptWithWindow(window, BrushSlot));
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Button clicks carry the code 0; notices from the edit cells, such as a changed text,
        // carry others and are passed on.
        if (HIWORD(wParam) != 0 || window != state.window) break;
        const int cells = static_cast<int>(data.controls.playlistCells.size());
        // A row adds one playlist cell and one select button, so the cell count bounds the button
        // ids: three rows give 2000 to 2002.
        if (id >= SelectButtonBaseId && id < SelectButtonBaseId + cells) {
            data.selectedRow = id - SelectButtonBaseId;
            // The job is given the window but not the row. The row waits in selectedRow until
            // PlaylistChosenMessage arrives, and a second click before that replaces it.
            GetJobQueue().EnqueueJob(55, std::string(), std::string(), -1, 0, reinterpret_cast<std::uintptr_t>(window),
                                     std::string());
            return 0;
        }
        if (id >= 0 && id < static_cast<int>(data.controls.layoutButtons.size())) {
            PickLayout(window, id);
            return 0;
        }
        break;
    }
    case RebuildPopupMessage:
        if (window != state.window) return 0;
        // The channels go into the list first because RebuildLayoutRows reads their names from it.
        // Without a reply the rows are still rebuilt, which takes in panes opened or closed since.
        if (TakeChannelReply(state)) {
            AppSettings& settings = GetSettings();
            settings.screenInfos = ScreenInfosForChannels(settings.screenInfos, state.channels);
        }
        RebuildLayoutRows();
        return 0;
    case PlaylistChosenMessage: {
        if (window != state.window) return 0;
        // The row may have gone with a rebuild since the button was clicked.
        AppSettings& settings = GetSettings();
        const std::size_t row = static_cast<std::size_t>(data.selectedRow);
        if (data.selectedRow >= 0 && row < data.controls.playlistCells.size() && row < settings.screenInfos.size())
            settings.screenInfos[row].playlistPath = settings.GetChosenFilePath();
        RebuildLayoutRows();
        return 0;
    }
    default:
        break;
    }
    LRESULT result = 0;
    if (HandlePopupFrameMessage(state, window, message, wParam, lParam, result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

void BuildLayoutPicker(NativePopupState& state, HWND window)
{
    LayoutPickerData& data = Data();
    data.controls = LayoutPickerControls();
    KeepWithWindow(window, FontSlot, CreatePopupFont(-14, -6));
    AddControl(window, L"static", L"分屏模式 (行X列) :", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 20, 42, 100, 20, 5454);
    for (int i = 0; i < LayoutCount; ++i) {
        const POINT pos = LayoutButtonPos(i);
        data.controls.layoutButtons.push_back(AddControl(window, L"BUTTON", ToWide(Layouts[i].label),
                                                         WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, pos.x,
                                                         pos.y, 45, 20, i));
    }
    SendMessageW(data.controls.layoutButtons[0], BM_SETCHECK, BST_CHECKED, 0);
    AddControl(window, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 141, 502, 1, 0);
    StartPopupPoll(state);
    StartChannelRequest(state, LayoutRebuildParam);
    // The table does not wait for the channel reply; until it comes, the channel column shows the
    // text for no channel. Rows are made only if state.window is already set.
    RebuildLayoutRows();
}

RECT LayoutPickerPlacement(const RECT& hostWindow, POINT)
{
    return LayoutPickerRect(hostWindow);
}

const PopupKind LayoutPickerKind = {L"MultiBrowserSetting", LayoutPopupProc, true, LayoutRebuildParam,
                                    LayoutPickerPlacement, BuildLayoutPicker, PaintTableLines};

}  // namespace

// Returned by reference so that the function can be replaced; an empty one means that an apply
// asks for no save.
std::function<void()>& LayoutPickerSaveRequest()
{
    static std::function<void()> request = [] { GetSettingsSaveQueue().Request(); };
    return request;
}

void ShowLayoutPopup(TabPane* pane)
{
    LayoutPopup(pane);
}

void LayoutPopup(TabPane* pane)
{
    NativePopupState& state = State();
    // Opening for another pane closes this window: what it shows is kept first.
    if (pane != nullptr && state.window != nullptr && state.pane != pane) ApplyLayoutPopup();
    OpenPopup(state, pane, LayoutPickerKind);
}

HWND LayoutPopupWindow()
{
    return State().window;
}

// Destroys the table and builds it again from the pane list and the settings, leaving the layout
// buttons alone. rowControls holds every table control and the other lists repeat some of them, so
// destroying through it reaches each once. The lists are emptied before the early return, so no
// dead handle stays when there is no window or pane.
void RebuildLayoutRows()
{
    NativePopupState& state = State();
    LayoutPickerData& data = Data();
    LayoutPickerControls& controls = data.controls;
    for (HWND control : controls.rowControls) DestroyWindow(control);
    controls.rowControls.clear();
    controls.channelCells.clear();
    controls.playlistCells.clear();
    controls.playTimeCells.clear();
    controls.selectButtons.clear();
    HWND window = state.window;
    PaneList& list = GetPaneList();
    if (window == nullptr || list.empty()) return;
    AppWindow* app = GetApp();
    const bool firstInGrid = app != nullptr && app->IsPaneInSplitLayout(&list[0]);
    // The four headers take 9878 to 9881. A row then uses four more, so the first has 9882 to 9885
    // and the second starts at 9886.
    int nextId = FirstCellId;
    auto addRowControl = [&](const wchar_t* className, const std::wstring& text, DWORD style, int x, int y, int w,
                             int h, int id) {
        HWND control = AddControl(window, className, text, style, x, y, w, h, id);
        controls.rowControls.push_back(control);
        return control;
    };
    addRowControl(L"static", L"分屏使用通道及播放列表:", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 20, 155, 500, 20, 0);
    const DWORD cellStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY;
    const struct {
        const wchar_t* text;
        int x, w;
    } headers[] = {{L"分屏名称", 21, 79}, {L"使用通道", 101, 99}, {L"轮放列表", 201, 179}, {L"播放时间(秒)", 381, 99}};
    for (const auto& header : headers) addRowControl(L"EDIT", header.text, cellStyle, header.x, 181, header.w, 21, nextId++);

    std::vector<PickerPane> panes;
    for (TabPane& pane : list) panes.push_back(PickerPane{pane.Title, pane.Open, pane.Released});
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    // The height less 250 is the same lower edge that PaintTableLines draws to.
    const std::vector<PickerRow> rows = LayoutPickerRows(panes, firstInGrid, rect.bottom - rect.top - 250);
    AppSettings& settings = GetSettings();
    settings.screenInfos = ScreenInfosForRows(settings.screenInfos, panes, rows);
    for (std::size_t k = 0; k < rows.size() && k < settings.screenInfos.size(); ++k) {
        const ScreenInfo& info = settings.screenInfos[k];
        const int y = rows[k].y;
        HWND name = addRowControl(L"EDIT", ToWide(info.paneName), cellStyle, 21, y, 79, 21, nextId++);
        EnableWindow(name, FALSE);
        const std::wstring channel =
            state.replied && !info.channelName.empty() ? ToWide(info.channelName) : std::wstring(L"无可用通道");
        HWND channelCell = addRowControl(L"EDIT", channel, cellStyle, 101, y, 99, 21, nextId++);
        EnableWindow(channelCell, FALSE);
        controls.channelCells.push_back(channelCell);
        // The cell and its button share one column: 201 + 121 = 322, where the button starts, and
        // 322 + 57 = 379, just short of the line at 380.
        HWND playlist = addRowControl(L"EDIT", ToWide(GetFileName(info.playlistPath)), cellStyle, 201, y, 121, 21,
                                      nextId++);
        EnableWindow(playlist, FALSE);
        controls.playlistCells.push_back(playlist);
        controls.selectButtons.push_back(addRowControl(L"BUTTON", L"选择...", WS_CHILD | WS_VISIBLE, 322, y, 57, 20,
                                                       SelectButtonBaseId + static_cast<int>(k)));
        controls.playTimeCells.push_back(addRowControl(L"EDIT", std::to_wstring(info.playSeconds),
                                                       WS_CHILD | WS_VISIBLE | WS_BORDER, 381, y, 99, 21, nextId++));
    }
    if (data.selectedLayout >= 0 && static_cast<std::size_t>(data.selectedLayout) < controls.layoutButtons.size())
        SendMessageW(controls.layoutButtons[static_cast<std::size_t>(data.selectedLayout)], BM_SETCHECK, BST_CHECKED, 0);
}

void ApplyLayoutPopup()
{
    LayoutPickerData& data = Data();
    AppSettings& settings = GetSettings();
    settings.Row = data.chosenRows;
    settings.Col = data.chosenColumns;
    // The playlist cells are read-only: a path changes only through a file choice.
    const std::vector<HWND>& cells = data.controls.playTimeCells;
    // Cell i belongs to entry i; the double bound covers a list that has become shorter than the
    // table. With no cells, the grid is still stored and the save requested.
    for (std::size_t i = 0; i < cells.size() && i < settings.screenInfos.size(); ++i)
        settings.screenInfos[i].playSeconds = ParsePlaySeconds(WindowText(cells[i]), settings.screenInfos[i].playSeconds);
    // The first parentheses fetch the function, the second run it.
    if (LayoutPickerSaveRequest()) LayoutPickerSaveRequest()();
}

// An index past the channel list changes nothing: with three channels, layout index 5 leaves the
// pane's channel as it was.
void AssignLayoutChannel(int index)
{
    NativePopupState& state = State();
    if (index < 0 || static_cast<std::size_t>(index) >= state.channels.size() || state.pane == nullptr) return;
    if (TabPane* pane = FindPaneByName(state.paneWindowName))
        pane->AssignedChannelName = ChannelPickName(state.channels[static_cast<std::size_t>(index)]);
}

// This refers to the live record, so handles copied from it go stale at the next rebuild.
const LayoutPickerControls& GetLayoutPickerControls()
{
    return Data().controls;
}

int LayoutPickerChosenRows()
{
    return Data().chosenRows;
}

int LayoutPickerChosenColumns()
{
    return Data().chosenColumns;
}

void ResetLayoutPickerForTests()
{
    Data() = LayoutPickerData();
}
