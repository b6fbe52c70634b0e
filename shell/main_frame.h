#pragma once
class AppWindow;

// The plain frame that stands in until the dock layer installs its main frame: a title strip
// with one tab per channel, the selected channel's pane below it, its progress bars and the
// corner notification.
void DrawPlainMainFrame(AppWindow& app, float value);
