#pragma once
// The proxy chain builder's state and every decision it makes, with no interface library: the
// candidate list and the chain (first hop first), the moves between them, where a dragged hop
// lands, the path shown above the lists, the test's link and tag, and what Save writes into the
// channel. The drawing (views/chain_builder) hands in plain values and calls these.
//
// A chain node is a node whose link holds its hops' links joined by "|^"; it is never a hop of
// another chain. The lists share the channel's own node records: a node deleted from the
// channel meanwhile stays readable here, and the fields they read are read under the
// channel's mutex by the caller.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/channel.h"
#include "engine/proxy_node.h"

extern const char* const kChainSeparator;  // "|^"

enum class ChainSide { None, Candidates, Chain };

struct ChainDrag {
    NodePtr node;  // null while nothing is dragged
    ChainSide from = ChainSide::None;
    std::size_t fromIndex = 0;
    float grabX = 0.0f, grabY = 0.0f;  // pointer minus the item's top-left corner
    float width = 0.0f, height = 0.0f;
};

// How often each hop label, and each label with its port, remarks and scheme added one by one,
// occurs among the candidates and the hops together: nodes are often named by their address, so
// several can share one label and the user could not tell which one is picked.
struct HopLabelCounts {
    static constexpr int Levels = 4;  // the label; + port; + remarks; + scheme
    std::unordered_map<std::string, std::int32_t> counts[Levels];
    bool stale = true;  // to be counted again before the next labels are made
};

struct ChainModel {
    NodeList candidates;
    NodeList chain;
    NodePtr editedChain;  // the chain node being edited; null for a new chain
    NodePtr selectedCandidate;
    NodePtr selectedHop;
    char chainName[260] = {};
    ChainDrag drag;
    HopLabelCounts labels;
    // Carries the id that names the chain test in its tag; the test result belongs to no list.
    ProxyNode testNode;
};

// The link holds more than one hop.
bool IsChainLink(const std::string& link);

// What a hop is called in the lists and the path: its display name, or its server (then its
// link) while it has none, so a hop never shows as an empty row.
std::string HopLabel(const ProxyNode& node);

// Counts the labels of the candidates and the hops. The caller holds the channel's mutex.
void CountHopLabels(HopLabelCounts& labels, const NodeList& candidates, const NodeList& chain);
// The hop's label in the lists and the path: HopLabel, then, only where other nodes share it,
// just enough of ":port", its remarks and its scheme to tell it apart. A label the counts do
// not know (its node was renamed since) marks them stale. The caller holds the channel's mutex.
std::string DistinctHopLabel(HopLabelCounts& labels, const ProxyNode& node);

// The pieces of a chain link, in order (empty pieces kept, as they were written).
std::vector<std::string> SplitChainLink(const std::string& link);

// Makes a hop that no candidate matches: the engine's description of the link when it has
// one, else a bare record carrying the link; either way with a fresh node id. Must not be
// called under the channel's mutex (it asks the engine).
using HopFromLink = NodePtr (*)(const std::string& link);
NodePtr MakeHopFromLink(const std::string& link);

// Opening: empties the chain and both selections. When `selectedRow` is a position of
// `candidates` holding a chain node, that node is edited: its name goes into the name box and
// each of its hops moves from the candidates into the chain (the first candidate with the same
// link; a hop no candidate has is made by `makeHop`, so Save writes the whole chain back).
// Otherwise the name box holds `defaultName`. Chains never stay among the candidates. Reads
// the nodes under the mutex of `channel` (none: no lock); `makeHop` runs after it was released.
void OpenChainModel(ChainModel& model, const NodeList& candidates, std::int32_t selectedRow,
                    const std::string& defaultName, Channel* channel, HopFromLink makeHop = MakeHopFromLink);

// Moves `node` from one side to the end of the other; the selection of its old side moves to
// the node now at its place, else to the one before it, else to none. False when `node` is not
// on that side.
bool MoveToChain(ChainModel& model, const NodePtr& node);
bool MoveToCandidates(ChainModel& model, const NodePtr& node);
// Every hop back to the end of the candidates, in chain order; no hop stays selected.
void ClearChain(ChainModel& model);

// Takes the node at `index` of `side` out of its list for a drag. False when there is none.
bool BeginDrag(ChainModel& model, ChainSide side, std::size_t index, float grabX, float grabY, float width,
               float height);
// Ends the drag: into `target` before the item at `before` (appended when `before` is past the
// end), or, with ChainSide::None, back where it came from.
void EndDrag(ChainModel& model, ChainSide target, std::size_t before);

// The item a pointer at `pointerY` is over, for items `itemHeight` tall whose first top is at
// `firstTop`, one after another `pitch` apart; `count` (append) when it is over none.
std::size_t DropSlot(float firstTop, float itemHeight, float pitch, std::size_t count, float pointerY);

// The path above the lists: local, the first hop, the second (or "......" and the last hop for
// longer chains), the website. Empty for an empty chain.
// `labels` names each hop by DistinctHopLabel (HopLabel when null).
std::vector<std::string> ChainPathSteps(const NodeList& chain, const std::string& local, const std::string& website,
                                        HopLabelCounts* labels = nullptr);

std::string JoinChainLinks(const NodeList& chain);
std::string JoinChainLabels(const NodeList& chain);  // "-->" between the hops' labels

// The tag of a chain test: it names no node of any list, and the engine's report of it is
// shown as the chain's verdict.
std::string ChainTestTag(std::int32_t channelId, std::int32_t testNodeId, std::int32_t timeoutSeconds,
                         const std::string& group);

// What Save changed, for the running channel.
struct ChainSaveResult {
    NodePtr node;         // the new or edited chain node; null when nothing was saved
    bool added = false;   // a new node was appended to the live list
    std::string oldLink;  // the edited node's link before Save
    bool wasActive = false;
};

// Save: a new chain node (named by its path, server, port and key of the last hop, the path's
// text as name, id NextNodeId()) appended to the live list, or the edited chain node changed
// in place (name from the name box, the path as display name, the last hop's server, port and
// key, the joined links). Takes the channel's mutex. Nothing for an empty chain, nor for an
// edited chain that has left the live list meanwhile.
ChainSaveResult SaveChainModel(ChainModel& model, Channel& channel, const std::string& chainScheme);

// Hands a save to the running channel through the channel manager: a new chain's link is
// added; an edited chain whose link changed has its old link deleted and the new one added, and
// is made active again when it was the active node.
void SendChainToChannel(const ChainSaveResult& saved, std::int32_t channelId);
