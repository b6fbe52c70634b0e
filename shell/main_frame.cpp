#include "shell/main_frame.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "engine/job_hooks.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/dock_viewports.h"
#include "shell/pane_placement.h"
#include "shell/pane_services.h"
#include "shell/tab_open.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "shell/title_bar.h"
#include "shell/update_download.h"
#include "shell/update_question.h"
#include "settings/app_settings.h"

std::int32_t ViewGraceFrames = 0;

namespace {

constexpr float DragThresholdFactor = 1.7f;
constexpr float TitleClipHeight = 70.0f;
constexpr std::int32_t GraceFramesAfterActivation = 40;
constexpr float NoPendingPos = -88888.0f;

// The channel of the active pane as the last frame found it, for worker threads, which may not
// walk the pane list while the interface thread changes it.
std::atomic<std::int32_t> activePaneChannel{-1};

// Whether a pop-up was open when the last frame ended. With keyboard navigation on, the
// interface library closes a menu on Escape before the next frame is drawn, so the frame alone
// cannot tell that the key was the menu's.
bool popupOpenLastFrame = false;

// Escape goes to a text field (which drops its edit) or a pop-up (which closes) while one is
// there; only otherwise may it stop the tests. Judged before anything of the frame draws: a
// text field or pop-up that gives the key up this frame still counts.
void HandleEscape(AppWindow& app)
{
    if (!ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return;
    const bool textInput = ImGui::GetIO().WantTextInput;
    const bool popupOpen =
        popupOpenLastFrame || ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // The update has a stop of its own: a batch started after this key clears the tests' stop.
    if (!textInput && !popupOpen) RequestUpdateStop();
    PaneServices& services = GetPaneServices();
    if (services.escapePressed) services.escapePressed(app, textInput, popupOpen);
    else if (!textInput && !popupOpen) GetJobQueue().RequestJobAbort();  // the queue the batches poll
}

// Icons of tabs by tab id; the program has none of its own yet.
const TabIconMap& TabIcons()
{
    static const TabIconMap icons;
    return icons;
}

bool SameSize(ImVec2 a, ImVec2 b)
{
    return a.x == b.x && a.y == b.y;
}

struct FrameState {
    bool mouseDragging = false;
    ImGuiID mainDockSpace = 0;
    ImGuiID sourceNode = 0;  // node of the pane a request came from, for the pane it opened
};

// Step 10: at most one tab per frame; the first frame opens the default request.
void OpenRequestedTab(AppWindow& app, FrameState& frame)
{
    PaneList& panes = GetPaneList();
    bool queued;
    {
        std::lock_guard<std::mutex> lock(app.TabRequestMutex);
        queued = !app.TabRequestQueue.empty();
    }
    if (!queued && !panes.empty()) return;
    TabOpenRequest request = PopTabOpenRequest(app);
    if (request.EventSink != nullptr) {
        DiscardTabRequest(std::move(request));
        return;
    }
    TabPane* source = FindPaneByName(request.SourcePaneName);
    ImGuiWindow* sourceWindow = source != nullptr ? source->Window : nullptr;
    const DockGridSpec grid = source != nullptr ? source->Grid : DockGridSpec();
    const bool sourceFloating = source != nullptr && source->Floating;
    DockNode* sourceNode = PaneNode(source);
    const std::size_t before = panes.size();
    OpenTab(app, std::move(request));
    // Only a pane this request added takes the source's layout.
    if (panes.size() == before) return;
    TabPane& last = panes.back();
    last.Grid = grid;
    if (last.Floating) {
        last.PendingPos += ImVec2(15.0f, 15.0f);
        last.DockId = Dock::GenerateNodeId();
        last.DockPending = true;
    } else {
        last.Floating = sourceFloating;
    }
    if (sourceWindow != nullptr && sourceNode != nullptr) frame.sourceNode = sourceNode->Id;
}

// Step 11: a native pane window is sized first and moved two frames later.
void AdvanceResize(AppWindow& app)
{
    TabPane* pane = app.ResizingPane;
    if (pane == nullptr || pane->StepCounter < 1) return;
    if (++pane->StepCounter < 3) return;
    const ImVec4 r = pane->PendingRect;
    if (pane->HostWindow != nullptr)
        SetWindowPos(pane->HostWindow, nullptr, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.z - r.x),
                     static_cast<int>(r.w - r.y), SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsOneSideOfSplit(PaneNode(pane)) && !IsOnMainViewport(app, pane))
        SetPaneRect(pane, ImVec2(r.x, r.y), ImVec2(r.z - r.x, r.w - r.y), false);
    pane->StepCounter = 0;
    pane->PendingRect.z = pane->PendingRect.x;
    app.ResizingPane = nullptr;
}

void ApplyPlacement(AppWindow& app, TabPane& pane, const FrameState& frame)
{
    DockNode* node = PaneNode(&pane);
    if (pane.Window == nullptr || node == nullptr) return;
    // A maximise or restore asked by the title bar or a double click (3 toggles, 9 restores),
    // carried out once the button is up and the input that came with it is in: a drag in
    // progress never changes the window under it, and a double click that reached the window at
    // once (a loaded machine) never has its last press and release land on the new layout.
    const bool inputIn = !ImGui::IsMouseDown(ImGuiMouseButton_Left) && ImGui::GetCurrentContext()->InputEventsQueue.empty();
    if (!app.TabStripDrag && !frame.mouseDragging && inputIn && pane.PlacementRequest != 1) {
        if (pane.PlacementRequest == 3 || pane.PlacementRequest == 9) SyncPaneWindow(&pane, pane.PlacementRequest == 9);
        SetPanePlacementRequest(pane.Window, 1, false);
        pane.PlacementRequest = 1;
        pane.Hovered = false;
    }
    const float pendingWidth = pane.PendingRect.z - pane.PendingRect.x;
    if (app.ResizingPane == nullptr && pendingWidth > 0.0f && pendingWidth != pane.Window->Size.x) {
        app.ResizingPane = &pane;
        if (pane.HostWindow != nullptr)
            SetWindowPos(pane.HostWindow, nullptr, 0, 0, static_cast<int>(pendingWidth),
                         static_cast<int>(pane.PendingRect.w - pane.PendingRect.y),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        pane.StepCounter = 1;
        if (!IsOnMainViewport(app, &pane)) Sleep(200);
    }
}

// Step 12.3: where the pane's window docks this frame.
void RequestDocking(AppWindow& app, TabPane& pane, bool lastPane, FrameState& frame)
{
    DockNode* node = PaneNode(&pane);
    if (pane.DockPending) {
        // A node merged away by a close leaves its id behind; a docked pane stays where it is
        // rather than being torn off into a floating window of that id.
        if (pane.Floating || Dock::FindNode(pane.DockId) != nullptr) {
            Dock::SetNextPaneDock(pane.DockId, ImGuiCond_Always);
            return;
        }
        pane.DockPending = false;
        if (node != nullptr) {
            pane.DockId = node->Id;
            return;
        }
    } else if (frame.sourceNode != 0 && lastPane) {
        Dock::SetNextPaneDock(frame.sourceNode, ImGuiCond_Once);
        pane.DockId = frame.sourceNode;
        pane.DockPending = true;
        frame.sourceNode = 0;
        return;
    }
    if (pane.Window != nullptr && node != nullptr) return;
    const ImGuiID space = !app.DockGridSpecs.empty() && pane.Grid.DockSpaceId != 0 ? pane.Grid.DockSpaceId : frame.mainDockSpace;
    Dock::SetNextPaneDock(space, ImGuiCond_Once);
}

bool IsEnlargedCopy(const TabPane& pane)
{
    return pane.Enlarged && pane.Kind == 2 && pane.Open && !pane.Released;
}

// The pane whose view this pane's window shows: its own, its source's for the copy of an
// enlarged pane, none for a pane such a copy covers.
TabPane* ViewShownIn(TabPane& pane)
{
    if (IsEnlargedCopy(pane)) {
        TabPane* source = TabPaneAt(pane.TabSlot);
        return source != nullptr && source != &pane ? source : &pane;
    }
    const int index = PaneIndex(&pane);
    for (TabPane& other : GetPaneList())
        if (IsEnlargedCopy(other) && other.TabSlot == index && &other != &pane) return nullptr;
    return &pane;
}

void DrawPaneContents(AppWindow& app, TabPane& pane, const FrameState& frame)
{
    ImGuiWindow* window = pane.Window;
    DockNode* node = PaneNode(&pane);
    const bool selected = IsPaneSelectedTab(&pane);
    ImGuiCol background = ImGuiCol_TabUnfocusedActive;
    if (selected)
        background = Dock::GetTabUiState().HoveredTabWindow == window ? ImGuiCol_TabHovered : ImGuiCol_TabActive;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(background));
    ImGui::PushClipRect(window->Pos, window->Pos + ImVec2(window->Size.x, TitleClipHeight), false);
    DrawTitleBar(app, &pane, window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                 window->Pos.y + TitleClipHeight, TitleBarHeight);
    ImGui::PopClipRect();
    if (pane.Kind == 1 && !pane.TitleBarHidden) DrawPaneNavigationBar(&pane, true);
    ImGui::PopStyleColor();

    ++app.ViewCounter;
    const bool current = app.GetCurrentPaneName() == pane.WindowName;
    // The copy of an enlarged pane shows that pane's view, which is not drawn under it as well.
    TabPane* shown = ViewShownIn(pane);
    if (shown != nullptr && GetSettings().startupDataLoaded.load() != 0 && !app.IsQuitting() &&
        (current || ViewGraceFrames > 0 || selected) && (shown->View != nullptr || shown->Kind == 4))
        ProxyTableView(shown->View.get(), app, app.ViewCounter, shown, app.IsPaneInSplitLayout(shown), frame.mainDockSpace);
    if (!frame.mouseDragging && !app.IsQuitting()) {
        if (!app.DockGridSpecs.empty()) {
            if (!Dock::IsFloating(node) && node->Parent != nullptr) UpdatePaneToolbarHover(app, &pane);
        } else {
            HidePaneToolbar();
        }
    }
    app.DrawToast(&pane);
    if (ImGui::GetTopMostPopupModal() == nullptr) app.DrawProgress(window->Pos, window->Pos + window->Size, pane);
}

void DrawPane(AppWindow& app, int index, FrameState& frame)
{
    PaneList& panes = GetPaneList();
    TabPane& pane = panes[static_cast<std::size_t>(index)];
    ApplyPlacement(app, pane, frame);
    RequestDocking(app, pane, static_cast<std::size_t>(index) + 1 == panes.size(), frame);

    if (pane.PendingPos.x > NoPendingPos && pane.Open) {
        if (pane.PendingPos.x >= 0.0f && pane.PendingPos.y >= 0.0f && pane.PendingSize.x > 0.0f && pane.PendingSize.y > 0.0f) {
            ImGui::SetNextWindowPos(pane.PendingPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(pane.PendingSize);
            pane.PendingPos.x = NoPendingPos;
        }
        if (pane.CloseRequested) pane.Open = false;
    }

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing;
    if (!app.TabStripDrag && pane.Window != nullptr && SameSize(pane.Window->Size, app.WorkAreaSize))
        flags |= ImGuiWindowFlags_NoMove;
    bool open = pane.Open || (pane.HostWindow != nullptr && !IsWindowVisible(pane.HostWindow));
    char label[512];
    std::snprintf(label, sizeof(label), "%s %s_%d_%d", pane.Title.c_str(), pane.WindowName.c_str(), index + 1, pane.TabSlot);
    ImGuiContext& g = *GImGui;
    const int styleDepth = g.StyleVarStack.Size;
    const bool visible = Dock::BeginPaneWindow(index, label, &open, flags);
    pane.Window = Dock::GetPaneWindow(index);
    pane.HostWindow = PaneHostWindow(&pane);
    DockNode* node = PaneNode(&pane);
    if (!pane.DockPending && node != nullptr) pane.DockId = node->Id;
    if (pane.DockPending && node != nullptr && node->Id == pane.DockId) pane.DockPending = false;
    if (!open) {
        pane.Open = false;
        app.ClosedPane = &pane;
    }

    // In the frame of a press the node's strip takes the click first: selecting the pane now
    // would hide the strip that the press is on before it is drawn.
    if (app.PaneToActivate == &pane && pane.Window != nullptr && pane.ActivationBlock >= 0 &&
        !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        pane.BrowserShown = true;
        Dock::SelectPane(index);
        ImGui::FocusWindow(pane.Window);
        app.PaneToActivate = nullptr;
        ViewGraceFrames = GraceFramesAfterActivation;
        app.SetCurrentPaneName(pane.WindowName);
    }

    if (visible && app.ResizingPane == nullptr && node != nullptr) DrawPaneContents(app, pane, frame);
    if (pane.Grid.Rows == 1 && pane.Grid.Columns == 1 && IsPaneSelectedTab(&pane)) app.SetDefaultToastPane(&pane);
    // Style values a view or the tool bar hover left pushed end with the pane's window.
    if (g.StyleVarStack.Size > styleDepth) ImGui::PopStyleVar(g.StyleVarStack.Size - styleDepth);
    Dock::EndPaneWindow();
}

}  // namespace

void DrawMainFrame(AppWindow& app)
{
    if (app.TabUi == nullptr || Dock::GetCurrentContext() == nullptr) return;
    JobQueue& jobs = GetShellJobQueue();
    jobs.StartDueJobs();
    HandleEscape(app);
    app.ViewCounter = 0;
    ReleaseWaitingChannels();

    TabUiState& ui = *app.TabUi;
    ui.TabIcons = &TabIcons();
    ImGuiIO& io = ImGui::GetIO();
    io.UserData = &ui;
    Dock::SetTabUiState(&ui);
    ImGui::GetStyle().TabMinWidthForCloseButton = 10.0f;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (app.Hwnd != nullptr) Dock::SetMainHost(HostIdOf(app.Hwnd), ImRect(viewport->Pos, viewport->Pos + viewport->Size));
    Dock::NewFrame();

    FrameState frame;
    frame.mouseDragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left, DragThresholdFactor * io.MouseDragThreshold);
    DragMaximisedWindow(app);

    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("DockSpaceForm", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoBackground);
    frame.mainDockSpace = ImGui::GetID("DockSpace-main");
    if (!app.DockGridSpecs.empty()) {
        for (const DockGridSpec& spec : app.DockGridSpecs) {
            if (app.IsQuitting()) break;
            LayoutPaneGrid(spec);
            Dock::DockSpace(spec.DockSpaceId);
        }
    } else {
        if (app.PendingDockRebuild != 0) {
            const ImGuiID node = Dock::FindNode(app.PendingDockRebuild) != nullptr ? app.PendingDockRebuild : frame.mainDockSpace;
            RebuildDockLayout(frame.mainDockSpace, node);
            app.PendingDockRebuild = 0;
        }
        Dock::DockSpace(frame.mainDockSpace);
    }

    // The dock layer runs the tab drag itself; the shell follows its start and end.
    const bool tabDrag = Dock::IsTabDragActive();
    if (tabDrag) {
        app.TabStripDrag = 1;
        BeginTabDrag(app);
    } else if (!frame.mouseDragging) {
        EndTabDrag(app);
        app.TabStripDrag = 0;
    }

    OpenRequestedTab(app, frame);
    AdvanceResize(app);
    if (GetPaneServices().beginFrame) GetPaneServices().beginFrame(app);

    PaneList& panes = GetPaneList();
    for (std::size_t i = 0; i < panes.size() && !app.IsQuitting(); ++i) {
        TabPane& pane = panes[i];
        if (pane.Released) continue;
        if (!pane.Open) {
            app.ClosedPane = &pane;
            continue;
        }
        DrawPane(app, static_cast<int>(i), frame);
    }
    if (ViewGraceFrames > 0) --ViewGraceFrames;
    if (app.ClosedPane != nullptr) ProcessClosedPane(app);
    TabPane* active = GetActivePane(app);
    activePaneChannel.store(active != nullptr ? active->ChannelId : -1);
    if (!app.IsQuitting()) DrawUpdateQuestion(app);

    ImGui::End();
    ui.HoveredTabWindow = nullptr;
    ui.TabIcons = nullptr;
    Dock::EndFrame();
    popupOpenLastFrame = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void InstallDockFrame()
{
    // Torn-off tabs get native windows of their own.
    InstallDockViewportHooks();
    DockHooks& hooks = GetDockHooks();
    hooks.configure = [](ImGuiIO&) {
        if (Dock::GetCurrentContext() == nullptr) Dock::SetCurrentContext(Dock::CreateContext());
        InstallJobQueue(&GetShellJobQueue());
        // A pane record is never freed, so a worker may read the channel of one it was given.
        GetJobHooks().paneChannelId = [](const TabPane* pane) {
            return pane != nullptr ? pane->ChannelId : activePaneChannel.load();
        };
    };
    hooks.drawMainFrame = [](AppWindow& app, float) { DrawMainFrame(app); };
    hooks.paneInSplitDockNode = [](const TabPane& pane) { return IsOneSideOfSplit(PaneNode(&pane)); };
    hooks.paneMessage = HandlePaneMessage;
}
