#pragma once
// The window object: the main window and every extra native window that hosts interface
// windows. The main one (GetApp) carries the program's shared interface state: Direct3D,
// borderless and shadow switches, the corner notification, the tab-open queue, the grid
// layouts and the named progress records.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>
#include <d3d11.h>

#include "imgui.h"
#include "common/icon_texture_cache.h"
#include "imgui_internal.h"
#include "shell/embedded_browser.h"
#include "shell/hover_tooltip.h"
#include "shell/dock/tab_ui_state.h"
#include "shell/progress_tracker.h"
#include "shell/tab_pane.h"

// A press on the free part of a maximised window's title strip, followed until the button goes
// up: past the drag threshold the window is restored under the pointer and then follows it.
struct TitleStripDrag {
    HWND window = nullptr;  // the window pressed on; null while no drag is armed
    int pane = -1;          // the pane whose strip it was (its GrabOffset says where it holds)
    ImVec2 press;           // where, interface coordinates
    bool restored = false;  // the window is back at its saved size and follows the pointer
    bool held = false;      // the window has seen the press and not yet the release
};

struct AppSettings;
struct Channel;
struct ImFontAtlas;
struct ImFontConfig;
struct ImGuiWindow;

// The first interface of every window object, with the notification, tooltip and small
// widget operations that any window can draw.
class AppWindowBase {
public:
    AppWindowBase() = default;
    virtual ~AppWindowBase() = default;
    AppWindowBase(const AppWindowBase&) = delete;
    AppWindowBase& operator=(const AppWindowBase&) = delete;

    virtual void RenderFrame(float value) = 0;
    virtual bool NavigationStateA() { return false; }
    virtual bool NavigationStateB() { return false; }
    virtual bool NavigationStateC() { return false; }
    virtual ImTextureID GetIconTexture(const std::string& identifier) { return ImTextureID(); }
    virtual void SetPaneGridLayout(TabPane* pane, int rows, int columns) {}
    void SetName(const char* text);
    const char* GetName() const { return name_; }

    // Corner notification.
    void ShowToast(const char* text, TabPane* pane);
    void HideToast();
    void DrawToast(TabPane* pane);
    void DrawToastRows(TabPane* pane, const char* text, std::int32_t key);
    void SetDefaultToastPane(TabPane* pane);

    // Tooltips.
    void ShowDelayedTooltip(const char* text, bool slow, ImGuiID itemId, ImRect* rect);
    void ItemTooltip(const char* text, const ImVec2* offset, const ImVec2* size);
    void ShowHoverTooltipText(const char* text, const RECT& rect, std::int32_t owner);
    void ShowHoverTooltipById(std::int32_t textNumber, const RECT& rect, std::int32_t owner);

    // Small widgets and geometry.
    void PaneSplitter(const char* id, const ImRect& bar, std::int32_t axis, std::int32_t& size);
    bool NumericInput(const char* label, std::int32_t& value, std::int32_t step, std::int32_t stepFast,
                      std::int32_t flags);
    ImVec2 GetMouseScreenPos() const;
    ImVec2 GetWorkAreaSize() const;
    bool IsPaneInSplitLayout(const TabPane* pane) const;
    std::int32_t GetPaneInsetX() const { return PaneInsetX; }
    virtual bool IsQuitting() const { return false; }

    // Glyph buttons and arrow marks (glyph_buttons.cpp); positions are interface coordinates.
    bool DrawGlyphButton(HWND hostWindow, ImGuiID id, const ImVec2& pos, std::int32_t kind, const char* tooltip,
                         bool bright);
    void DrawVerticalArrow(TabPane* pane, const ImVec2& offset, ImU32 colour, bool down);
    void DrawDoubleArrow(const ImVec2& pos, ImU32 colour);
    // The system pointer, in interface coordinates, lies in the rectangle (max edges excluded).
    bool IsMouseOverRect(const ImRect& rect) const;

    // Image and label buttons (image_buttons.cpp). Ignored arguments keep the callers' order.
    bool ToolbarIconButton(ImGuiID id, const ImVec2& pos, const char* iconName, const ImVec2& iconSize, bool onClick,
                           const char* label, ImTextureID texture);
    bool IconLabelButton(const void* room, const char* label, const ImVec2& boxSize, const ImVec2& ignored,
                         bool checked, std::int32_t minWidth, std::int32_t minHeight, bool corner,
                         const ImVec2& ignoredOffset);
    bool IconLabelToggle(ImTextureID texture, const char* label, const ImVec2& boxSize, const ImVec2& uvMin,
                         bool ignored, std::int32_t minWidth, std::int32_t minHeight, bool filled,
                         const ImVec2& ignoredOffset);
    bool IconListItem(ImGuiID id, ImTextureID texture, std::int32_t ignored, const ImVec2& iconSize, ImU32 tint);
    bool SettingsPageItem(ImTextureID texture, const char* label, const ImVec2& iconSize, const ImVec2& uvMin,
                          bool selected, std::int32_t minWidth, std::int32_t minHeight, bool showCard,
                          const ImVec2& offset);
    bool ButtonCard(const ImVec2& ignoredPos, const ImVec2& size, const char* label, std::int32_t ignored);
    // A size with no positive side becomes 50 by 25, written back.
    bool RoundedButton(std::int32_t& counter, float& x, std::int32_t ignored, ImVec2& size, std::int32_t ignored2,
                       const char* label, std::int32_t ignored3);
    void CardBackground(const ImVec2& min, const ImVec2& max);
    void DrawIconImage(const ImVec2& pos, const char* name, const ImVec2& size, ImTextureID texture, float alpha);

    HWND Hwnd = nullptr;
    std::uint32_t DelayedTooltipStart = 0;
    ImGuiID DelayedTooltipOwner = static_cast<ImGuiID>(-1);
    // The key of the last native hover-tooltip request; -1 before the first.
    std::int32_t LastTooltipKey = -1;
    std::uint32_t LastGlyphClickTick = 0;
    // The last frame in which a counted glyph press was seen still held; -1 none.
    std::int32_t GlyphHeldPressFrame = -1;
    // The system pointer (interface coordinates) and left button as the glyph buttons of one
    // frame read them: once a frame, as each read is a server call under Wine.
    std::int32_t GlyphInputFrame = -1;
    ImVec2 GlyphInputPointer;
    bool GlyphInputLeftDown = false;
    TabPane* DefaultToastPane = nullptr;
    TabPane* ToastPane = nullptr;
    std::int32_t ToastTimer = 600;
    char ToastText[520] = {};
    // Texts posted while no pane could show them (before the main frame has drawn one) that a
    // later text took ToastText from: each is shown in turn after it.
    std::deque<std::string> WaitingToasts;
    // guards DefaultToastPane, ToastPane, ToastTimer, ToastText, WaitingToasts
    mutable std::mutex ToastMutex;
    NullBrowser Browser;
    HoverTooltip Tooltip;
    std::int32_t PaneInsetX = 1;

private:
    // Ends the text in ToastText and takes the next waiting one; ToastMutex held.
    void EndToastLocked();

    char name_[260] = {};
};

// The second interface: what an embedded browser reports to the window, and the pane tool bar
// commands that the floating tool bar and the window procedure carry out. The order of the
// operations is the interface's (the destructor comes last); the pane operations are the
// browser-pane framework's (GetPaneServices), the rest are kept here.
class BrowserEventSink {
public:
    virtual void OnTitleText(const std::string& text) {}
    virtual void OnAddressText(const std::string& text) {}
    virtual void OnNavigationFlags(std::uint8_t first, std::uint8_t second, std::uint8_t third) {}
    virtual void OnNewWindowRequest(const std::string& sourceName, const std::string& textB, const std::string& textC,
                                    const std::int32_t rect[4], std::uint8_t flag) {}
    virtual void OnBrowserCreated(const std::string& name, const std::string& textB, EmbeddedBrowser* browser) {}
    virtual void OnBrowserClosed(const std::string& name) {}
    virtual RECT OnWindowPlacementRequest(const std::string& name) { return RECT{0, 0, 0, 0}; }
    // Always false: the window procedure goes on with its own handling of the message.
    virtual bool OnPaneCommand(TabPane* pane, int commandId) { return false; }
    virtual std::intptr_t EchoThirdArgument(std::intptr_t first, std::intptr_t second, std::intptr_t third) { return third; }
    virtual void BringWindowToFront(HWND window) {}
    virtual void OnToggleEnlarge(HWND browserWindow) {}
    virtual void OnIgnoredEvent(std::intptr_t value) {}
    virtual std::intptr_t EchoSecondArgument(std::intptr_t first, std::intptr_t second) { return second; }
    virtual ~BrowserEventSink() = default;
};

class AppWindow : public AppWindowBase, public BrowserEventSink {
public:
    // The main window passes the settings record and `mainWindow`: only its construction makes
    // the record the one GetSettings returns and sets the stored grid to 2 by 2, before the
    // settings file is read. Other window objects (viewports, channel tabs) touch neither.
    explicit AppWindow(AppSettings* settings = nullptr, bool mainWindow = false);
    ~AppWindow() override;

    // First interface.
    void RenderFrame(float value) override;
    bool NavigationStateA() override { return NavigationState[0] != 0; }
    bool NavigationStateB() override { return NavigationState[1] != 0; }
    bool NavigationStateC() override { return NavigationState[2] != 0; }
    ImTextureID GetIconTexture(const std::string& identifier) override;
    bool IsQuitting() const override { return Quitting.load() != 0; }

    // Second interface.
    void OnTitleText(const std::string& text) override { ReportedTextA = text; }
    void OnAddressText(const std::string& text) override { ReportedTextB = text; }
    void OnNavigationFlags(std::uint8_t first, std::uint8_t second, std::uint8_t third) override;
    void OnNewWindowRequest(const std::string& sourceName, const std::string& textB, const std::string& textC,
                            const std::int32_t rect[4], std::uint8_t flag) override;
    void OnBrowserCreated(const std::string& name, const std::string& textB, EmbeddedBrowser* browser) override;
    void OnBrowserClosed(const std::string& name) override;
    RECT OnWindowPlacementRequest(const std::string& name) override;
    bool OnPaneCommand(TabPane* pane, int commandId) override;
    void BringWindowToFront(HWND window) override { SetForegroundWindow(window); }
    void OnToggleEnlarge(HWND browserWindow) override;
    // Asks the browser-pane framework for a grid of the pane's window (1 by 1: back to tabs).
    void SetPaneGridLayout(TabPane* pane, int rows, int columns) override;

    // Start-up, frames and closing (app_main.cpp).
    bool InitAppWindow(const char* title, const RECT& rect);
    void CloseTopWindow();
    void RequestQuit() { Quitting.store(1); }

    // Direct3D (d3d_device.cpp).
    bool CreateDeviceD3D(HWND window);
    void CreateRenderTarget();
    void CleanupRenderTarget();
    void CleanupDeviceD3D();
    void CleanupAppWindow() { CleanupDeviceD3D(); }

    // Fonts (fonts.cpp).
    void ChooseFontFile(ImFontConfig& config, char* path);
    ImFontAtlas* LoadFonts(float size, ImFontAtlas* atlas, int mode);
    // The same for a font file and size given by the caller (the font worker's request), so a
    // build never reads settings fields the interface thread is changing.
    void ChooseFontFileFor(const std::string& fontFile, std::int32_t fontSize, ImFontConfig& config, char* path);
    ImFontAtlas* LoadFontsFor(const std::string& fontFile, float size, ImFontAtlas* atlas, int mode);

    // Native window (native_window.cpp).
    void CreateNativeWindow(const RECT& rect, const char* title);
    void SetAppWindowBorderless(HWND window, bool on);
    void SetShadow(HWND window, bool on);
    void EnableBlurBehind();
    void SetHostWindowShadow(HWND window, bool restore);
    void SetWindowAlpha(HWND window, float alpha);
    void ToggleMinimize(HWND window);
    void SetActiveHostWindow(bool active);
    void OnWindowDestroyed(HWND window);
    void OnHostWindowRectChanged(HWND window, const RECT& rect);
    // Hides the window to the notification area; false (the window stays) when the icon could
    // not be added.
    bool HideToTrayNow(HWND window);
    void RestoreFromTray(HWND window);
    bool IsHideToTray() const { return HideToTray != 0; }
    void ClearHideToTray() { HideToTray = 0; }
    void SetHideToTray() { HideToTray = 1; }

    // Progress records; callers use the main window's (GetApp).
    void StartProgress(int itemCount, const std::string& name, const std::string& message, int ownershipMark,
                       int channelId, int timeoutMs, ProgressFeed feed = ProgressFeed::Worker)
    {
        Progress.StartProgress(itemCount, name, message, ownershipMark, channelId, timeoutMs, feed);
    }
    void UpdateProgressItem(int percent, const std::string& name, int item, int timeoutMs,
                            ProgressReport from = ProgressReport::Worker)
    {
        Progress.UpdateProgressItem(percent, name, item, timeoutMs, from);
    }
    void SetProgressValue(int value, const std::string& name, const std::string& message, int timeoutMs,
                          bool onlyIfLarger, ProgressReport from = ProgressReport::Worker)
    {
        Progress.SetProgressValue(value, name, message, timeoutMs, onlyIfLarger, from);
    }
    bool IsProgressRunning() const { return Progress.IsProgressRunning(); }
    void FinishAllProgress() { Progress.FinishAllProgress(); }
    void DrawProgress(ImVec2 areaMin, ImVec2 areaMax, const TabPane& pane)
    {
        Progress.DrawProgress(areaMin, areaMax, pane);
    }

    // Panes.
    void RenamePaneByChannel(std::int32_t channelId, const std::string& title);
    void SetCurrentPaneName(const std::string& name);
    std::string GetCurrentPaneName() const;

    // Menus (edit_menus.cpp, table_menu.cpp). The context and flags arguments are ignored.
    std::int32_t ShowEditMenu(const char* context, std::int32_t flags, const char* const* items,
                              const std::int32_t* codes, std::int32_t count);
    std::int32_t ShowItemMenu(ImGuiID popupId, std::int32_t flags, const char* const* items,
                              const std::int32_t* codes, std::int32_t count);
    void SendEditCommand(const char* context, std::int32_t code);
    // 0 without drawing when no table is given; the counter is not used.
    std::int32_t ShowProxyTableMenu(std::int32_t& counter, Channel* channel, std::int32_t listState,
                                    ImGuiTable* table, bool rowSelected);

    // The main windows of the program's "-child" instances (marked by them), never this
    // process's; empty when none runs.
    std::vector<HWND> GetChildProcessWindows() const;
    void BroadcastToChildWindows(UINT message) const {}

    // Dialogs, forwarded with this window as the application (modal_frame.cpp, about_box.cpp,
    // confirm_dialog.cpp). ShowModal: `pane` is the caller's context, (width, height) the size
    // applied once, `list` the node record, (x, y) the position (both negative: centred on the
    // calling window), `index` the caller's number. ShowConfirmDialog: -1 without a window.
    std::int32_t ShowModal(const char* name, const char* title, std::int32_t& counter, TabPane* pane, float width,
                           float height, void* list, float x, float y, std::int32_t index, std::int32_t channelId);
    std::int32_t ShowAboutBox(const char* name, const char* title, std::int32_t& counter, ImVec2 size, ImVec2 position);
    std::int32_t ShowConfirmDialog(const char* name, const char* question, std::int32_t& counter, ImGuiWindow* window);

    ID3D11Device* Device = nullptr;
    ID3D11DeviceContext* DeviceContext = nullptr;
    IDXGISwapChain* SwapChain = nullptr;
    ID3D11RenderTargetView* RenderTargetView = nullptr;
    std::int32_t Borderless = 1;
    std::int32_t Resizable = 1;
    std::int32_t Draggable = 1;
    std::int32_t Shadow = 1;
    // Icon textures by name, loaded from the image pack or a file on first use (GetIconTexture).
    IconTextureCache IconTextures;
    float TitleButtonSize = 15.0f;
    std::int32_t TitleBarInset = 7;
    ImGuiWindow* DragWindow = nullptr;
    ImVec2 WorkAreaSize;
    std::int32_t ViewCounter = 0;
    std::int32_t TabCounter = 0;
    TabPane* ResizingPane = nullptr;
    TabPane* ClosedPane = nullptr;
    TabPane* PaneToActivate = nullptr;
    std::atomic<std::uint8_t> Quitting{0};
    std::uint8_t ShadowDropped = 0;
    std::uint8_t HideToTray = 0;
    std::uint8_t TabDragActive = 0;
    std::uint8_t Rendering = 0;
    std::uint8_t NavigationState[3] = {0, 0, 0};
    TabUiState* TabUi = nullptr;
    std::string ReportedTextA, ReportedTextB, ReportedTextC;
    std::string DefaultStartPage = "about:blank";
    std::uint32_t LastClickTick = 0;
    std::uint8_t TabStripDrag = 0;
    HWND ActiveHostWindow = nullptr;
    HWND DragHostWindow = nullptr;
    ImGuiWindow* DropHiddenWindow = nullptr;
    std::mutex TabRequestMutex;  // guards TabRequestQueue
    std::deque<TabOpenRequest> TabRequestQueue;
    std::vector<DockGridSpec> DockGridSpecs;
    ImGuiID PendingDockRebuild = 0;
    ProgressTracker Progress;
    // The tray icon is in the notification area.
    bool TrayIconShown = false;
    // This native window's rectangle (screen) before it was maximised to the work area.
    RECT RestoreRect = {0, 0, 0, 0};
    // A press on the free part of a maximised window's title strip, while the button is held.
    TitleStripDrag StripDrag;
    // Tick of the last enlarge request a browser made that was carried out.
    std::uint32_t LastEnlargeTick = 0;

private:
    mutable std::mutex CurrentPaneMutex;  // guards CurrentPaneName
    std::string CurrentPaneName;
};

// The browser panes' native pop-ups, opened for a pane (through the pane services).
void OpenChannelPicker(TabPane* pane);
void OpenLayoutPopup(TabPane* pane);
// The layout picker's window; null while it is closed.
HWND GetLayoutPopupWindow();

// The main window; null before the first window object gets a native window.
AppWindow* GetApp();
// Makes `window` the main window when there is none yet (a later window never replaces it).
void SetAppIfNone(AppWindow* window);
// Tests only: forgets the main window.
void ResetAppForTests();

// The number of grid layouts in force in the window.
int DockGridSpecCount(const AppWindow& window);

// printf-style into a caller's buffer of 1024 bytes; -1 and an empty text when the result
// would not fit in 1023 characters.
int FormatBuffer(char* buffer, const char* format, ...);
