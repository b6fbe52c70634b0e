#pragma once
// The per-tab state of a channel or settings view. A TabView is a window object only in name:
// it is made with no settings record and no native window and never renders a frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/proxy_node.h"
#include "shell/app_window.h"

class TabView : public AppWindow {
public:
    TabView() : AppWindow(nullptr, false) {}
    void RenderFrame(float) override {}

    std::int32_t mode = 1;
    std::int32_t selectedRow = -1;
    std::int32_t pendingEditRow = -1;
    std::int32_t spareIndex = -1;
    std::int32_t counterA = 0;
    std::int32_t counterB = 0;
    std::string text;
    char filterText[260] = {};
    std::vector<ProxyNode*> filteredNodes;
    std::vector<ProxyNode*> workList;
    std::string lastText;
    std::int32_t columnWidth = 80;
    std::uint8_t flags[17] = {};
};
