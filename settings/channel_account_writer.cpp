#include "settings/channel_account_writer.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/language_table.h"
#include "common/work_pool.h"
#include "engine/channel_manager.h"
#include "engine/node_line.h"
#include "engine/subscription_item.h"

namespace {

const char GroupMarker[] = "**groupname**";
const char ChannelMarker[] = "#channel#";
// The settings tab is not a channel and is never stored.
constexpr int SettingsTabTitleText = 19;
// Node lines made per piece of work: big enough to keep a thread busy, small enough that a few
// pieces in flight stay a few megabytes.
constexpr std::size_t NodesPerBatch = 512;

// Channel and group names and the listen host stand between ',' separators and 0x08 group
// separators. A name holding either would split the record, so they are written in a form
// that cannot: ',' as the full-width comma, 0x08 as a blank.
std::string RecordName(const std::string& name)
{
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        if (c == ',')
            safe += "\xEF\xBC\x8C";
        else if (c == '\b')
            safe += ' ';
        else
            safe += c;
    }
    return safe;
}

// The Base64 node lines of `count` nodes, each followed by 0x08.
void AppendNodeLines(const NodePtr* nodes, std::size_t count, std::string& text)
{
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        line.clear();
        SerializeNodeLine(*nodes[i], line);
        Base64EncodeAppend(line.data(), line.size(), text);
        text += '\b';
    }
}

// One channel record as a run of pieces: texts written as they stand and runs of nodes whose
// lines are made (on the pool's threads when there is one) and written in order.
class RecordWriter {
public:
    RecordWriter(PlainSink& sink, WorkPool* pool) : sink_(sink), pool_(pool) {}

    void Text(const std::string& text) { pieces_.push_back(Piece{text, nullptr, 0}); }
    void Nodes(const NodeList& nodes)
    {
        for (std::size_t i = 0; i < nodes.size(); i += NodesPerBatch)
            pieces_.push_back(Piece{std::string(), nodes.data() + i, std::min(NodesPerBatch, nodes.size() - i)});
    }

    // Writes every piece. The nodes stay untouched by others meanwhile: the caller holds the
    // channel's mutex.
    void Flush()
    {
        const std::size_t window = pool_ != nullptr ? pool_->ThreadCount() * 2 : 0;
        std::deque<Batch> running;
        std::size_t next = 0;  // the next piece to hand to the pool
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const Piece& piece = pieces_[i];
            if (piece.nodes == nullptr) {
                sink_.Write(piece.text);
                continue;
            }
            if (pool_ == nullptr) {
                std::string& text = TakeBuffer();
                AppendNodeLines(piece.nodes, piece.count, text);
                sink_.Write(text);
                spare_.push_back(std::move(text));
                continue;
            }
            for (next = next > i ? next : i; next < pieces_.size() && running.size() < window; ++next)
                if (pieces_[next].nodes != nullptr)
                    running.push_back(Start(pieces_[next]));
            Batch batch = std::move(running.front());
            running.pop_front();
            batch.done.get();
            sink_.Write(*batch.text);
            spare_.push_back(std::move(*batch.text));
        }
        pieces_.clear();
    }

private:
    struct Piece {
        std::string text;
        const NodePtr* nodes;
        std::size_t count;
    };
    struct Batch {
        std::unique_ptr<std::string> text;
        std::future<void> done;
    };

    std::string& TakeBuffer()
    {
        if (spare_.empty())
            spare_.emplace_back();
        taken_ = std::move(spare_.back());
        spare_.pop_back();
        taken_.clear();
        return taken_;
    }

    Batch Start(const Piece& piece)
    {
        Batch batch;
        batch.text = std::make_unique<std::string>(std::move(TakeBuffer()));
        std::string* text = batch.text.get();
        const NodePtr* nodes = piece.nodes;
        const std::size_t count = piece.count;
        batch.done = pool_->Submit([text, nodes, count] { AppendNodeLines(nodes, count, *text); });
        return batch;
    }

    PlainSink& sink_;
    WorkPool* pool_;
    std::vector<Piece> pieces_;
    std::vector<std::string> spare_;  // texts of finished batches, kept for their storage
    std::string taken_;
};

// A line feed in a node's transport is written as NUL (the line reader stops at line feeds).
// Done here, once per node, so that the threads making node lines only read the nodes: a node
// can stand in several groups and be written twice at the same time.
void PrepareNodes(const NodeList& nodes)
{
    for (const NodePtr& node : nodes)
        for (char& c : node->network)
            if (c == '\n')
                c = '\0';
}

void WriteChannelRecord(RecordWriter& writer, Channel& channel)
{
    const std::string name = GetChannelName(channel);
    const char* settingsTitle = GetText(SettingsTabTitleText);
    if (settingsTitle != nullptr && settingsTitle[0] != '\0' && name == settingsTitle)
        return;

    std::lock_guard<std::mutex> lock(channel.mutex);
    const std::string activeGroup = RecordName(channel.activeGroup);
    std::string text;
    text += ",";
    text += ChannelMarker;
    text += ",";
    text += RecordName(name) + ",";
    text += std::to_string(channel.proxyMode) + ",";
    text += std::to_string(channel.failoverMode) + ",";
    text += RecordName(channel.listenHost) + ",";
    text += std::to_string(channel.port.load()) + ",";
    text += std::to_string(channel.extraPort.load()) + ",";
    text += channel.systemProxy.load() ? "1," : "0,";
    text += std::to_string(channel.selectedIndex) + ",";
    text += channel.autoSelect ? "1," : "0,";
    text += channel.accountFlag ? "1," : "0,";
    text += channel.nodeLock ? "1," : "0,";
    text += activeGroup + ",";
    text += Base64Encode(FormatSubscriptionLines(channel.subscriptions));
    text += ",";
    text += '\b';
    text += GroupMarker;
    text += '\b';
    text += activeGroup;
    text += '\b';
    writer.Text(text);
    PrepareNodes(channel.nodes);
    writer.Nodes(channel.nodes);
    for (const auto& group : channel.groups) {
        if (group.first == channel.activeGroup)
            continue;
        PrepareNodes(group.second);
        writer.Text(std::string(GroupMarker) + '\b' + RecordName(group.first) + '\b');
        writer.Nodes(group.second);
    }
    writer.Flush();
}

}  // namespace

void WriteChannelAccounts(PlainSink& sink, WorkPool* pool)
{
    RecordWriter writer(sink, pool);
    for (const ChannelPtr& channel : GetChannelMap().Snapshot())
        WriteChannelRecord(writer, *channel);
}
