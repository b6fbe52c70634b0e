#pragma once
// The per-tab state of a channel or settings view. A TabView is a window object only in name:
// it is made with no settings record and no native window and never renders a frame. The
// views (views/) read and write these members on the interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/proxy_node.h"
#include "shell/app_window.h"
#include "shell/import_form.h"

class TabView : public AppWindow {
public:
    TabView() : AppWindow(nullptr, false) {}
    void RenderFrame(float) override {}

    // A position in the shown list (the filtered list while a filter is set), -1 none.
    std::int32_t selectedRow = -1;
    std::int32_t pendingEditRow = -1;
    // Empty for no filter; while set, the table shows filteredNodes.
    char filterText[260] = {};
    // Nodes of the channel's live list; shared, so a node deleted meanwhile stays readable.
    NodeList filteredNodes;
    // Deep copies of the shown nodes handed to the node editor; owned here.
    NodeList workList;
    std::uint8_t chainRequest = 0;    // set by the table's chain command, consumed by the tool bar
    std::uint8_t extractRequest = 0;  // an extraction of the address box is due
    // When the address box's web address is fetched. Its last handled text is the channel's.
    ImportAddressTracker addressTracker;
    std::uint8_t crawlPanes = 0;      // the crawler result panes show under the table
    std::uint8_t crawlAutoClose = 0;  // the crawler result panes close once the crawl ends
    // The channel's liveListChanges when filteredNodes was last checked against its live list.
    std::uint32_t seenLiveListChanges = 0;
};
