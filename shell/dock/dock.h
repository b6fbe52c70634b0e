#pragma once
// The dock layer: dock spaces split into nodes, panes shown as tabs of a node, floating roots
// that may live in native windows of their own, and dragging tabs between them. It is written
// on Dear ImGui's master branch (public API plus a few internal helpers) and calls no platform
// function; the native side reaches it through host ids and a DockHostProvider.
//
// One frame, on the interface thread:
//   ImGui::NewFrame(); Dock::NewFrame();
//   Begin(host window); Dock::DockSpace(id, ...); ... End();
//   for each pane: Dock::SetNextPaneDock(...); if (Dock::BeginPaneWindow(...)) {...} Dock::EndPaneWindow();
//   Dock::EndFrame(); ImGui::Render();
#include <cstdint>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/dock/tab_ui_state.h"

// A pane's stable identity: its index in the pane list, where panes are appended and never
// removed. -1 means none.
using DockPaneId = int;
// A native window that shows dock roots, opaque to this layer. 0 means none.
using DockHostId = std::uintptr_t;

// The native side: a floating root that leaves the main window needs a window of its own.
class DockHostProvider {
public:
    virtual ~DockHostProvider() = default;
    // A new native window over `rect` (interface coordinates); 0 refuses, and the tab stays put.
    virtual DockHostId CreateHost(const ImRect& rect) = 0;
    // The host shows nothing any more.
    virtual void DestroyHost(DockHostId host) = 0;
};

enum DockNodeFlags_ {
    DockNodeFlags_None = 0,
    DockNodeFlags_DockSpace = 1 << 0,  // the root of a dock space (laid out by DockSpace)
};
using DockNodeFlags = int;

struct DockNode {
    ImGuiID Id = 0;
    DockNode* Parent = nullptr;
    DockNode* Child[2] = {nullptr, nullptr};  // left/top first
    ImGuiAxis SplitAxis = ImGuiAxis_None;     // X: children side by side; None: a leaf
    float SplitRatio = 0.5f;                  // share of the first child
    ImVec2 Pos, Size;
    ImVec2 SizeRef;                  // size asked by the builder, taken by the next layout
    std::vector<DockPaneId> Tabs;    // every pane docked here, in tab order
    DockPaneId Selected = -1;
    bool HiddenTabBar = false;
    // Roots only.
    bool IsDockSpace = false;
    DockHostId Host = 0;
    ImGuiWindow* HostWindow = nullptr;  // window a dock space was submitted in
    int LastSubmitFrame = -10;          // dock spaces: last frame DockSpace ran for it

    bool IsLeaf() const { return Child[0] == nullptr; }
    bool IsRoot() const { return Parent == nullptr; }
    bool IsFloatingRoot() const { return Parent == nullptr && !IsDockSpace; }
    ImRect Rect() const { return ImRect(Pos, Pos + Size); }
};

enum class DockDropKind { None, Reorder, Move, TearOff, TearOffRefused };

// The last finished tab drag: what was dragged and where it landed.
struct DockDropResult {
    DockDropKind Kind = DockDropKind::None;
    DockPaneId Pane = -1;
    ImGuiID FromNode = 0;
    ImGuiID ToNode = 0;   // node holding the pane afterwards
    int FromSlot = -1;
    int ToSlot = -1;      // index among the node's tabs afterwards
    DockHostId Host = 0;  // host of the pane afterwards
    int Frame = -1;
};

// A tab drag under way.
struct DockTabDrag {
    DockPaneId Pane = -1;  // -1: none
    bool Active = false;   // past the drag threshold
    ImGuiID ItemId = 0;
    ImGuiID SourceNode = 0;
    int SourceSlot = -1;
    ImVec2 GrabOffset;     // pointer relative to the source window
    ImVec2 TabGrab;        // pointer relative to the pressed tab
    ImGuiID TargetNode = 0;  // strip under the pointer; 0: none (a release tears off)
    int TargetSlot = -1;     // slot under the pointer; -1: after the last tab
    // The only tab of a floating window drags the whole window: it follows the pointer.
    bool MovesWindow = false;
    ImVec2 StartPos;         // where that window stood when the drag began
};

// What one host shows this frame: the draw lists of its own roots, in display order, with the
// host's rectangle (interface coordinates) as the display rectangle.
struct DockHostDrawData {
    DockHostId Host = 0;
    ImRect Rect;
    ImDrawData DrawData;
};

// The strip of a node as laid out this frame.
struct DockStripLayout {
    ImRect Bar;                    // from the first tab's left edge to the node's right edge
    float TabWidth = 0.0f;
    std::vector<DockPaneId> Tabs;  // tabs shown, in order
    float WidthAllTabs() const { return TabWidth * static_cast<float>(Tabs.size()); }
    ImRect TabRect(int index) const;
};

struct DockContext;

namespace Dock {

constexpr float kTabBarHeight = 35.0f;   // the title bar the tabs sit in
constexpr float kIconSpace = 35.0f;      // room for the application icon left of the tabs
constexpr float kSeparatorSize = 1.0f;
constexpr float kMinNodeSize = 25.0f;

// Context. The layer keeps one per interface context; the current one is used by every call.
DockContext* CreateContext();
void DestroyContext(DockContext* context);
void SetCurrentContext(DockContext* context);
DockContext* GetCurrentContext();

// After ImGui::NewFrame: finishes or advances a tab drag and widens the interface viewport
// over every host (its work rectangle stays the main window's).
void NewFrame();
void EndFrame();   // before ImGui::Render: keeps floating roots above docked panes

// Hosts.
void SetMainHost(DockHostId host, const ImRect& rect);
DockHostId GetMainHost();
void SetHostProvider(DockHostProvider* provider);
// Native windows for floating windows may be switched off (while a modal pop-up is open):
// floating windows made meanwhile stay in the main window. On by default.
void SetExtraHostsEnabled(bool enabled);
bool AreExtraHostsEnabled();
ImRect GetHostRect(DockHostId host);
// Moves the floating root shown by a host of its own (its native window was moved or sized).
void SetHostRect(DockHostId host, const ImRect& rect);
// Roots shown by a host, in creation order.
std::vector<ImGuiID> GetHostRoots(DockHostId host);
// Hosts other than the main one that show a root, in the order of their first root.
std::vector<DockHostId> GetExtraHosts();
// The host's floating window is being dragged by its tab: its native window should let the
// pointer through to what lies under it.
bool IsHostDragged(DockHostId host);
// The host's native window was closed by the system: its visible pane is asked to close (when
// it has a close button); floating windows with other panes get a new host where they stand
// (the main window when that is refused). The host is released.
void RequestHostClose(DockHostId host);
// Host showing an interface window: that of its pane, or of the pane it was begun in; a
// window of no pane goes to the extra host holding its top-left corner, else the main host.
DockHostId GetWindowHost(const ImGuiWindow* window);
// After ImGui::Render: takes the draw lists of other hosts out of `drawData`, which keeps the
// main host's lists and gets the main host's rectangle, and returns one draw data per other
// host. The lists stay owned by the interface context.
std::vector<DockHostDrawData> SplitDrawDataByHost(ImDrawData* drawData);
// A list drawn over everything a host shows this frame. The library's foreground list belongs
// to the one interface viewport, which only the main window shows; what a pane draws over the
// other windows goes here, so it shows in the native window the pane is in. The main host's
// is the library's own.
ImDrawList* GetHostForegroundDrawList(DockHostId host);
// The foreground list of the host showing `window` (GetWindowHost).
ImDrawList* GetForegroundDrawList(const ImGuiWindow* window);

// The shared tab record; null uses one of the layer's own.
void SetTabUiState(TabUiState* state);
TabUiState& GetTabUiState();

// Nodes.
DockNode* FindNode(ImGuiID id);
ImGuiID GenerateNodeId();
DockNode* GetRootNode(DockNode* node);
// The node's panes in tab order, then those of its first and second child trees.
void CollectNodePanes(const DockNode* node, std::vector<DockPaneId>& out);

// Dock spaces: the root is made on first use; its tree is laid out over the rectangle.
// size <= 0 takes the rest of the current window's content region.
ImGuiID DockSpace(ImGuiID id, const ImVec2& size = ImVec2(0.0f, 0.0f));
void DockSpaceOverRect(ImGuiID id, const ImRect& rect, DockHostId host);

// Builder.
ImGuiID BuilderAddNode(ImGuiID id = 0, DockNodeFlags flags = 0);
void BuilderRemoveNode(ImGuiID id);           // its panes are undocked
void BuilderRemoveNodeDockedPanes(ImGuiID id);
// Splits a leaf; the node's panes go to the other side. Returns the id of the side at `dir`.
ImGuiID BuilderSplitNode(ImGuiID id, ImGuiDir dir, float ratioAtDir, ImGuiID* outAtDir, ImGuiID* outOpposite);
void BuilderDockPane(DockPaneId pane, ImGuiID nodeId);  // as the last tab
void BuilderSetNodePos(ImGuiID id, ImVec2 pos);
void BuilderSetNodeSize(ImGuiID id, ImVec2 size);
void BuilderFinish(ImGuiID rootId);

// Panes.
// Docks the next pane window into a node: ImGuiCond_Always every frame it is not there,
// ImGuiCond_Once only the first time it is asked. An unknown id becomes a floating root.
void SetNextPaneDock(ImGuiID nodeId, ImGuiCond cond = ImGuiCond_Always);
// Begins the pane's window on its node's rectangle, with the node's tab strip when the pane is
// the visible tab. Returns false when the contents are hidden; EndPaneWindow is due either way.
// A pane that is docked nowhere gets a floating root of its own.
bool BeginPaneWindow(DockPaneId pane, const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);
void EndPaneWindow();
void UndockPane(DockPaneId pane);
ImGuiID MakeFloatingRoot(DockPaneId pane, const ImRect& rect, DockHostId host = 0);
DockNode* GetPaneNode(DockPaneId pane);
ImGuiWindow* GetPaneWindow(DockPaneId pane);
ImGuiID GetPaneTabId(DockPaneId pane);
DockPaneId FindPaneByWindow(const ImGuiWindow* window);
DockHostId GetPaneHost(DockPaneId pane);

// Strip queries.
DockStripLayout LayoutStrip(const DockNode* node);
int GetTabCount(const DockNode* node);
int GetTabIndex(DockPaneId pane);
ImRect GetTabRect(DockPaneId pane);
float GetWidthAllTabs(const DockNode* node);
ImRect GetTabBarRect(const DockNode* node);
DockPaneId GetSelectedPane(const DockNode* node);
void SelectPane(DockPaneId pane);  // now: the pane is the visible tab from its next Begin
bool IsTabBarHidden(const DockNode* node);
void SetTabBarHidden(DockNode* node, bool hidden);

// Tab drag.
const DockTabDrag& GetTabDrag();
bool IsTabDragActive();
const DockDropResult& GetLastDrop();

// Predicates.
bool HasSplitParent(const DockNode* node);
bool IsFloating(const DockNode* node);  // part of a floating root's tree
bool IsAtHostOrigin(DockPaneId pane);
bool IsAtHostTopRight(DockPaneId pane);
bool IsNodeAtHostTopRight(const DockNode* node);
bool IsPaneInsideHost(DockPaneId pane);  // inside its host without filling it
bool IsPaneInSplit(DockPaneId pane);     // its node has a parent or a child
// Top-most visible pane whose window holds the point; host 0 takes any host.
DockPaneId PaneAtPoint(ImVec2 point, DockHostId host = 0);

}  // namespace Dock
