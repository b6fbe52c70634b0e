/*
 * Holds the program's one pane list and finds panes in it by name, window, channel or index. The
 * searches go through the list in order and return the first match or null. Records of closed
 * panes are searched too, so callers that need a visible pane must check Open.
 */
#include "shell/tab_pane.h"

#include "shell/embedded_browser.h"
#include "shell/tab_view.h"

// Defaulted here, where tab_view.h is included, so that destroying or moving a pane sees the whole
// TabView type.
TabPane::TabPane() = default;
TabPane::~TabPane() = default;
TabPane::TabPane(TabPane&&) noexcept = default;
TabPane& TabPane::operator=(TabPane&&) noexcept = default;

PaneList& GetPaneList()
{
    static PaneList panes;
    return panes;
}

TabPane* FindPaneByName(const std::string& name)
{
    for (TabPane& pane : GetPaneList())
        if (pane.WindowName == name) return &pane;
    return nullptr;
}

TabPane* FindPaneByHostWindow(HWND__* window)
{
    for (TabPane& pane : GetPaneList())
        if (pane.HostWindow == window) return &pane;
    return nullptr;
}

TabPane* FindPaneByBrowserWindow(HWND__* window)
{
    // A pane without a browser window of its own is never one that was asked for.
    if (window == nullptr) return nullptr;
    for (TabPane& pane : GetPaneList())
        if (pane.Browser != nullptr && pane.Browser->GetWindowHandle() == window) return &pane;
    return nullptr;
}

TabPane* FindPaneByChannel(std::int32_t channelId)
{
    for (TabPane& pane : GetPaneList())
        if (pane.ChannelId == channelId) return &pane;
    return nullptr;
}

std::size_t CountOpenPanes()
{
    std::size_t open = 0;
    for (TabPane& pane : GetPaneList())
        if (pane.Open) ++open;
    return open;
}

int PaneList::IndexOf(const TabPane* pane) const
{
    for (std::size_t i = 0; i < panes_.size(); ++i)
        if (&panes_[i] == pane) return static_cast<int>(i);
    return -1;
}

// The reverse of IndexOf: its -1 for an unknown pane comes back as null.
TabPane* TabPaneAt(int index)
{
    PaneList& panes = GetPaneList();
    if (index < 0 || static_cast<std::size_t>(index) >= panes.size()) return nullptr;
    return &panes[static_cast<std::size_t>(index)];
}
