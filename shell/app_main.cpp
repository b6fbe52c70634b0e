// Start-up, the main loop with its frame pacing, one frame, the closing of a top-level window
// and the ordered shutdown.
#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "common/folder_owner.h"
#include "common/folders.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/traditional_map.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/notifier.h"
#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "shell/app_rules.h"
#include "shell/app_window.h"
#include "shell/child_instance.h"
#include "shell/dock_hooks.h"
#include "shell/dock_viewports.h"
#include "shell/folder_instance.h"
#include "shell/font_worker.h"
#include "shell/fonts.h"
#include "shell/main_frame.h"
#include "shell/native_window.h"
#include "shell/popup_click.h"
#include "shell/session_end.h"
#include "shell/settings_save.h"
#include "shell/shell_services.h"
#include "shell/tab_pane.h"
#include "shell/theme.h"
#include "shell/update_check.h"
#include "shell/update_download.h"

const char* const DeviceFailureMessage =
    u8"Direct3D 11 无法初始化，程序无法显示窗口。\nDirect3D 11 could not be initialised; the program cannot show its window.";

namespace {

// The title bar is 35 pixels high; frame padding centres a line of the first font in it.
void ApplyFramePadding(const ImFontAtlas& atlas)
{
    ImGuiStyle& style = ImGui::GetStyle();
    float fontSize = atlas.Fonts.empty() ? 13.0f : atlas.Fonts[0]->FontSize;
    style.ItemInnerSpacing = ImVec2(0.0f, 0.0f);
    style.FramePadding = ImVec2(1.0f, (35.0f - fontSize) / 2.0f);
}

bool TraditionalChineseLanguage(int language)
{
    return language == 2 || language == 10 || language == 11;
}

std::function<void(std::uint32_t)>& FrameObserver()
{
    static std::function<void(std::uint32_t)> observer;
    return observer;
}

// A finished background font atlas replaces the library's between two frames.
void InstallPendingFontAtlas()
{
    ImFontAtlas* pending = GetSettings().fontAtlasHandOver.exchange(nullptr);
    if (pending == nullptr) return;
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplDX11_InvalidateDeviceObjects();
    ImFontAtlas* previous = io.Fonts;
    io.Fonts = pending;
    if (previous != nullptr) {
        previous->Clear();
        IM_DELETE(previous);
    }
    ImGui_ImplDX11_CreateDeviceObjects();
    ApplyFramePadding(*pending);
    if (!pending->Fonts.empty()) GetSettings().FontSize = static_cast<int>(pending->Fonts[0]->FontSize);
}

// The main window and every torn-off window: the pace follows whichever the user can see.
std::vector<HostShown> ShownHosts(const AppWindow& app)
{
    std::vector<HWND> windows(1, app.Hwnd);
    if (DockViewportHosts* hosts = GetDockViewportHosts()) {
        std::vector<HWND> more = hosts->HostWindows();
        windows.insert(windows.end(), more.begin(), more.end());
    }
    std::vector<HostShown> shown;
    for (HWND window : windows) {
        HostShown host;
        host.visible = window != nullptr && IsWindowVisible(window);
        host.obscured = host.visible && IsWindowObscured(window);
        shown.push_back(host);
    }
    return shown;
}

void RunMainLoop(AppWindow& app)
{
    while (!app.IsQuitting()) {
        DWORD frameStart = GetTickCount();
        MSG message;
        bool quit = false;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            if (message.message == WM_QUIT) quit = true;
        }
        if (quit || app.IsQuitting()) break;
        app.RenderFrame(1.0f);
        InstallPendingFontAtlas();
        // The update check's answer and the update's request to quit wait for the frame's end.
        ApplyUpdateManifest(GetSettings());
        RunPendingUpdateClose(app);
        if (FrameObserver()) FrameObserver()(GetTickCount());
        GetSettingsSaveQueue().Poll();
        std::uint32_t pause = FrameSleepMs(frameStart, GetTickCount(), ShownHosts(app));
        if (pause > 0) Sleep(pause);
    }
}

}  // namespace

void SetFrameObserver(std::function<void(std::uint32_t tick)> observer)
{
    FrameObserver() = std::move(observer);
}

bool AppWindow::InitAppWindow(const char* title, const RECT& rect)
{
    CreateNativeWindow(rect, title);
    // Before the settings, which may take seconds to read: a start meanwhile finds the window.
    MarkFolderInstanceWindow(Hwnd);
    TabUi = new TabUiState();
    WorkAreaSize = GetWorkAreaSize();
    SetAppIfNone(this);
    if (!CreateDeviceD3D(Hwnd)) {
        CleanupDeviceD3D();
        return false;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.UserData = TabUi;
    if (GetDockHooks().configure) GetDockHooks().configure(io);
    ImGui_ImplWin32_Init(Hwnd);
    ImGui_ImplDX11_Init(Device, DeviceContext);

    AppSettings& settings = GetSettings();
    settings.exeFolder = GetExeDirectory();
    InstallShellServices();
    // The channel starts wait for the engine; started only once the language is loaded, they
    // word what they tell in it rather than in an empty text table.
    LoadSettings(false);

    if (TraditionalChineseLanguage(settings.language)) {
        LoadTraditionalMap();
        LoadFonts(static_cast<float>(settings.FontSize), io.Fonts, 3);
    } else {
        LoadFonts(static_cast<float>(settings.FontSize), io.Fonts, 1);
        RequestFontRebuild(this, &settings, settings.FontFile, settings.FontSize);
    }
    LoadLanguage(settings.language);
    StartLoadedSettings();
    ImGui::StyleColorsDark();
    ApplyTheme(2);
    StartLoaderThreads(this, &settings);

    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;

    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    style.WindowMinSize = ImVec2(16.0f, 16.0f);
    ApplyFramePadding(*io.Fonts);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowMenuButtonPosition = ImGuiDir_None;
    return true;
}

void AppWindow::RenderFrame(float value)
{
    if (Rendering || IsQuitting()) return;
    AppWindow* main = GetApp();
    if (ImGui::GetCurrentContext() == nullptr || main == nullptr || main->RenderTargetView == nullptr) return;
    Rendering = 1;

    // A frame that threw or returned early leaves the stacks unbalanced: start clean.
    ImGuiContext& g = *GImGui;
    if (g.StyleVarStack.Size > 0) ImGui::PopStyleVar(g.StyleVarStack.Size);
    if (g.ColorStack.Size > 0) ImGui::PopStyleColor(g.ColorStack.Size);
    if (g.FrameCount > 0 && g.WithinFrameScope) ImGui::EndFrame();

    ImGui_ImplDX11_NewFrame();
    // The back end has made the font texture by now (it does in its first frame and after a new
    // atlas is installed): the atlas's pixels on the processor, alpha and RGBA, tens of
    // megabytes for the full CJK atlas, are no longer needed. A later rebuild makes new ones.
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    if (fonts != nullptr && fonts->TexID != ImTextureID() &&
        (fonts->TexPixelsAlpha8 != nullptr || fonts->TexPixelsRGBA32 != nullptr))
        fonts->ClearTexData();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    HoldPopupClosingClick();
    DrainShellRequests();
    // Without the dock frame installed (InstallDockFrame) the frame is empty.
    if (GetDockHooks().drawMainFrame) GetDockHooks().drawMainFrame(*main, value);
    ImGui::Render();
    // After the frame's end, where the library closes a pop-up clicked outside.
    NotePopupClosingClick();
    if (GetDockHooks().afterRender) GetDockHooks().afterRender();

    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    main->DeviceContext->OMSetRenderTargets(1, &main->RenderTargetView, nullptr);
    main->DeviceContext->ClearRenderTargetView(main->RenderTargetView, transparent);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    if (GetDockHooks().renderPlatformWindows) GetDockHooks().renderPlatformWindows();
    main->SwapChain->Present(1, 0);
    Rendering = 0;
}

void AppWindow::CloseTopWindow()
{
    if (Hwnd == nullptr) return;
    // The browser profiles there are the folder owner's, in use while it runs.
    std::string temp = GetExeDirectory() + "temp";
    DWORD attributes = GetFileAttributesA(temp.c_str());
    if (IsFolderOwned() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        CleanDirectory(temp);
    for (TabPane& pane : GetPaneList()) {
        if (pane.Window != nullptr && pane.HostWindow == Hwnd) {
            pane.Open = false;
            ClosedPane = &pane;
        }
    }
    std::size_t open = CountOpenPanes();
    DestroyWindow(Hwnd);
    if (open == 0) {
        Quitting.store(1);
        PostQuitMessage(0);
    }
    Hwnd = nullptr;
}

void ExitWatchdog()
{
    Sleep(5000);
    TerminateProcess(GetCurrentProcess(), 0);
}

namespace {

// How long the end of the program waits for workers (jobs, lookups, channel starts) to run
// out before it returns into the process's exit; the watchdog ends the process later anyway.
constexpr std::uint32_t WorkerDrainMs = 1000;

DWORD WINAPI ExitWatchdogThread(LPVOID)
{
    RunGuarded("exit watchdog", [] { ExitWatchdog(); });
    return 0;
}

// A plain system thread, not a worker: the wait for the workers must not wait for it, and it
// needs no join, since it ends the process.
void StartExitWatchdog()
{
    HANDLE thread = CreateThread(nullptr, 0, ExitWatchdogThread, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

void ShutdownApplication()
{
    AppWindow* app = GetApp();
    // From here a new start from this folder waits for this run's end instead of giving way.
    if (app != nullptr) UnmarkFolderInstanceWindow(app->Hwnd);
    ShutdownSteps steps;
    steps.restoreSystemProxy = [] { GetChannelManager().UpdateSystemProxy(nullptr); };
    // Waits for a save asked for by another process; none starts after this one, so none
    // calls the engine after its release.
    steps.saveSettings = [] { GetSettingsSaveQueue().RunFinal(SaveSettings); };
    steps.closeMainWindow = [app] {
        if (app == nullptr) return;
        // Every pane closes with the program, those of torn-off windows too, or the engine would
        // stay loaded; their windows go first, as the ended loop no longer answers them.
        for (TabPane& pane : GetPaneList()) pane.Open = false;
        CloseDockViewportHosts();
        app->CloseTopWindow();
    };
    steps.noPaneOpen = [] { return CountOpenPanes() == 0; };
    steps.releaseEngine = [] {
        if (EngineBinding* engine = GetEngine()) engine->UnloadEngine();
    };
    steps.shutDownBackEnds = [] {
        if (ImGui::GetCurrentContext() == nullptr) return;
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplWin32_Shutdown();
    };
    steps.releaseDirect3D = [app] {
        if (app != nullptr) app->CleanupAppWindow();
    };
    steps.startWatchdog = [] { StartExitWatchdog(); };
    steps.observe = GetShutdownObserver();
    RunShutdownSequence(steps);
}

void EndSessionShutdown()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const auto& observe = GetShutdownObserver()) observe("session end");
        GetChannelManager().UpdateSystemProxy(nullptr);
        GetSettingsSaveQueue().RunFinal(SaveSettings);
    });
}

int RunApplication()
{
    // Another start from this folder would find every channel's port taken, move its channels
    // to other ports and, closed last, save them over the running program's settings: it gives
    // way to the running program instead, before the settings are read, and its end neither
    // saves nor touches the folder's "temp" or library copy. A "-child" start (the switch may
    // stand anywhere, the program's own path included) still runs beside the holder, as the
    // panes' second instance, but leaves the folder's settings file, its system proxy and its
    // "temp" to the holder.
    const bool child = HasChildSwitch(GetCommandLineA());
    if (!ClaimFolderInstance()) {
        if (!child) {
            BringFolderInstanceForward();
            return 0;
        }
        SetSettingsFilesOwned(false);
        SetFolderOwned(false);
    }
    WindowRect area = [] {
        RECT work = {0, 0, 0, 0};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        return ComputeMainWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                     work.right - work.left, work.bottom - work.top);
    }();
    RECT rect = {area.left, area.top, area.right, area.bottom};

    // Both live until the process ends: detached workers still read them while the exit
    // watchdog runs down.
    AppSettings* settings = new AppSettings();
    AppWindow* app = new AppWindow(settings, true);
    if (!app->InitAppWindow("Corvo", rect)) {
        // Nothing can be drawn without a device: tell the user and end before any channel,
        // loader or setting is started.
        GetNotifier().ShowMessageBox("Corvo", DeviceFailureMessage);
        app->CloseTopWindow();
        if (EngineBinding* engine = GetEngine()) engine->UnloadEngine();
        return 1;
    }
    if (child) {
        MarkChildInstanceWindow(app->Hwnd);
        ShowWindow(app->Hwnd, SW_MINIMIZE);
    }
    RunMainLoop(*app);
    ShutdownApplication();
    // Returning runs the destructors of the program's static objects; workers still running
    // could meet them half torn down. The objects they share are never destroyed, and the rest
    // is given a moment to finish.
    if (!WaitForWorkers(WorkerDrainMs)) OutputDebugStringA("Corvo: workers still running at exit\n");
    return 0;
}
