#pragma once
#include <cstddef>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "engine/channel_manager.h"

class NodeArena;
class WorkPool;

// A channel read from the channel-account text, with its proxy groups, not yet registered.
struct StoredChannel {
    ChannelPtr channel;
    GroupNodes groups;
    // A damage cost some of the channel's own settings (its header): they have a new channel's
    // values, and the user is to be told which port it listens on now.
    bool settingsLost = false;
};

// Reads the channel-account text as it arrives: ',' separated records that begin with the
// channel marker and hold 14 fields, the last one the 0x08 separated group part (a group
// marker, the group's name, then the group's Base64 node lines). A record cut short by the end
// of the text is left out. With a pool, the node lines are read on its threads while the text
// still arrives.
//
// A damaged text costs the records the damage touches: a node line touched is left out, a
// channel's field touched keeps its default, and the node lines of a group part whose channel
// marker was lost make a channel of their own, unless they follow a header the damage cut short,
// whose channel they are; so do those of a group part that ran on into the channel before's (a
// group name read twice in one channel). A lost port is taken from the channel's name where that
// is its address ("host:port", as the engine names a channel), else it is the first one from a
// new channel's that no other channel read listens on.
class ChannelAccountReader {
public:
    // `arena`, when not null, gives the nodes their memory (see node_arena.h).
    ChannelAccountReader(WorkPool* pool, NodeArena* arena = nullptr);
    ChannelAccountReader(const ChannelAccountReader&) = delete;
    ChannelAccountReader& operator=(const ChannelAccountReader&) = delete;
    ~ChannelAccountReader();

    // `damaged`: the bytes come from a damaged part of the text.
    void Feed(const char* text, std::size_t length, bool damaged = false);
    // The text was found damaged: a node line that is not canonical Base64 is left out too.
    void SetDamaged() { strictLines_ = true; }
    // Ends the text: the channels read, in the order of their records.
    std::vector<StoredChannel> Finish();
    // After Finish: the node lines and channel fields that could not be read.
    std::size_t LostRecords() const { return lostRecords_; }

private:
    struct Batch {
        std::string text;  // Base64 node lines, each followed by 0x08
        NodeList nodes;
        std::size_t unread = 0;  // lines that did not read as nodes
        std::future<void> done;
    };
    struct PendingGroup {
        std::string name;
        std::vector<Batch*> batches;
    };
    struct PendingChannel {
        ChannelPtr channel;
        std::vector<PendingGroup> groups;
        bool activeGroupLost = false;
        bool settingsLost = false;
        bool portLost = false;
        bool nameLost = false;
    };
    enum class Mode { Seek, Fields, Groups };
    enum class GroupPiece { First, Name, Line, Done };

    void EndTopPiece();
    void StartGroups();
    void StartOrphanGroups();
    void ResetGroupReading();
    void GroupBytes(const char* text, std::size_t length);
    void GroupPieceBytes(const char* text, std::size_t length);
    void EndGroupPiece(bool bySeparator);
    void EndGroupPart();
    void EndChannel();
    void AddGroup(std::string name);
    Batch& CurrentBatch();
    void SubmitBatch();
    void WaitOldest();

    WorkPool* pool_;
    NodeArena* arena_;
    Mode mode_ = Mode::Seek;
    std::string piece_;  // the piece sought for the channel marker (its first characters)
    std::string fields_[14];
    bool fieldDamaged_[14] = {};
    int fieldIndex_ = 0;             // the header piece being read; past 13 when a damage added some
    std::size_t headerPieceLength_ = 0;
    bool feedDamaged_ = false;   // the bytes fed now come from a damaged part
    bool pieceDamaged_ = false;  // the group piece being read holds some of them
    bool recovered_ = false;     // the channel being read lost fields or its marker
    bool strictLines_ = false;
    std::string looseLine_;  // a line before the first group of a channel whose fields were lost
    std::size_t lostRecords_ = 0;
    GroupPiece groupPiece_ = GroupPiece::First;
    std::string groupName_;
    int markerMatch_ = 0;  // characters of the group marker the piece matched so far; -1: not it
    std::size_t pieceLength_ = 0;
    PendingChannel channel_;  // the record being read
    std::set<std::string> groupNames_;  // of its groups read so far
    Batch* batch_ = nullptr;  // the batch the current group's lines go to
    std::size_t batchLines_ = 0;
    std::vector<PendingChannel> channels_;
    std::deque<Batch> batches_;
    std::deque<Batch*> running_;  // submitted and not yet collected, oldest first
    std::vector<std::string> spare_;
};
