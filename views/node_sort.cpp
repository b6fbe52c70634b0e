/*
 * Reorders a list of node pointers by the value of one column. The channel entry points go through
 * SortChannel, which takes the key from the settings' command word, so that word must be set
 * before they are called; it then locks the channel and hands the list to SortNodeList. There each
 * node's value is paired with its list position, and SortByValues sorts the pairs and rebuilds the
 * list from the positions. The nodes stay where they are in memory; only the pointers to them
 * move.
 */
#include "views/node_sort.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "settings/app_settings.h"

// Thirteen entries make 12, the largest flag in kSortKeys, a valid index. The array is shared by
// all channels, so a column sorted in one channel starts from the inverted direction in the next.
bool SortDirectionFlags[13] = {};

namespace {

// In the order the header click compares the column names.
const SortKeyInfo kSortKeys[] = {
    {"DlSpeed", SortKind::Numeric, 1, 116},  {"UlSpeed", SortKind::Numeric, 2, 117},
    {"port", SortKind::Numeric, 3, 30},      {"type", SortKind::Text, 4, 24},
    {"host", SortKind::Text, 5, 25},         {"username", SortKind::Text, 6, 26},
    {"password", SortKind::Text, 7, 28},     {"protocol", SortKind::Text, 8, 29},
    {"response", SortKind::Numeric, 9, 121}, {"globalweb", SortKind::Numeric, 11, 128},
    {"jitter", SortKind::Numeric, 12, 122},
};

double NumericValue(const ProxyNode& node, std::int32_t flag)
{
    // The case numbers are the flags of the numeric rows of kSortKeys, so a new numeric key needs
    // a case here too; without one all nodes get 0.0 and compare equal.
    switch (flag) {
    case 1: return node.speedServer.downloadSpeed;
    case 2: return node.speedServer.uploadSpeed;
    case 3: return node.port;
    case 9: return node.latency;
    case 11: return node.globalweb != 0 ? 1.0 : 0.0;
    case 12: return node.jitter;
    default: return 0.0;
    }
}

// The result points into the node, so the node must outlive it. SortByValues moves only the
// NodePtrs, which leaves the strings in place.
const std::string* TextField(const ProxyNode& node, std::int32_t flag)
{
    switch (flag) {
    case 4: return &node.scheme;
    case 5: return &node.server;
    case 6: return &node.uuid;  // the remarks column sorts by user name or id
    case 7: return &node.cipher;
    case 8: return &node.network;
    default: return nullptr;
    }
}

template <typename Value>
void SortByValues(NodeList& nodes, std::vector<std::pair<Value, std::size_t>>& keyed, bool greatestFirst,
                  bool (*less)(const Value&, const Value&))
{
    // Descending swaps the arguments instead of negating the result, because std::sort requires
    // equal values to compare false both ways. The sort is not stable: nodes with equal values may
    // end in either order.
    if (greatestFirst)
        std::sort(keyed.begin(), keyed.end(), [less](const auto& a, const auto& b) { return less(b.first, a.first); });
    else
        std::sort(keyed.begin(), keyed.end(), [less](const auto& a, const auto& b) { return less(a.first, b.first); });
    NodeList sorted;
    sorted.reserve(nodes.size());
    // Each position occurs once in keyed, so no pointer is moved out twice. Values 30, 10, 20
    // sorted ascending leave the positions 1, 2, 0.
    for (const auto& entry : keyed) sorted.push_back(std::move(nodes[entry.second]));
    nodes.swap(sorted);
}

bool LessNumber(const double& a, const double& b) { return a < b; }

// A text key: its first eight bytes packed big-endian, so most comparisons are one integer
// comparison; the rest of the text only when the packed bytes tie. Zero padding orders a text
// before its own extensions, as strcmp does.
struct TextKey {
    std::uint64_t head = 0;
    const std::string* text = nullptr;
};

TextKey MakeTextKey(const std::string* text)
{
    TextKey key;
    key.text = text;
    for (std::size_t i = 0; i < 8; ++i) {
        // The unsigned cast keeps bytes above 127 after the ASCII ones, as strcmp orders them. The
        // text "ab" packs to 0x6162000000000000.
        const unsigned char byte = i < text->size() ? static_cast<unsigned char>((*text)[i]) : 0;
        key.head = (key.head << 8) | byte;
    }
    return key;
}

bool LessText(const TextKey& a, const TextKey& b)
{
    if (a.head != b.head) return a.head < b.head;
    // Equal heads with nothing past the eighth byte are a tie; otherwise the comparison goes on
    // from the ninth byte, with a shorter text counting as empty there.
    if (a.text->size() <= 8 && b.text->size() <= 8) return false;
    const char* restA = a.text->size() > 8 ? a.text->c_str() + 8 : "";
    const char* restB = b.text->size() > 8 ? b.text->c_str() + 8 : "";
    return std::strcmp(restA, restB) < 0;
}

void SortChannel(bool greatestFirst, std::int32_t channelId, SortKind kind)
{
    if (channelId < 0) return;
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    const SortKeyInfo* key = FindSortKey(GetSettings().GetCommandWord());
    // A key of the other kind is ignored, so SortNodesText does nothing while the command word
    // names a numeric column.
    if (key == nullptr || key->kind != kind) return;
    std::lock_guard<std::mutex> lock(channel->mutex);
    NodeList& nodes = channel->nodes;
    const std::int32_t selected = channel->selectedIndex;
    NodePtr selectedNode;
    // Holding the pointer lets the node be found again by identity after the sort has changed its
    // position.
    if (selected >= 0 && static_cast<std::size_t>(selected) < nodes.size()) selectedNode = nodes[selected];
    SortNodeList(nodes, *key, greatestFirst);
    if (!selectedNode) return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] == selectedNode) {
            channel->selectedIndex = static_cast<std::int32_t>(i);
            break;
        }
    }
}

}  // namespace

const SortKeyInfo* FindSortKey(const std::string& key)
{
    for (const SortKeyInfo& info : kSortKeys)
        if (key == info.key) return &info;
    return nullptr;
}

const SortKeyInfo* FindSortKeyByHeader(const std::string& header)
{
    for (const SortKeyInfo& info : kSortKeys)
        if (header == GetText(info.header)) return &info;
    return nullptr;
}

void SortNodeList(NodeList& nodes, const SortKeyInfo& key, bool greatestFirst)
{
    if (key.kind == SortKind::Numeric) {
        std::vector<std::pair<double, std::size_t>> keyed;
        keyed.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            keyed.emplace_back(nodes[i] ? NumericValue(*nodes[i], key.flag) : 0.0, i);
        SortByValues<double>(nodes, keyed, greatestFirst, LessNumber);
    } else if (key.kind == SortKind::Text) {
        // Static because the text keys keep a pointer to it; it stands in for the field of a null
        // node.
        static const std::string empty;
        std::vector<std::pair<TextKey, std::size_t>> keyed;
        keyed.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::string* field = nodes[i] ? TextField(*nodes[i], key.flag) : nullptr;
            keyed.emplace_back(MakeTextKey(field != nullptr ? field : &empty), i);
        }
        SortByValues<TextKey>(nodes, keyed, greatestFirst, LessText);
    }
}

void SortNodesNumeric(bool greatestFirst, std::int32_t channelId)
{
    SortChannel(greatestFirst, channelId, SortKind::Numeric);
}

void SortNodesText(bool greatestFirst, std::int32_t channelId)
{
    SortChannel(greatestFirst, channelId, SortKind::Text);
}
