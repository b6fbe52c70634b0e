#pragma once
// What the tool bar's add and edit buttons prepare before their pop-ups open: the view's work
// list of node copies that the node editor edits, and the index handed on; the edit of a chain
// node opens the chain builder (views/chain_action.h) instead. The two editor modals are drawn
// from here in every frame the tool bar draws; each draws only while it is open.
//
// Interface thread only. The copies are taken under the channel's mutex, because the engine's
// event handler writes test results into the nodes from its own threads.
#include "engine/proxy_node.h"

struct ToolbarFrame;

// The modal names the buttons open.
extern const char* const AddRecordPopup;   // "addproxy_popup"
extern const char* const EditRecordPopup;  // "editproxy_popup"
extern const char* const ChainPopup;       // "Relay_popup"

// Empties `destination`, then appends a deep copy of every node of `source` in order (ids,
// test results and locations included). `source` is taken by value: the caller's list may be
// the destination's own. The caller holds the channel's mutex.
void CopyUsableNodes(NodeList source, NodeList& destination);

// The chain builder's candidates (views/chain_action): the shown nodes of the last opening.
NodeList& ChainCandidates();

// The buttons' actions. Add always opens; edit refuses an empty list (424) and a selection
// outside it (202). A refusal is a corner notification to the pane.
void AddRecordAction(ToolbarFrame& frame);
void EditRecordAction(ToolbarFrame& frame);

// The editor modal of each button (AddRecordPopup or EditRecordPopup), drawn while open; the
// work list goes to the body as a NodeList*.
void DrawWorkListModals(ToolbarFrame& frame, const char* name);
