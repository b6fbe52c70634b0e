#include "views/chain_model.h"

#include <algorithm>
#include <mutex>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_events.h"
#include "engine/node_text.h"

const char* const kChainSeparator = "|^";

namespace {

NodeList& SideList(ChainModel& model, ChainSide side)
{
    return side == ChainSide::Chain ? model.chain : model.candidates;
}

NodePtr& SideSelection(ChainModel& model, ChainSide side)
{
    return side == ChainSide::Chain ? model.selectedHop : model.selectedCandidate;
}

// Moves `node` from the list of `from` to the end of the other list.
bool MoveAcross(ChainModel& model, ChainSide from, const NodePtr& node)
{
    NodeList& source = SideList(model, from);
    auto found = std::find(source.begin(), source.end(), node);
    if (!node || found == source.end()) return false;
    const std::size_t index = static_cast<std::size_t>(found - source.begin());
    source.erase(found);
    SideList(model, from == ChainSide::Chain ? ChainSide::Candidates : ChainSide::Chain).push_back(node);
    // The selection stays where the user's eye is: on the row that took the moved one's place.
    NodePtr& selection = SideSelection(model, from);
    if (index < source.size()) selection = source[index];
    else if (!source.empty()) selection = source.back();
    else selection = nullptr;
    return true;
}

std::string Join(const NodeList& chain, const char* separator, std::string (*piece)(const ProxyNode&))
{
    std::string text;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) text += separator;
        text += piece(*chain[i]);
    }
    return text;
}

std::string LinkOf(const ProxyNode& node)
{
    return node.link;
}

}  // namespace

bool IsChainLink(const std::string& link)
{
    return link.find(kChainSeparator) != std::string::npos;
}

std::string HopLabel(const ProxyNode& node)
{
    if (!node.displayName.empty()) return node.displayName;
    return node.server.empty() ? node.link : node.server;
}

namespace {

// The label and what may be added to it, one piece per level of HopLabelCounts; an empty piece
// adds nothing.
void LabelPieces(const ProxyNode& node, std::string (&pieces)[HopLabelCounts::Levels])
{
    pieces[0] = HopLabel(node);
    pieces[1] = ":" + std::to_string(node.port);
    pieces[2] = node.remarks.empty() ? std::string() : " " + node.remarks;
    pieces[3] = node.scheme.empty() ? std::string() : " " + node.scheme;
}

// The counting key of each level: the pieces so far, kept apart by a byte no name holds.
void LabelKeys(const std::string (&pieces)[HopLabelCounts::Levels], std::string (&keys)[HopLabelCounts::Levels])
{
    keys[0] = pieces[0];
    for (int level = 1; level < HopLabelCounts::Levels; ++level) keys[level] = keys[level - 1] + '\x1f' + pieces[level];
}

}  // namespace

void CountHopLabels(HopLabelCounts& labels, const NodeList& candidates, const NodeList& chain)
{
    for (auto& counts : labels.counts) counts.clear();
    std::string pieces[HopLabelCounts::Levels], keys[HopLabelCounts::Levels];
    // The longer keys only for labels that are shared: a label of its own is shown as it is.
    for (const NodeList* list : {&candidates, &chain}) {
        for (const NodePtr& node : *list)
            if (node) ++labels.counts[0][HopLabel(*node)];
    }
    for (const NodeList* list : {&candidates, &chain}) {
        for (const NodePtr& node : *list) {
            if (!node) continue;
            LabelPieces(*node, pieces);
            if (labels.counts[0][pieces[0]] <= 1) continue;
            LabelKeys(pieces, keys);
            for (int level = 1; level < HopLabelCounts::Levels; ++level) ++labels.counts[level][keys[level]];
        }
    }
    labels.stale = false;
}

std::string DistinctHopLabel(HopLabelCounts& labels, const ProxyNode& node)
{
    std::string pieces[HopLabelCounts::Levels], keys[HopLabelCounts::Levels];
    LabelPieces(node, pieces);
    LabelKeys(pieces, keys);
    std::string shown = pieces[0];
    for (int level = 0; level < HopLabelCounts::Levels; ++level) {
        if (level > 0) shown += pieces[level];
        const auto found = labels.counts[level].find(keys[level]);
        if (found == labels.counts[level].end()) {
            labels.stale = true;
            return pieces[0];
        }
        if (found->second <= 1) return shown;
    }
    // The same in every respect: nothing tells them apart, the fullest label is the fairest.
    return shown;
}

std::vector<std::string> SplitChainLink(const std::string& link)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = link.find(kChainSeparator, start);
        pieces.push_back(link.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return pieces;
}

NodePtr MakeHopFromLink(const std::string& link)
{
    NodePtr hop = CreateNodeFromLink(link, nullptr, std::string(), false);
    if (!hop) {
        hop = std::make_shared<ProxyNode>();
        hop->link = link;
        hop->id = NextNodeId();
    }
    return hop;
}

void OpenChainModel(ChainModel& model, const NodeList& candidates, std::int32_t selectedRow,
                    const std::string& defaultName, Channel* channel, HopFromLink makeHop)
{
    model.chain.clear();
    model.editedChain = nullptr;
    model.selectedCandidate = nullptr;
    model.selectedHop = nullptr;
    model.drag = ChainDrag();
    model.candidates = candidates;

    std::string name = defaultName;
    std::vector<std::string> missing;  // the links of hops no candidate has, by chain position
    {
        std::unique_lock<std::mutex> lock;
        if (channel != nullptr) lock = std::unique_lock<std::mutex>(channel->mutex);
        if (selectedRow >= 0 && static_cast<std::size_t>(selectedRow) < model.candidates.size()) {
            const NodePtr& row = model.candidates[static_cast<std::size_t>(selectedRow)];
            if (row && IsChainLink(row->link)) {
                model.editedChain = row;
                name = row->name;
                for (const std::string& piece : SplitChainLink(row->link)) {
                    auto found = std::find_if(model.candidates.begin(), model.candidates.end(),
                                              [&](const NodePtr& n) { return n && n->link == piece; });
                    if (found != model.candidates.end()) {
                        model.chain.push_back(*found);
                        model.candidates.erase(found);
                        missing.emplace_back();
                    } else {
                        model.chain.push_back(nullptr);
                        missing.push_back(piece);
                    }
                }
            }
        }
        model.candidates.erase(std::remove_if(model.candidates.begin(), model.candidates.end(),
                                              [](const NodePtr& n) { return !n || IsChainLink(n->link); }),
                               model.candidates.end());
    }
    // A hop deleted from the channel since the chain was saved is still part of the chain: Save
    // must write it back, not a shorter chain.
    for (std::size_t i = 0; i < model.chain.size(); ++i)
        if (!model.chain[i]) model.chain[i] = makeHop(missing[i]);
    model.chain.erase(std::remove(model.chain.begin(), model.chain.end(), nullptr), model.chain.end());

    const std::size_t length = std::min(name.size(), sizeof(model.chainName) - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length), model.chainName);
    model.chainName[length] = '\0';
}

bool MoveToChain(ChainModel& model, const NodePtr& node)
{
    return MoveAcross(model, ChainSide::Candidates, node);
}

bool MoveToCandidates(ChainModel& model, const NodePtr& node)
{
    return MoveAcross(model, ChainSide::Chain, node);
}

void ClearChain(ChainModel& model)
{
    model.candidates.insert(model.candidates.end(), model.chain.begin(), model.chain.end());
    model.chain.clear();
    model.selectedHop = nullptr;
}

bool BeginDrag(ChainModel& model, ChainSide side, std::size_t index, float grabX, float grabY, float width,
               float height)
{
    if (side == ChainSide::None || model.drag.node) return false;
    NodeList& list = SideList(model, side);
    if (index >= list.size()) return false;
    model.drag.node = list[index];
    model.drag.from = side;
    model.drag.fromIndex = index;
    model.drag.grabX = grabX;
    model.drag.grabY = grabY;
    model.drag.width = width;
    model.drag.height = height;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void EndDrag(ChainModel& model, ChainSide target, std::size_t before)
{
    if (!model.drag.node) return;
    if (target == ChainSide::None) {
        target = model.drag.from;
        before = model.drag.fromIndex;
    }
    NodeList& list = SideList(model, target);
    before = std::min(before, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(before), model.drag.node);
    // A hop dragged out of the chain is no longer the chain's selection, nor a candidate the
    // candidates' one.
    if (target != model.drag.from && SideSelection(model, model.drag.from) == model.drag.node)
        SideSelection(model, model.drag.from) = nullptr;
    model.drag = ChainDrag();
}

std::size_t DropSlot(float firstTop, float itemHeight, float pitch, std::size_t count, float pointerY)
{
    if (pitch <= 0.0f || pointerY < firstTop) return count;
    const float offset = pointerY - firstTop;
    const std::size_t index = static_cast<std::size_t>(offset / pitch);
    if (index >= count) return count;
    // In the spacing between two items the pointer is over neither.
    if (offset - static_cast<float>(index) * pitch >= itemHeight) return count;
    return index;
}

std::vector<std::string> ChainPathSteps(const NodeList& chain, const std::string& local, const std::string& website,
                                        HopLabelCounts* labels)
{
    std::vector<std::string> steps;
    if (chain.empty()) return steps;
    auto label = [labels](const ProxyNode& node) {
        return labels != nullptr ? DistinctHopLabel(*labels, node) : HopLabel(node);
    };
    steps.push_back(local);
    steps.push_back(label(*chain.front()));
    if (chain.size() == 2) steps.push_back(label(*chain[1]));
    if (chain.size() > 2) {
        steps.push_back("......");
        steps.push_back(label(*chain.back()));
    }
    steps.push_back(website);
    return steps;
}

std::string JoinChainLinks(const NodeList& chain)
{
    return Join(chain, kChainSeparator, LinkOf);
}

std::string JoinChainLabels(const NodeList& chain)
{
    return Join(chain, "-->", HopLabel);
}

std::string ChainTestTag(std::int32_t channelId, std::int32_t testNodeId, std::int32_t timeoutSeconds,
                         const std::string& group)
{
    return FormatTestTag(std::to_string(channelId), testNodeId, "mainprogress", "TestChainedProxy", timeoutSeconds,
                         group);
}

ChainSaveResult SaveChainModel(ChainModel& model, Channel& channel, const std::string& chainScheme)
{
    ChainSaveResult result;
    if (model.chain.empty()) return result;
    std::lock_guard<std::mutex> lock(channel.mutex);
    const std::string path = JoinChainLabels(model.chain);
    const std::string link = JoinChainLinks(model.chain);
    const ProxyNode& last = *model.chain.back();
    // The chain is reached through its first hop, yet the table and the speed results know it
    // by where it leaves: the last hop's server, port and key.
    auto takeExit = [&last](ProxyNode& node) {
        node.server = last.server;
        node.port = last.port;
        node.key = last.key.empty() ? last.server + ":" + std::to_string(last.port) : last.key;
    };
    if (!model.editedChain) {
        auto node = std::make_shared<ProxyNode>();
        node->scheme = chainScheme;
        takeExit(*node);
        node->displayName = last.displayName;
        node->name = path;
        node->link = link;
        node->id = NextNodeId();
        channel.nodes.push_back(node);
        result.node = node;
        result.added = true;
        return result;
    }
    // A chain deleted from the channel while the builder was open is not brought back.
    if (std::find(channel.nodes.begin(), channel.nodes.end(), model.editedChain) == channel.nodes.end())
        return result;
    ProxyNode& edited = *model.editedChain;
    result.node = model.editedChain;
    result.oldLink = edited.link;
    result.wasActive = edited.active != 0 || (!edited.link.empty() && channel.activeNode.link == edited.link);
    edited.name = model.chainName;
    edited.displayName = path;
    takeExit(edited);
    edited.link = link;
    return result;
}

void SendChainToChannel(const ChainSaveResult& saved, std::int32_t channelId)
{
    if (!saved.node) return;
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    ChannelManager& manager = GetChannelManager();
    const std::string key = GetChannelKey(*channel);
    std::string link;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        link = saved.node->link;
    }
    // One link with no line end: a trailing "\n" would make the add hand the engine an empty
    // link as well.
    if (saved.added) {
        manager.StartAddNodeThread(key, link);
        return;
    }
    if (link == saved.oldLink) return;
    // One worker keeps the order the engine needs: the old link out, the new one in, and only
    // then the channel's active node switched to it.
    const NodePtr node = saved.node;
    const std::string oldLink = saved.oldLink;
    const bool reactivate = saved.wasActive;
    StartWorker("chain save", [channelId, key, link, oldLink, node, reactivate] {
        ProxyNode old;
        old.link = oldLink;
        GetChannelManager().DeleteChannelNode(old, channelId);
        AddNodeToChannelThread(key, link);
        if (!reactivate) return;
        ChannelPtr live = FindChannel(channelId);
        if (!live) return;
        std::lock_guard<std::mutex> lock(live->mutex);
        if (std::find(live->nodes.begin(), live->nodes.end(), node) == live->nodes.end()) return;
        GetChannelManager().ActivateChannelNode(*node, *live);
    });
}
