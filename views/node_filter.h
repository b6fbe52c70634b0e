#pragma once
// The node filter of a channel pane: the text the filter pop-up yields narrows the proxy table
// to the nodes whose shown values contain it. The match works on the texts the table's columns
// show (type, transport, address, port, remarks, encryption, latency, jitter and speeds), so a
// user can filter by anything they read in a row; the encryption column's mask stands for a
// secret, and the secret itself is never matched.
//
// The filtered list is rebuilt only when a new filter text arrives: nodes that join the channel
// afterwards stay hidden until the text changes. Matching is plain and headless; the rebuild
// reads the nodes under the channel's mutex, as the event thread writes their results.
#include <cstddef>
#include <string>

#include "engine/channel.h"

class TabView;

// Whether `filter` occurs, byte for byte and with case, in one of the node's ten shown texts.
// The measured values are formatted as their columns format them, an untested -1 and a
// no-response -2 included. An empty filter matches every node.
bool NodeMatchesFilter(const ProxyNode& node, const std::string& filter);

// `value` as the C library formats it with `format`, a fixed-point format of `decimals` (0 to 4)
// decimals ("%.1f", "%0.02f"): the same text, made with integer arithmetic where the float's
// exact value allows (a rebuild formats four values of each of 100,000 nodes); the library
// itself otherwise. `size` of at least 48 bytes.
void FormatFixed(char* out, std::size_t size, const char* format, int decimals, float value);

// The nodes of `nodes` that match, in order; shares the nodes, copies none.
NodeList FilterNodes(const NodeList& nodes, const std::string& filter);

// The view's filtered list from the channel's live list and the view's filter text.
// Interface thread; takes the channel's mutex.
void RebuildFilteredList(TabView& view, Channel& channel);

// What the tool bar does with the filter pop-up's result: a non-empty result that differs from
// the filter text and is shorter than the 260-byte buffer becomes the filter text and rebuilds
// the list; a longer one is not taken. A filter text the pop-up emptied lets go of the list.
void ApplyFilterResult(TabView& view, Channel& channel, const std::string& result);
