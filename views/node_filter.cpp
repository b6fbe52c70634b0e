#include "views/node_filter.h"

#include <cstdint>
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

bool FormattedContains(const char* format, int decimals, float value, const std::string& filter)
{
    char text[64];
    FormatFixed(text, sizeof(text), format, decimals, value);
    return std::strstr(text, filter.c_str()) != nullptr;
}

// "%d" of the port, without the C library's cost.
void FormatPort(char (&out)[16], std::int32_t port)
{
    char* at = out;
    std::int64_t value = port;
    if (value < 0) {
        *at++ = '-';
        value = -value;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    *at = '\0';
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
    FormatPort(port, node.port);
    if (std::strstr(port, filter.c_str()) != nullptr) return true;
    if (Contains(node.remarks, filter)) return true;
    // The encryption column as it is shown: a password or key stands there masked.
    if (Contains(EncryptionCellText(node), filter)) return true;
    if (!numeric) return false;
    return FormattedContains("%0.01f", 1, node.latency, filter) || FormattedContains("%0.02f", 2, node.jitter, filter) ||
           FormattedContains("%.4f", 4, node.speedServer.downloadSpeed, filter) ||
           FormattedContains("%.3f", 3, node.speedServer.uploadSpeed, filter);
}

}  // namespace

void FormatFixed(char* out, std::size_t size, const char* format, int decimals, float value)
{
    static const std::uint64_t kPowers[] = {1, 10, 100, 1000, 10000};
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const bool negative = (bits >> 31) != 0;
    const int exponentBits = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    if (exponentBits != 0) mantissa |= 0x800000;
    // The float's exact value is mantissa * 2^exponent.
    const int exponent = (exponentBits == 0 ? 1 : exponentBits) - 127 - 23;
    // What the arithmetic below cannot hold exactly goes to the C library: infinities and NaNs,
    // values of 2^48 and more, and exact halves, whose rounding is the library's own choice.
    bool exact = exponentBits != 0xFF && decimals >= 0 && decimals <= 4 && exponent <= 24 && size >= 48;
    std::uint64_t scaled = 0;
    if (exact) {
        const std::uint64_t product = mantissa * kPowers[decimals];  // below 2^38
        if (exponent >= 0) {
            scaled = product << exponent;
        } else if (-exponent >= 64) {
            scaled = 0;  // below 2^-26: rounds to zero at four decimals
        } else {
            const int shift = -exponent;
            scaled = product >> shift;
            const std::uint64_t rest = product & ((std::uint64_t(1) << shift) - 1);
            const std::uint64_t half = std::uint64_t(1) << (shift - 1);
            if (rest > half) ++scaled;
            else if (rest == half) exact = false;
        }
    }
    if (!exact) {
        std::snprintf(out, size, format, static_cast<double>(value));
        return;
    }
    char* at = out;
    if (negative) *at++ = '-';  // as the C library writes -0.0 and a negative rounded to zero
    const std::uint64_t whole = scaled / kPowers[decimals];
    std::uint64_t fraction = scaled % kPowers[decimals];
    char digits[24];
    int count = 0;
    std::uint64_t rest = whole;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0) *at++ = digits[--count];
    if (decimals > 0) {
        *at++ = '.';
        for (int i = decimals - 1; i >= 0; --i) {
            at[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        at += decimals;
    }
    *at = '\0';
}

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
