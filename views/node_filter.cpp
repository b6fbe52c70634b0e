#include "views/node_filter.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "shell/tab_view.h"
#include "views/table_cells.h"

namespace {

bool Contains(const std::string& text, const std::string& filter)
{
    return text.find(filter) != std::string::npos;
}

bool FormattedContains(const char* format, float value, const std::string& filter)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, static_cast<double>(value));
    return std::strstr(text, filter.c_str()) != nullptr;
}

// A formatted float holds only these bytes ("-1.0", "12.3400", "inf", "nan"): a filter with any
// other byte can skip the four formatted texts, which are most of a rebuild's time.
bool CouldMatchNumber(const std::string& filter)
{
    return filter.find_first_not_of("0123456789.-infa") == std::string::npos;
}

bool Matches(const ProxyNode& node, const std::string& filter, bool numeric)
{
    if (Contains(node.scheme, filter) || Contains(node.network, filter)) return true;
    if (Contains(node.displayName.empty() ? node.server : node.displayName, filter)) return true;
    char port[16];
    std::snprintf(port, sizeof(port), "%d", static_cast<int>(node.port));
    if (std::strstr(port, filter.c_str()) != nullptr) return true;
    if (Contains(node.remarks, filter)) return true;
    // The encryption column as it is shown: a password or key stands there masked.
    if (Contains(EncryptionCellText(node), filter)) return true;
    if (!numeric) return false;
    return FormattedContains("%0.01f", node.latency, filter) || FormattedContains("%0.02f", node.jitter, filter) ||
           FormattedContains("%.4f", node.speedServer.downloadSpeed, filter) ||
           FormattedContains("%.3f", node.speedServer.uploadSpeed, filter);
}

}  // namespace

bool NodeMatchesFilter(const ProxyNode& node, const std::string& filter)
{
    return filter.empty() || Matches(node, filter, CouldMatchNumber(filter));
}

NodeList FilterNodes(const NodeList& nodes, const std::string& filter)
{
    NodeList matching;
    const bool numeric = CouldMatchNumber(filter);
    for (const NodePtr& node : nodes)
        if (node && (filter.empty() || Matches(*node, filter, numeric))) matching.push_back(node);
    return matching;
}

void RebuildFilteredList(TabView& view, Channel& channel)
{
    const std::string filter(view.filterText, strnlen(view.filterText, sizeof(view.filterText)));
    NodeList matching;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        matching = FilterNodes(channel.nodes, filter);
    }
    // The old list is let go outside the lock: its last references may free many nodes.
    view.filteredNodes.swap(matching);
}

void ApplyFilterResult(TabView& view, Channel& channel, const std::string& result)
{
    const std::size_t capacity = sizeof(view.filterText);
    if (!result.empty() && result != view.filterText) {
        if (result.size() < capacity) {
            std::memset(view.filterText, 0, capacity);
            std::memcpy(view.filterText, result.data(), result.size());
        }
        if (view.filterText[0] != '\0') {
            RebuildFilteredList(view, channel);
            return;
        }
    }
    if (view.filterText[0] == '\0' && !view.filteredNodes.empty()) view.filteredNodes.clear();
}
