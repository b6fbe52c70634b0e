/*
 * Draws the bar over a docked pane every frame and acts on its buttons at once. The width left
 * beside the tabs decides which buttons appear, and positions are worked out from the pane's
 * window rectangle. A press on the add button only queues a request under a lock, while minimise
 * and maximise act on the host window. Close goes through CloseTab, which clears the Open flag of
 * a group or a whole host and then moves focus, merges the remaining window into the main one, or
 * ends the program.
 */
#include "shell/title_bar.h"

#include <windows.h>

#include <mutex>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/pane_placement.h"
#include "shell/tab_open.h"

namespace {

// Covers both a plain left-button drag and a tab being dragged in the dock layer, so that a drag
// ending over a button does not trigger it.
bool MouseDragging()
{
    return ImGui::IsMouseDragging(ImGuiMouseButton_Left) || Dock::IsTabDragActive();
}

}  // namespace

// As the bar narrows, minimise goes first, then maximise, and close stays longest, even when
// buttonsShown is false. With buttons of 16, a free width of 60 is above 48 but not 64, so
// maximise and close fit and minimise does not.
TitleButtonRoom RoomForTitleButtons(int freeWidth, float buttonSize, bool buttonsShown)
{
    TitleButtonRoom room;
    room.minimise = buttonsShown && static_cast<float>(freeWidth) > 4.0f * buttonSize;
    room.maximise = buttonsShown && static_cast<float>(freeWidth) > 3.0f * buttonSize;
    room.close = static_cast<float>(freeWidth) > 2.0f * buttonSize;
    return room;
}

void DrawTitleBar(AppWindow& app, TabPane* pane, float, float, float, float, float barHeight)
{
    ImGuiWindow* window = pane != nullptr ? pane->Window : nullptr;
    DockNode* node = PaneNode(pane);
    if (window == nullptr || node == nullptr) return;
    const int index = PaneIndex(pane);
    ImGui::SetCursorPosX(1.0f);
    const ImVec2 winPos = window->Pos;
    const ImVec2 winSize = window->Size;
    const ImRect host = Dock::GetHostRect(Dock::GetPaneHost(index));
    const bool dragging = MouseDragging();
    const HWND paneWindow = PaneHostWindow(pane);

    const bool compact = node->Parent != nullptr && !Dock::IsNodeAtHostTopRight(node);
    (void)compact;  // the dock layer's strip applies the compact width rule itself
    const bool inside = IsPaneInsideViewport(pane);
    bool buttonsShown = IsAtViewportTopRight(pane) || inside;

    const bool tabBarShown = !node->HiddenTabBar;
    const int tabCount = Dock::GetTabCount(node);
    const float tabsWidth = Dock::GetWidthAllTabs(node);
    // A hidden or empty tab bar still counts as a default row, so the widths below never start
    // from zero.
    const float tabRow = tabBarShown && tabCount > 0 ? tabsWidth : DefaultTabRowWidth;
    const ImGuiStyle& style = ImGui::GetStyle();
    const int freeWidth = static_cast<int>(winSize.x - tabRow - 2.0f * style.WindowPadding.x);

    float iconSpace = 0.0f;
    // Stays 0 with a hidden tab bar, which makes the title text below stand in for the tabs.
    if (tabBarShown) iconSpace = ImMin(Dock::GetTabBarRect(node).Min.x - winPos.x, 35.0f);
    bool atOrigin = IsAtViewportOrigin(pane);
    if (iconSpace > 16.0f && (atOrigin || node->Parent == nullptr)) {
        const ImTextureID icon = app.GetIconTexture("AppIco");
        const ImVec2 at(winPos.x + (iconSpace - 16.0f) / 2.0f, winPos.y - 2.0f + (barHeight - 16.0f) / 2.0f);
        if (icon != ImTextureID()) window->DrawList->AddImage(icon, at, at + ImVec2(16.0f, 16.0f));
        // Set even when the texture is missing, so the add button keeps its 35 pixel shift past
        // the icon's place.
        atOrigin = true;
    }
    if (iconSpace <= 0.0f) {
        ImGui::SameLine(35.0f);
        ImGui::TextUnformatted(pane->Title.c_str());
    }
    if (!tabBarShown) return;

    const float side = app.TitleButtonSize;
    if ((!dragging || inside) && winSize.x - tabsWidth > 5.0f * side) {
        const ImRect square(ImVec2(winPos.x + (atOrigin ? 35.0f : 0.0f) + tabRow + AddButtonGap,
                                   winPos.y + TitleButtonSpacing / 2.0f + 1.0f),
                            ImVec2(0.0f, 0.0f));
        ImRect button(square.Min, square.Min + ImVec2(side, side));
        const ImVec2 glyphPos(button.Max.x - 2.0f * static_cast<float>(app.TitleBarInset) - 16.0f, button.Min.y);
        // The counter moves on after each use, so the next add button drawn gets a different
        // number in its id.
        const ImGuiID id = window->GetID(static_cast<int>(window->ID + static_cast<ImGuiID>(app.ViewCounter)));
        ++app.ViewCounter;
        bool hiddenByLabel = false;
        TabUiState& ui = Dock::GetTabUiState();
        if (ui.LabelPos.x > 0.0f && glyphPos.x > ui.LabelPos.x - 10.0f) {
            // A previewed tab label reaches the button: it steps aside for the frame.
            const ImRect label(ui.LabelPos - ImVec2(10.0f, 10.0f), ui.LabelPos + ui.LabelSize + ImVec2(10.0f, 10.0f));
            hiddenByLabel = label.Overlaps(button);
        }
        // The label test comes first so that a covered button is not drawn at all; the drag test
        // comes last so that the button is still drawn but its press is ignored.
        if (!hiddenByLabel && app.DrawGlyphButton(paneWindow, id, glyphPos, GlyphAdd, GetText(444), true) && !dragging) {
            std::lock_guard<std::mutex> lock(app.TabRequestMutex);
            // A further press while a request is still queued is dropped, so impatient clicking
            // opens one tab.
            if (app.TabRequestQueue.empty()) {
                TabOpenRequest request;
                request.SourcePaneName = pane->WindowName;
                app.TabRequestQueue.push_back(std::move(request));
            }
        }
    }

    const TitleButtonRoom room = RoomForTitleButtons(freeWidth, side, buttonsShown);
    const float step = side + TitleButtonSpacing + TitleButtonGap;
    // Left edge of the first of three fixed slots. With a side of 16 they start 82, 52.5 and 23
    // pixels from the right edge; the position advances even past a button left out, so close
    // never shifts.
    ImVec2 at(static_cast<float>(static_cast<int>(winPos.x)) + winSize.x - (3.0f * side + 4.0f * TitleButtonSpacing),
              winPos.y + TitleButtonSpacing / 2.0f);
    if (room.minimise &&
        app.DrawGlyphButton(paneWindow, window->GetID("##TitleMinimise"), at, GlyphMinimise, GetText(12), true) &&
        !dragging) {
        const HWND host = PaneHostWindow(pane);
        if (inside) {
            // A floating window inside another one goes down with the window it is in.
            if (host != nullptr) app.ToggleMinimize(host);
        } else {
            if (pane->Enlarged) pane->Open = false;
            app.SetHideToTray();
            pane->PlacementRequest = 6;
            app.ToggleMinimize(host);
        }
    }
    at.x += step;
    if (room.maximise) {
        const int kind = host.GetSize().x != app.WorkAreaSize.x || host.GetSize().y != app.WorkAreaSize.y ? GlyphMaximise
                                                                                                         : GlyphRestore;
        if (app.DrawGlyphButton(paneWindow, window->GetID("##TitleMaximise"), at, kind, GetText(11), true) && !dragging)
            ToggleMaximizeAtCursor(app, window);
    }
    at.x += step;
    // No drag test is needed here, because CloseTab returns by itself during a drag.
    if (room.close && app.DrawGlyphButton(paneWindow, window->GetID("##TitleClose"), at, GlyphClose, GetText(21), true)) {
        // A close button in the host's top-right corner stands for the whole host window; anywhere
        // else it closes just the pane's own tab group.
        const bool wholeHost = at.x + 25.0f > host.Max.x && at.y - host.Min.y < 35.0f;
        CloseTab(app, pane, wholeHost);
    }
}

void CloseTab(AppWindow& app, TabPane* pane, bool wholeHost)
{
    if (pane == nullptr || MouseDragging()) return;
    const HWND host = PaneHostWindow(pane);
    DockNode* node = PaneNode(pane);
    TabPane* next = nullptr;
    for (TabPane& other : GetPaneList()) {
        if (other.Window == nullptr || other.Released) continue;
        const bool match = (wholeHost && PaneHostWindow(&other) == host) || (node != nullptr && PaneNode(&other) == node);
        if (match) {
            other.Open = false;
            app.ClosedPane = &other;
        } else if (next == nullptr && other.Open) {
            // The first open pane outside the closed set, in list order; null means nothing is
            // left open.
            next = &other;
        }
    }
    const HWND mainWindow = HostWindowOf(Dock::GetMainHost());
    if (host != mainWindow) {
        // When just a group closes in a secondary window, or nothing else is open, focus and the
        // current pane stay as they are.
        if (!wholeHost || next == nullptr) return;
        if (HWND nextHost = PaneHostWindow(next)) SetFocus(nextHost);
        app.SetCurrentPaneName(next->WindowName);
        return;
    }
    if (next != nullptr) {
        const HWND nextHost = PaneHostWindow(next);
        RECT rect;
        // The main window takes the place and the panes of the window that remains.
        if (nextHost != nullptr && nextHost != mainWindow && GetWindowRect(nextHost, &rect))
            SetWindowPos(app.Hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         SWP_NOACTIVATE | SWP_NOZORDER);
        if (app.IsPaneInSplitLayout(pane)) app.SetPaneGridLayout(pane, 1, 1);
        // If the remaining pane already lives in the main window, nothing needs moving. Otherwise
        // its host's panes get the closed pane's dock id and are flagged; the docking itself is
        // not done here.
        if (nextHost != mainWindow) {
            for (TabPane& other : GetPaneList()) {
                if (other.Released || PaneHostWindow(&other) != nextHost) continue;
                other.DockId = pane->DockId;
                other.DockPending = true;
            }
        }
        return;
    }
    for (TabPane& other : GetPaneList()) other.Open = false;
    // Gives the start-up loader up to 200 waits of 10 ms, about two seconds, to publish its data,
    // keeping the window hidden meanwhile. After that the program closes whether or not the flag
    // was set.
    for (int i = 0; i < 200 && GetSettings().startupDataLoaded.load() == 0; ++i) {
        if (host != nullptr) ShowWindow(host, SW_HIDE);
        Sleep(10);
    }
    app.CloseTopWindow();
}
