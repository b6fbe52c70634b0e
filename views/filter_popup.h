#pragma once
// The filter pop-up of a channel pane's tool bar: a combo of the node types the channel holds
// and a search box. It yields the text the pane's filter should become; the tool bar keeps it
// (views/node_filter.h). The search box's text is one buffer shared by every pane's pop-up for
// the program's run, so a text typed in one pane is offered in the next pane opened.
// Interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "imgui.h"

class AppWindow;
struct TabPane;

// The distinct scheme names of `nodes`, in the order of their first occurrence.
std::vector<std::string> CollectNodeTypes(const NodeList& nodes);

// What one frame of the open pop-up yields, after it was drawn: a filter text the search box
// emptied is emptied here (the table shows every node again); a search text that differs from
// the filter text is the result, in place of a type chosen in the same frame (`chosenType`);
// else the chosen type, empty for none.
std::string FilterPopupOutcome(char* filterText, const char* searchText, const std::string& chosenType);

// One frame of the pop-up `popupId`; nothing while it is closed. `filterText` is the pane's
// 260-byte filter text. The result is empty when nothing is to change. `unused` and `pane`
// are not read.
std::string FilterPopup(AppWindow& app, Channel& channel, ImGuiID popupId, std::int32_t& counter, std::int32_t unused,
                        TabPane* pane, char* filterText);

// The shared search box text (260 bytes). Tests start from an empty one.
char* FilterSearchText();
