#pragma once
// The proxy table's rows and marks as plain rules over a channel and a view: which list is
// shown, which node a row names, and how a row's node becomes the channel's node. Rows are
// positions in the shown list; the channel's selected index is a position in its live list,
// so the two are always compared through the nodes they name, never as numbers.
#include <cstdint>

#include "engine/channel.h"

class TabView;

// The filtered list while the view has a filter text, else the channel's live list.
const NodeList& ShownList(const TabView& view, const Channel& channel);
// The node at `row` of `shown`; null for -1 and for a row past the end (a stale selection).
NodePtr NodeAtRow(const NodeList& shown, std::int32_t row);
// The position of this very node in the channel's live list, -1 when it is not there.
// The caller holds the channel's mutex.
std::int32_t LiveIndexOf(const Channel& channel, const ProxyNode* node);
// The channel's selected index names this node. The caller holds the channel's mutex.
bool IsChannelSelectedNode(const Channel& channel, const ProxyNode* node);

// A press at `pointerY` falls on the row from `top` to `bottom` (`slack` pixels either side
// taken too). Lists take a press for a row by this test, not by the row's selectable: the
// interface library gives no hover to an item that allows overlap in the first frame the
// pointer is over it, which is the frame a click made as the pointer arrives comes in.
bool PointerOnRow(float pointerY, float top, float bottom, float slack);
// The proxy table's rows take a press this far beyond their edges.
constexpr float TableRowPressSlack = 2.0f;

// Once the channel's live list lost nodes or was replaced (its liveListChanges moved on), drops
// from the view's filtered list every node the live list no longer holds; in one pass, and only
// then. The caller holds the channel's mutex.
void DropNodesTheChannelLeft(TabView& view, const Channel& channel);

// Makes `node` the channel's node by hand: pending id and hold for the status bar's active
// node tracker, the active flags, the selected index (the node's live position) and the
// engine's activation. `activateFirst` activates before the flags change (the lock mark's
// order). A node no longer in the live list changes nothing. The caller holds the mutex.
void SwitchChannelToNode(Channel& channel, const NodePtr& node, bool activateFirst);
