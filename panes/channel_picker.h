#pragma once
// The channel picker: a native pop-up ("SelectProxiesClass", 350 x 400) below the cursor that
// lists the channels of the program's "-child" instance as radio buttons; a pick becomes the
// pane's assigned channel, which the next opening for the pane marks again. Its frame is
// popup_host's; it opens from the floating tool bar's change IP button and the navigation bar.
#include <string>
#include <vector>

#include <windows.h>

struct TabPane;

void ShowChannelPicker(TabPane* pane);
void ChannelPickerPopup(TabPane* pane);
// Gives the picker's pane the channel of that button (its display name, else its name).
void AssignPickedChannel(int index);

// The buttons of the current window (tests read them).
const std::vector<HWND>& ChannelPickerButtons();
int ChannelPickerSelectedIndex();
// Tests only: the picker's data as at start.
void ResetChannelPickerForTests();
