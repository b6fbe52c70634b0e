#pragma once
// The node editor: the body of the "addproxy_popup" and "editproxy_popup" modals. It edits the
// records of the opener's work list (copies; the channel's nodes change only on Save): a record
// list to pick the edited record, a paste box whose share link or configuration the engine
// turns into a node, the protocol type that selects the field set (views/field_sets.h), Save
// and Close.
//
// When a record becomes the edited one its protocol members are filled from its link through
// the engine's reading (engine/clash_reader.h). Save rebuilds the link of a record whose
// editable members changed since then (or that has none), tells a new record from an existing
// one by whether a node with its id is in the channel's live list, and hands the change to the
// running channel through the channel manager.
//
// One frame: take over the work list when the modal (re)opened or the requested index changed;
// re-derive the paste box and the type after a change of record; draw the rows; act on Save
// and Close. Interface thread only; Save takes the channel's mutex around the list change.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/proxy_node.h"
#include "imgui.h"
#include "views/field_sets.h"

class AppWindow;

// The modal body. `workList` is the opener's NodeList; `requestedIndex` -1 asks for the last
// record. -2 in the frame Close was used, else -1.
std::int32_t DrawNodeEditorView(AppWindow& app, std::int32_t& counter, bool firstFrame, NodeList* workList,
                                std::int32_t requestedIndex, std::int32_t channelId);

// A record the opener made for this opening (the blank record of an add): Save appends it to
// the channel. Records copied from the channel are never appended, even when their node has
// left the channel meanwhile.
void MarkNewRecord(const NodePtr& record);

// "%d.  %s--%s--%d--%s" (number from 1, scheme, display name, port, name), or "%d.  %s" with
// the display name for a record without scheme; at most 519 bytes.
std::string NodeRecordLabel(std::size_t number, const ProxyNode& node);

// The members Save copies over an existing node and compares to see whether the link must be
// rebuilt: type, scheme, name, server, port, alterId, the protocol texts, link and the flags.
bool EditableMembersEqual(const ProxyNode& a, const ProxyNode& b);
void CopyEditableMembers(const ProxyNode& from, ProxyNode& to);

// The type choice's names, in order; "unknown" has no field set.
const std::vector<const char*>& NodeTypeNames();

// The editor's state between frames, one for the program (only one editor is open at a time).
struct NodeEditorState {
    NodeList* workList = nullptr;
    std::int32_t requestedIndex = -1;
    std::int32_t lastFrame = -100;  // the frame count of the last drawn frame
    std::vector<std::string> recordLabels;
    std::int32_t shownIndex = -1;   // the record list's shown item
    NodePtr edited;
    ProxyNode filled;  // the edited record's editable members as the last fill left them
    std::string pasteText;
    std::string rememberedPaste;
    std::string shownType;
    bool changed = false;
    std::vector<std::weak_ptr<ProxyNode>> newRecords;
    std::vector<DrawnRow> drawnRows;  // the field set's rows of the last frame
    ImRect pasteBox;
    ImRect saveButton;
    ImRect closeButton;
    ImRect recordList;
    ImRect typeBox;
};
NodeEditorState& GetNodeEditorState();

// Installs the view as the modal body the shell's DrawNodeEditor calls.
void InstallNodeEditor();
