/*
 * Lists channels as radio buttons in a pop-up and writes a pick into the pane. OpenPopup works
 * from ChannelPickerKind, whose build step just starts a channel request and a poll; the buttons
 * are made later, when the rebuild message comes and TakeChannelReply returns true. A button's
 * control id is its index in state.channels, so a click can pass its id straight to
 * AssignPickedChannel.
 */
#include "panes/channel_picker.h"

#include "common/encoding.h"
#include "panes/popup_host.h"
#include "shell/tab_pane.h"

namespace {

constexpr WPARAM ChannelRebuildParam = 350;

// Interface thread only, like the window they belong to.
struct ChannelPickerData {
    std::vector<HWND> buttons;
    int selectedIndex = 0;
};

// The record is allocated once and not deleted, so a window message that comes late during exit
// still finds it.
ChannelPickerData& Data()
{
    static ChannelPickerData* data = new ChannelPickerData();
    return *data;
}

NativePopupState& State()
{
    return GetPopupHost().channelPicker;
}

void BuildChannelButtons(HWND window)
{
    ChannelPickerData& data = Data();
    NativePopupState& state = State();
    for (HWND button : data.buttons) DestroyWindow(button);
    data.buttons.clear();
    // The old buttons are gone: their font goes with them.
    KeepWithWindow(window, FontSlot, CreatePopupFont(-12, -6));
    HGDIOBJ font = KeptWithWindow(window, FontSlot);
    // The pane is looked up by name; if it is not found, the earlier index stays.
    if (TabPane* pane = FindPaneByName(state.paneWindowName))
        data.selectedIndex = ChannelPickerSelection(state.channels, pane->AssignedChannelName, data.selectedIndex);
    for (std::size_t i = 0; i < state.channels.size(); ++i) {
        const std::wstring label = ToWide(ChannelDisplayText(state.channels[i]));
        // Entry 2 lands at y = 35 + 22 * 2 = 79. WS_GROUP on every button makes each a group of
        // its own, so Windows does not clear the others on a click.
        HWND button = CreateWindowExW(0, L"BUTTON", label.c_str(), WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                                      20, 35 + 22 * static_cast<int>(i), 350, 22, window,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(i)), GetModuleHandleW(nullptr),
                                      nullptr);
        if (font != nullptr) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        data.buttons.push_back(button);
    }
    if (data.selectedIndex >= 0 && static_cast<std::size_t>(data.selectedIndex) < data.buttons.size())
        SendMessageW(data.buttons[static_cast<std::size_t>(data.selectedIndex)], BM_SETCHECK, BST_CHECKED, 0);
}

LRESULT CALLBACK ChannelPickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    NativePopupState& state = State();
    LRESULT result = 0;
    if (HandlePopupFrameMessage(state, window, message, wParam, lParam, result)) return result;
    ChannelPickerData& data = Data();
    switch (message) {
    case WM_DESTROY:
        // An older window that closes late must not drop the handles of the window that replaced
        // it.
        if (window == state.window || state.window == nullptr) data.buttons.clear();
        return 0;
    case RebuildPopupMessage:
        if (window == state.window && TakeChannelReply(state)) BuildChannelButtons(window);
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) != 0 || window != state.window || id < 0 ||
            static_cast<std::size_t>(id) >= data.buttons.size())
            return 0;
        // The buttons share no group, so the marks are set by hand; posting lets the click finish
        // first.
        for (std::size_t i = 0; i < data.buttons.size(); ++i)
            PostMessageW(data.buttons[i], BM_SETCHECK, static_cast<int>(i) == id ? BST_CHECKED : BST_UNCHECKED, 0);
        // selectedIndex is not changed here: the next BuildChannelButtons works it out from the
        // name given to the pane.
        AssignPickedChannel(id);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void BuildChannelPicker(NativePopupState& state, HWND)
{
    // This forgets the previous window's handles without destroying them.
    Data().buttons.clear();
    StartChannelRequest(state, ChannelRebuildParam);
    StartPopupPoll(state);
}

RECT ChannelPickerPlacement(const RECT&, POINT cursor)
{
    return ChannelPickerRect(cursor);
}

const PopupKind ChannelPickerKind = {L"SelectProxiesClass", ChannelPickerProc, false, ChannelRebuildParam,
                                     ChannelPickerPlacement, BuildChannelPicker, nullptr};

}  // namespace

void ShowChannelPicker(TabPane* pane)
{
    ChannelPickerPopup(pane);
}

void ChannelPickerPopup(TabPane* pane)
{
    OpenPopup(State(), pane, ChannelPickerKind);
}

void AssignPickedChannel(int index)
{
    NativePopupState& state = State();
    if (index < 0 || static_cast<std::size_t>(index) >= state.channels.size() || state.pane == nullptr) return;
    if (TabPane* pane = FindPaneByName(state.paneWindowName))
        pane->AssignedChannelName = ChannelPickName(state.channels[static_cast<std::size_t>(index)]);
}

const std::vector<HWND>& ChannelPickerButtons()
{
    return Data().buttons;
}

// The index used at the last rebuild, which a later click does not change.
int ChannelPickerSelectedIndex()
{
    return Data().selectedIndex;
}

void ResetChannelPickerForTests()
{
    Data() = ChannelPickerData();
}
