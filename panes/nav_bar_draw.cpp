/*
 * Draws one pane's navigation bar: history and reload buttons, the address box and the icons at
 * the right edge. DrawNavigationBar runs inside an ImGui window, reads the browser's state and
 * sends clicks straight back to it. The layout icon's click goes through StepNavLayout, and
 * ApplyLayoutActions carries out the answer on the pane grid. The address text, layout state and
 * origin are kept at file scope between frames, and ClearNavigationBarState resets all three.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <windows.h>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "panes/nav_bar.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/embedded_browser.h"
#include "shell/tab_pane.h"

namespace {

constexpr float Spacing = 8.0f;
constexpr float IconSide = 16.0f;
constexpr std::size_t AddressBufferSize = 520;

// Every navigation bar shares one address box text and one layout delay: a bar draws for the
// pane shown, and the picker's pending layout belongs to the program, not to a pane.
char addressBuffer[AddressBufferSize] = {};
NavLayoutState layoutState;
ImVec2 lastOrigin;

// Each call hashes a new counter value, so the order of the calls decides the ids. ImGui follows
// hover and press by id: one widget more or fewer shifts the ids of those drawn after it.
ImGuiID NextWidgetId(AppWindow& app, ImGuiWindow* window)
{
    const ImGuiID id = window->GetID(static_cast<int>(window->ID + static_cast<ImGuiID>(app.ViewCounter)));
    ++app.ViewCounter;
    return id;
}

// The flags are separate tests, not alternatives: when several are set, they are carried out in
// this order.
void ApplyLayoutActions(AppWindow& app, TabPane* pane, const NavLayoutActions& actions)
{
    AppSettings& settings = GetSettings();
    if (actions.foldToOnePane) app.SetPaneGridLayout(pane, 1, 1);
    if (actions.closeGridPanes) {
        for (TabPane& other : GetPaneList()) {
            if (app.IsQuitting()) break;
            // Only panes opened by a grid are closed, and only by clearing the flag; the pane
            // keeps its place in the list.
            if (other.GridCreated) other.Open = false;
        }
    }
    if (actions.applyPending) {
        // This uses up the request. DrawNavigationBar copies the setting into layoutState at every
        // draw, so a value left here would be offered to StepNavLayout again.
        settings.paneLayout1 = 0;
        app.SetPaneGridLayout(pane, actions.rows, actions.columns);
    }
    if (actions.applySettings) app.SetPaneGridLayout(pane, settings.Row, settings.Col);
    if (actions.notifyPicker) {
        if (HWND picker = GetLayoutPopupWindow()) {
            PostMessageW(picker, WM_PAINT, 0, 0);
            PostMessageW(picker, LayoutPickerMessage, LayoutPickerParam, 0);
        }
    }
}

}  // namespace

// With the address text empty, the next draw that has a browser fetches the address from it again.
void ClearNavigationBarState()
{
    std::memset(addressBuffer, 0, sizeof(addressBuffer));
    layoutState = NavLayoutState();
    lastOrigin = ImVec2();
}

// The point where the bar's first button starts, before x moves on; (0, 0) until a bar has been
// drawn.
ImVec2 NavigationBarOrigin()
{
    return lastOrigin;
}

std::string NavigationBarAddress()
{
    return std::string(addressBuffer, strnlen(addressBuffer, sizeof(addressBuffer)));
}

void DrawNavigationBar(AppWindow& app, TabPane* pane)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Leaving before the styles are pushed keeps them in balance with PopStyleVar(2) at the end.
    if (pane == nullptr || window == nullptr) return;
    EmbeddedBrowser* browser = pane->Browser;
    const float buttonSize = app.TitleButtonSize;
    const float rightEdge = window->Pos.x + window->Size.x;

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(5.0f, 5.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, 0.0f));
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    float x = cursor.x - 14.0f + Spacing;
    const float y = cursor.y + 3.0f;
    lastOrigin = ImVec2(x, y);

    const bool canBack = browser != nullptr && browser->CanGoBack();
    const bool canForward = browser != nullptr && browser->CanGoForward();
    const bool loading = browser != nullptr && browser->IsLoading();
    // The glyph's point is the square's right edge, 3 above its top.
    auto glyph = [&](int kind, int text, bool enabled) {
        const bool pressed = app.DrawGlyphButton(pane->HostWindow, NextWidgetId(app, window),
                                                 ImVec2(x + buttonSize, y - 3.0f), kind, GetText(text), enabled);
        // x moves on for disabled buttons too, so the others keep their places. With a button size
        // of 24 the step is 24 + 5 + 8 = 37.
        x += buttonSize + 5.0f + Spacing;
        return pressed && enabled;
    };
    // The glyph call stands first in the condition because it also draws: with the browser test in
    // front, a pane without a browser would lose its buttons.
    if (glyph(4, 8, canBack) && browser != nullptr) browser->GoBack();
    if (glyph(5, 9, canForward) && browser != nullptr) browser->GoForward();
    // Stop and Reload share one place, and either branch takes exactly one id, so the ids after
    // them do not change when loading ends.
    if (loading) {
        if (glyph(7, 60, true) && browser != nullptr) browser->Stop();
    } else if (glyph(6, 10, true) && browser != nullptr) {
        browser->Reload();
    }

    ImGui::SameLine();
    ImGui::Spacing();
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 68.0f + 4.0f * Spacing);
    if (browser != nullptr) {
        // The page's address is fetched only into an empty box, so it does not overwrite what is
        // being typed. An edit can leave old characters behind the first zero, hence the clearing
        // of the whole buffer.
        if (addressBuffer[0] == '\0') {
            std::memset(addressBuffer, 0, sizeof(addressBuffer));
            const std::string url = browser->GetUrl();
            // At most 519 bytes are copied, which leaves the last zero in place: an address of 600
            // bytes is cut to 519.
            std::memcpy(addressBuffer, url.data(), std::min(url.size(), sizeof(addressBuffer) - 1));
        }
        // In a split layout the title stays as it is, since BuildPaneGrid gives the panes numbered
        // titles.
        if (!app.IsPaneInSplitLayout(pane)) pane->Title = browser->GetTitle();
    }
    ImGui::SetNextItemWidth(NavAddressBoxWidth(window->Size.x));
    const bool entered = ImGui::InputTextWithHint("##urlTxt", GetText(13), addressBuffer, sizeof(addressBuffer),
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // The pane's proxy address is never written yet, so the browser gets no proxy.
    if (entered && browser != nullptr)
        browser->LoadUrl(NavigationBarAddress(), pane->Trailer.empty() ? std::string() : "socks5://" + pane->Trailer,
                         std::string(), 0);
    app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);

    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && app.Hwnd != nullptr) {
        BringWindowToTop(app.Hwnd);
        SetForegroundWindow(app.Hwnd);
        SetFocus(app.Hwnd);
    }

    const ImVec2 iconSize(IconSide, IconSide);
    // The four icons are placed from the right edge at steps of 22 + 8 = 30: with the edge at 1000
    // they stand at 876, 906, 936 and 966.
    const float iconY = y + 2.0f;
    const ImGuiID layoutId = NextWidgetId(app, window);
    const bool layoutClicked =
        app.ToolbarIconButton(layoutId, ImVec2(rightEdge - 92.0f - 4.0f * Spacing, iconY), "layoutIco", iconSize, true,
                              nullptr, ImTextureID());
    AppSettings& settings = GetSettings();
    layoutState.pendingRows = settings.paneLayout1;
    layoutState.pendingColumns = settings.paneLayout2;
    ApplyLayoutActions(app, pane, StepNavLayout(layoutState, layoutClicked, app.IsPaneInSplitLayout(pane)));
    // IsItemHovered asks about the item drawn last, so this test has to come before the next
    // button.
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(173), true, layoutId, nullptr);

    const ImGuiID proxyId = NextWidgetId(app, window);
    if (app.ToolbarIconButton(proxyId, ImVec2(rightEdge - 70.0f - 3.0f * Spacing, iconY), nullptr, iconSize, true,
                              nullptr, ImTextureID()))
        OpenChannelPicker(pane);
    if (ImGui::IsItemHovered()) app.ShowDelayedTooltip(GetText(15), false, proxyId, nullptr);
    app.ToolbarIconButton(NextWidgetId(app, window), ImVec2(rightEdge - 48.0f - 2.0f * Spacing, iconY),
                          "chainArrowIco", iconSize, true, nullptr, ImTextureID());
    if (app.ToolbarIconButton(NextWidgetId(app, window), ImVec2(rightEdge - 26.0f - Spacing, iconY), "settingIco",
                              iconSize, true, nullptr, ImTextureID()))
        OpenLayoutPopup(pane);

    ImGui::PopStyleVar(2);
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
}
