#pragma once
// The tab panes of the main window and the requests that open them. The dock layer owns how
// panes are laid out and opened; the shell core needs the records to close windows, aim
// notifications and draw progress per channel.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "imgui.h"

struct HWND__;
struct ImGuiWindow;
class TabView;
class EmbeddedBrowser;
class BrowserEventSink;

// One grid layout in force: a dock space split into rows by columns.
struct DockGridSpec {
    ImGuiID DockSpaceId = 0;
    std::int32_t Rows = 1;
    std::int32_t Columns = 1;
    std::string Name;  // WindowName of the pane that owns the grid
};

struct TabPane {
    TabPane();
    ~TabPane();
    TabPane(TabPane&&) noexcept;
    TabPane& operator=(TabPane&&) noexcept;

    std::string Title;
    std::string Page;
    std::string WindowName;
    std::string ExtraText;
    bool CloseRequested = false;
    bool Open = true;
    bool DragDetached = false;
    bool InsideViewport = false;
    bool BrowserShown = false;
    bool Floating = false;
    bool CloseMark = false;
    ImVec2 WindowPos, WindowSize;
    ImVec2 ViewportPos, ViewportSize;
    ImVec2 PendingPos{-88888.0f, 0.0f}, PendingSize;
    // Where a floating window inside the main window stood before it was maximised to fill it.
    ImVec2 RestoreWindowPos, RestoreWindowSize;
    bool Hovered = false;
    std::int32_t StepCounter = 0;
    ImVec2 GrabOffset;
    std::int32_t PlacementRequest = 1;
    HWND__* HostWindow = nullptr;
    ImGuiWindow* Window = nullptr;
    bool DockPending = false;
    bool Enlarged = false;
    bool TitleBarHidden = false;
    std::int32_t ActivationBlock = 0;
    ImVec4 PendingRect;
    ImGuiID DockId = static_cast<ImGuiID>(-1);
    DockGridSpec Grid;
    std::int32_t TabSlot = 0;
    std::unique_ptr<TabView> View;
    EmbeddedBrowser* Browser = nullptr;
    std::int32_t Kind = 2;
    std::int32_t ChannelId = 0;
    std::string Trailer;
    std::int32_t Ordinal = 0;
    // The close was finished: the view, browser and channel are released. The record stays in
    // the list so that list indexes keep naming the same pane.
    bool Released = false;
    // Opened to fill a cell of a grid layout; the next layout switch closes it.
    bool GridCreated = false;
    // How high the strip is that the pane's view keeps along its window's bottom edge (the
    // channel's status bar), measured up from that edge; 0 for none. The corner notification
    // stands above it.
    float BottomStrip = 0.0f;
    // The second instance's channel picked for this pane (its display name, else its name).
    std::string AssignedChannelName;
};

// A request to open or focus a tab.
struct TabOpenRequest {
    bool Deferred = false;
    bool Floating = false;
    bool FromGrid = false;
    HWND__* HostWindowHandle = nullptr;
    std::string Title;
    std::string Page;
    std::string Address;
    std::string SourcePaneName;
    ImGuiWindow* TargetWindow = nullptr;
    BrowserEventSink* EventSink = nullptr;
    std::int32_t Kind = 0;
    std::int32_t PlacementRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// Every pane in creation order. Panes are appended and never removed or moved: a pane's index
// is its identity (the dock layer knows panes by it) and a pointer to a pane stays valid for the
// life of the program. Closing a pane releases what it holds and keeps the record. Only the UI
// thread changes the list.
class PaneList {
public:
    TabPane& Add() { panes_.emplace_back(); return panes_.back(); }
    TabPane& Add(TabPane&& pane) { panes_.push_back(std::move(pane)); return panes_.back(); }
    std::size_t size() const { return panes_.size(); }
    bool empty() const { return panes_.empty(); }
    TabPane& operator[](std::size_t index) { return panes_[index]; }
    TabPane& back() { return panes_.back(); }
    // The pane's index; -1 for a pane of no list.
    int IndexOf(const TabPane* pane) const;
    std::deque<TabPane>::iterator begin() { return panes_.begin(); }
    std::deque<TabPane>::iterator end() { return panes_.end(); }
    void Clear() { panes_.clear(); }  // tests only

private:
    std::deque<TabPane> panes_;
};

PaneList& GetPaneList();
// The first pane with this WindowName; null when none.
TabPane* FindPaneByName(const std::string& name);
// The first pane shown in this native window; null when none.
TabPane* FindPaneByHostWindow(HWND__* window);
// The first pane whose browser has this window; null when none.
TabPane* FindPaneByBrowserWindow(HWND__* window);
// The first pane of this channel; null when none.
TabPane* FindPaneByChannel(std::int32_t channelId);
// The number of panes still open.
std::size_t CountOpenPanes();
// The pane at this index; null outside the list.
TabPane* TabPaneAt(int index);
