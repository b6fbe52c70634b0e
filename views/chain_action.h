#pragma once
// The tool bar's proxy-chain action: button 14 and the table's chain command open the chain
// builder ("Relay_popup") on the nodes the table shows.
#include "engine/proxy_node.h"

struct ToolbarFrame;

// The chain builder's candidates, set to the shown list each time the builder opens: one list
// for all panes (one modal at a time). Interface thread only.
NodeList& ChainCandidates();

// Opens the builder on the frame's shown list, whatever its length (the edit action opens a
// selected chain node with it).
void OpenChainBuilder(ToolbarFrame& frame);
