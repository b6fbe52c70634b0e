#pragma once
// Sorting a channel's live node list by a table column. The key is resolved once per sort and
// every node's value is read once, so a sort of 100,000 nodes costs one pass plus the sort of
// plain values, not a key lookup per comparison.
#include <cstdint>
#include <string>

#include "engine/channel.h"

enum class SortKind { None, Numeric, Text };

struct SortKeyInfo {
    const char* key;      // the settings' sort key text ("DlSpeed", "host", ...)
    SortKind kind;
    std::int32_t flag;    // index into SortDirectionFlags
    std::int32_t header;  // the text number of the column header that sorts by it
};

// The direction flag of each key, false at start: false sorts smallest first, and each sort
// inverts its key's flag, so a column's first click sorts ascending. Interface thread only.
extern bool SortDirectionFlags[13];

// The key of a sortable column, null for an unknown key.
const SortKeyInfo* FindSortKey(const std::string& key);
// The key whose column header reads `header` in the current language, null when none does.
const SortKeyInfo* FindSortKeyByHeader(const std::string& header);

// Sorts `nodes` by `key`, greatest first when `greatestFirst`. An unknown key leaves the order.
// The caller holds the lock that guards the list.
void SortNodeList(NodeList& nodes, const SortKeyInfo& key, bool greatestFirst);

// Sort the live list of the channel `channelId` by the settings' sort key, under the channel's
// mutex; the channel's selected index keeps naming the node it named. A negative id or no
// such channel does nothing.
void SortNodesNumeric(bool greatestFirst, std::int32_t channelId);
void SortNodesText(bool greatestFirst, std::int32_t channelId);
