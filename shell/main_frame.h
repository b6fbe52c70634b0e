#pragma once
#include <cstdint>

class AppWindow;

// Frames left in which every visible pane draws its view, not only the current one; set when a
// pane is activated.
extern std::int32_t ViewGraceFrames;

// One frame of the main window on the dock layer: due jobs, the dock spaces, at most one opened
// tab, every pane with its title bar and view, and the closed pane finished.
void DrawMainFrame(AppWindow& app);

// Installs the dock frame into the shell's dock hooks: the dock context with the interface
// context, the frame, the pane messages of the window procedure, the split test of panes and
// the native windows of torn-off panes. Called before RunApplication.
void InstallDockFrame();
