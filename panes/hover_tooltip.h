#pragma once
// The window of the native hover tooltip (the record and its start rule are the shell's,
// shell/hover_tooltip.h): class "FloatwinClass", one line of text beside the cursor, faded with
// layered alpha. Its poll is a 50 ms timer of the window itself, on the interface thread, so the
// record is never read by another thread and the record's end (which destroys the window) ends
// the poll with it.
#include <cstdint>

#include <windows.h>

class HoverTooltip;

// Installs the window side into the shell; idempotent.
void InstallHoverTooltipWindows();

// One poll with the cursor and tick given; false when the record cannot show (not shown, no
// text, no window), which hides it.
bool UpdateHoverTooltipFade(HoverTooltip& tooltip, POINT cursor, std::uint32_t now);
HWND CreateHoverTooltipWindow(HoverTooltip& tooltip, int left, int top);

constexpr UINT_PTR HoverTooltipTimerId = 5110;
constexpr UINT HoverTooltipPollMs = 50;
