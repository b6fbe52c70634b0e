#pragma once
// The one place where the dock layer plugs into the shell. Until it is installed a frame draws
// nothing. The dock layer fills these in before RunApplication (InstallDockFrame).
#include <functional>

#include <windows.h>

#include "imgui.h"

class AppWindow;
struct TabPane;

struct DockHooks {
    // Library configuration right after the context is created: docking and viewport flags.
    std::function<void(ImGuiIO& io)> configure;
    // The frame's contents (the main frame with dock spaces, tabs and title bars).
    std::function<void(AppWindow& app, float value)> drawMainFrame;
    // The next three are filled in by the native windows of torn-off panes
    // (InstallDockViewportHooks, which InstallDockFrame calls); whoever sets them again should
    // call what was there.
    // After ImGui::Render, before the main window's draw data is rendered.
    std::function<void()> afterRender;
    // After the main window's draw data is rendered: update and render the extra viewports.
    std::function<void()> renderPlatformWindows;
    // The Win32 back end's message handler; the dock layer replaces it for its own windows.
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> wndProcHandler;
    // Whether a pane's window sits in a dock node that shares its parent with windows.
    std::function<bool(const TabPane& pane)> paneInSplitDockNode;
    // Title-strip clicks, border hit tests and the other pane messages of the window
    // procedure; returns true with `result` set when it answered the message itself.
    std::function<bool(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)> paneMessage;
};

DockHooks& GetDockHooks();
