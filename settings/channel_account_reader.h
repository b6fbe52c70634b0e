#pragma once
#include <cstddef>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "engine/channel_manager.h"

class NodeArena;
class WorkPool;

// A channel read from the channel-account text, with its proxy groups, not yet registered.
struct StoredChannel {
    ChannelPtr channel;
    GroupNodes groups;
};

// Reads the channel-account text as it arrives: ',' separated records that begin with the
// channel marker and hold 14 fields, the last one the 0x08 separated group part (a group
// marker, the group's name, then the group's Base64 node lines). A record cut short by the end
// of the text is left out. With a pool, the node lines are read on its threads while the text
// still arrives.
class ChannelAccountReader {
public:
    // `arena`, when not null, gives the nodes their memory (see node_arena.h).
    ChannelAccountReader(WorkPool* pool, NodeArena* arena = nullptr);
    ChannelAccountReader(const ChannelAccountReader&) = delete;
    ChannelAccountReader& operator=(const ChannelAccountReader&) = delete;
    ~ChannelAccountReader();

    void Feed(const char* text, std::size_t length);
    // Ends the text: the channels read, in the order of their records.
    std::vector<StoredChannel> Finish();

private:
    struct Batch {
        std::string text;  // Base64 node lines, each followed by 0x08
        NodeList nodes;
        std::future<void> done;
    };
    struct PendingGroup {
        std::string name;
        std::vector<Batch*> batches;
    };
    struct PendingChannel {
        ChannelPtr channel;
        std::vector<PendingGroup> groups;
    };
    enum class Mode { Seek, Fields, Groups };
    enum class GroupPiece { First, Name, Line, Done };

    void EndTopPiece();
    void GroupBytes(const char* text, std::size_t length);
    void GroupPieceBytes(const char* text, std::size_t length);
    void EndGroupPiece(bool bySeparator);
    void EndGroupPart();
    Batch& CurrentBatch();
    void SubmitBatch();
    void WaitOldest();

    WorkPool* pool_;
    NodeArena* arena_;
    Mode mode_ = Mode::Seek;
    std::string piece_;  // the piece sought for the channel marker (its first characters)
    std::string fields_[14];
    int fieldIndex_ = 0;
    GroupPiece groupPiece_ = GroupPiece::First;
    std::string groupName_;
    int markerMatch_ = 0;  // characters of the group marker the piece matched so far; -1: not it
    std::size_t pieceLength_ = 0;
    PendingChannel channel_;  // the record being read
    Batch* batch_ = nullptr;  // the batch the current group's lines go to
    std::size_t batchLines_ = 0;
    std::vector<PendingChannel> channels_;
    std::deque<Batch> batches_;
    std::deque<Batch*> running_;  // submitted and not yet collected, oldest first
    std::vector<std::string> spare_;
};
