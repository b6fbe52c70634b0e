#pragma once
// The layout picker: a native pop-up ("MultiBrowserSetting", 500 wide) at the right edge of a
// pane's host window. Its upper half picks one of the thirty grid layouts as the pending grid
// (the navigation bar applies it); its lower half is a table with a row per open pane: the
// channel of the "-child" instance paired with the pane, a playlist file chosen through job 55
// and an editable play time. Leaving the picker (the focus going to a window that is neither
// the picker nor one of its controls) and closing it store the layout as Row and Col and the
// play times in the screen-info list, and ask for a settings save. Its frame is popup_host's.
#include <functional>
#include <vector>

#include <windows.h>

struct TabPane;

void ShowLayoutPopup(TabPane* pane);
void LayoutPopup(TabPane* pane);
HWND LayoutPopupWindow();
void RebuildLayoutRows();
void ApplyLayoutPopup();
// Gives the picker's pane the channel of that entry of the channel list.
void AssignLayoutChannel(int index);

// The save an apply asks for; the coalesced settings save unless a test sets its own.
std::function<void()>& LayoutPickerSaveRequest();

// The controls of the current window (tests read them).
struct LayoutPickerControls {
    std::vector<HWND> layoutButtons;
    std::vector<HWND> rowControls;
    std::vector<HWND> channelCells;
    std::vector<HWND> playlistCells;
    std::vector<HWND> playTimeCells;
    std::vector<HWND> selectButtons;
};
const LayoutPickerControls& GetLayoutPickerControls();
// The last layout picked (rows, columns), kept for the run.
int LayoutPickerChosenRows();
int LayoutPickerChosenColumns();
// Tests only: the picker's data as at start.
void ResetLayoutPickerForTests();
