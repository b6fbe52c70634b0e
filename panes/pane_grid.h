#pragma once
// Grid layouts: the panes of a window shown as rows by columns of dock nodes, one pane per
// cell, and the fold back into tabs of the main dock space. SetPaneGridLayout records the wish;
// the next frames build the grid once (LayoutPaneGrid) or fold it back (RebuildDockLayout).
// Interface thread only.
#include <string>
#include <vector>

#include "imgui.h"
#include "shell/tab_pane.h"

class AppWindow;

// The id of a dock space, from its name alone: a window procedure between frames has no ID
// scope, and two callers in different scopes must get the same id. Cached per name.
ImGuiID GetDockSpaceId(const std::string& name);
// The name of the grid dock space of a native window: "DockSpace-" and the handle in decimal.
std::string GridDockSpaceName(HWND__* hostWindow);

// Rows and columns grown until they hold `paneCount` cells: rows first, then columns, at most
// 100 steps.
void GrowGrid(int paneCount, int& rows, int& columns);

// Sizes of `count` cells that share `total` pixels with a separator of `separator` between
// neighbours; they differ by at most one pixel.
std::vector<float> EqualCellSizes(float total, int count, float separator);

void SetGridLayout(AppWindow& app, TabPane* pane, int rows, int columns);
void BuildPaneGrid(AppWindow& app, const DockGridSpec& spec);
void FoldGridBack(AppWindow& app, ImGuiID target, ImGuiID source);
// Releases, all in this frame, the panes that the last layout switch closed.
void ReleaseSwitchedPanes(AppWindow& app);
