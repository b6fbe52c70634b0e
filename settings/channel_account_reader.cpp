#include "settings/channel_account_reader.h"

#include <cstring>
#include <set>
#include <utility>

#include "common/base64.h"
#include "common/work_pool.h"
#include "engine/node_line.h"
#include "engine/subscription_item.h"
#include "settings/setting_values.h"

namespace {

const char GroupMarker[] = "**groupname**";
constexpr int GroupMarkerLength = sizeof(GroupMarker) - 1;
const char ChannelMarker[] = "#channel#";
constexpr std::size_t ChannelMarkerLength = sizeof(ChannelMarker) - 1;
constexpr std::size_t LinesPerBatch = 512;
constexpr std::size_t BytesPerBatch = 512u << 10;

// A number field of a channel record; the format always carries decimal numbers there, so
// anything else (a damaged file) keeps the field's default.
void ReadSignedField(const std::string& text, std::int32_t& field)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::int32_t magnitude = 0;
    if (!ReadIntValue(negative ? text.substr(1) : text, magnitude) || text.find('.') != std::string::npos)
        return;
    field = negative ? -magnitude : magnitude;
}

// A channel's name is the address the engine runs it under ("127.0.0.1:2080") unless the user
// renamed it: where the port field was lost, such a name still tells where the clients look.
bool AddressInName(const std::string& name, std::string& host, std::int32_t& port)
{
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos || colon == 0 || name.size() - colon - 1 > 5)
        return false;
    std::int32_t value = 0;
    if (!ReadIntValue(name.substr(colon + 1), value) || name.find('.', colon) != std::string::npos || value <= 0 ||
        value > 65535)
        return false;
    host = name.substr(0, colon);
    port = value;
    return true;
}

// The nodes of a batch's lines; a line that decodes to 10 bytes or fewer, or does not read as a
// node, is left out. Those that do not read, and with `strict` those that are not canonical
// Base64 (a damaged text), are counted in `unread`.
void ReadBatch(const std::string& text, NodeList& nodes, NodeArena* arena, bool strict, std::size_t& unread)
{
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\b', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view encoded(text.data() + start, end - start);
        Base64DecodeInto(encoded, line);
        if (line.size() > 10) {
            const bool whole = !strict || (encoded.size() % 4 == 0 && IsCanonicalBase64(std::string(encoded)));
            NodePtr node = whole ? ParseNodeLine(line, arena) : nullptr;
            if (node)
                nodes.push_back(std::move(node));
            else
                ++unread;
        }
        start = end + 1;
    }
}

}  // namespace

ChannelAccountReader::ChannelAccountReader(WorkPool* pool, NodeArena* arena) : pool_(pool), arena_(arena) {}

ChannelAccountReader::~ChannelAccountReader()
{
    // The pool's threads write into the batches: none may be left running on freed ones.
    for (Batch* batch : running_)
        if (batch->done.valid())
            batch->done.wait();
}

void ChannelAccountReader::Feed(const char* text, std::size_t length, bool damaged)
{
    feedDamaged_ = damaged;
    const char* end = text + length;
    while (text < end) {
        const char* comma = static_cast<const char*>(std::memchr(text, ',', end - text));
        const char* stop = comma != nullptr ? comma : end;
        const std::size_t span = stop - text;
        // The group part begins with a separator, which no field and no marker holds: where one
        // comes early, fields or the channel marker were lost in a damage.
        const char* separator = mode_ == Mode::Groups ? nullptr : static_cast<const char*>(std::memchr(text, '\b', span));
        switch (mode_) {
        case Mode::Seek:
            if (separator != nullptr) {
                StartOrphanGroups();
                GroupBytes(separator, stop - separator);
                break;
            }
            // Only a piece as long as the marker can be it; longer ones are not kept.
            if (piece_.size() <= ChannelMarkerLength)
                piece_.append(text, span < ChannelMarkerLength + 1 ? span : ChannelMarkerLength + 1);
            break;
        case Mode::Fields: {
            const int field = fieldIndex_ < 13 ? fieldIndex_ : 13;
            if (separator != nullptr) {
                fields_[field].append(text, separator - text);
                // Unless the group part came as the 14th piece, a field separator was lost or
                // made by the damage: the fields from the first one it touched are misplaced.
                if (fieldIndex_ != 14 || headerPieceLength_ > 0 || separator != text) {
                    int first = field;
                    for (int i = 1; i < field; ++i) {
                        if (fieldDamaged_[i]) {
                            first = i;
                            break;
                        }
                    }
                    for (int i = first; i < 14; ++i)
                        fieldDamaged_[i] = true;
                }
                StartGroups();
                GroupBytes(separator, stop - separator);
                break;
            }
            if (damaged && span > 0)
                fieldDamaged_[field] = true;
            headerPieceLength_ += span;
            if (fieldIndex_ < 14)
                fields_[field].append(text, span);
            break;
        }
        case Mode::Groups:
            GroupBytes(text, span);
            break;
        }
        text = stop;
        if (comma != nullptr) {
            if (mode_ == Mode::Groups && damaged)
                GroupBytes(",", 1);  // a comma made by the damage: part of the piece it spoils
            else if (mode_ == Mode::Groups)
                EndGroupPart();
            else
                EndTopPiece();
            ++text;
        }
    }
    feedDamaged_ = false;
}

void ChannelAccountReader::EndTopPiece()
{
    if (mode_ == Mode::Seek) {
        if (piece_ == ChannelMarker) {
            mode_ = Mode::Fields;
            fieldIndex_ = 1;
            headerPieceLength_ = 0;
            for (std::string& field : fields_)
                field.clear();
            for (bool& damaged : fieldDamaged_)
                damaged = false;
        }
        piece_.clear();
        return;
    }
    headerPieceLength_ = 0;
    if (++fieldIndex_ < 14)
        return;
    // A header a damage touched may hold a piece more or less: its group part is the piece that
    // begins with the separator.
    for (int i = 1; i < 14; ++i)
        if (fieldDamaged_[i])
            return;
    // The fields are complete; the group part follows.
    StartGroups();
}

void ChannelAccountReader::StartGroups()
{
    mode_ = Mode::Groups;
    auto channel = std::make_shared<Channel>();
    const bool* lost = fieldDamaged_;
    recovered_ = false;
    for (int i = 1; i < 14; ++i)
        recovered_ = recovered_ || lost[i];
    if (recovered_)
        ++lostRecords_;
    // A field the damage touched keeps the default a new channel has.
    SetChannelListenHost(*channel, lost[4] ? "127.0.0.1" : fields_[4]);
    std::int32_t port = channel->port.load();
    std::string nameHost;
    const bool portInName = lost[5] && !lost[1] && AddressInName(fields_[1], nameHost, port) &&
                            (lost[4] || nameHost == fields_[4]);
    if (portInName && lost[4])
        SetChannelListenHost(*channel, nameHost);
    if (!lost[5])
        ReadSignedField(fields_[5], port);
    channel->port = port;
    SetChannelName(*channel, lost[1] ? GetChannelKey(*channel) : fields_[1]);
    if (!lost[2])
        ReadSignedField(fields_[2], channel->proxyMode);
    if (!lost[3])
        ReadSignedField(fields_[3], channel->failoverMode);
    std::int32_t extraPort = channel->extraPort.load();
    if (!lost[6])
        ReadSignedField(fields_[6], extraPort);
    channel->extraPort = extraPort;
    if (!lost[7] && fields_[7] == "1")
        channel->systemProxy = 1;
    if (!lost[8])
        ReadSignedField(fields_[8], channel->selectedIndex);
    if (!lost[9])
        channel->autoSelect = fields_[9] == "1" ? 1 : 0;
    if (!lost[10])
        channel->accountFlag = fields_[10] == "1" ? 1 : 0;
    if (!lost[11])
        channel->nodeLock = fields_[11] == "1" ? 1 : 0;
    if (!lost[12])
        channel->activeGroup = fields_[12];
    if (!lost[13])
        ParseSubscriptionLines(Base64Decode(fields_[13]), channel->subscriptions);
    channel_ = PendingChannel{channel, {}, lost[12], recovered_, lost[5] && !portInName, lost[1]};
    ResetGroupReading();
}

// A channel's group part is read from its first piece, with no batch of node lines under way.
void ChannelAccountReader::ResetGroupReading()
{
    groupPiece_ = GroupPiece::First;
    markerMatch_ = 0;
    pieceLength_ = 0;
    pieceDamaged_ = false;
    looseLine_.clear();
    batch_ = nullptr;
    groupNames_.clear();
}

void ChannelAccountReader::StartOrphanGroups()
{
    piece_.clear();
    if (!channels_.empty() && channels_.back().settingsLost && channels_.back().groups.empty()) {
        // The separator that the damage put into the header before ended that channel early,
        // and its fields' commas ended its group part: these groups are its own.
        channel_ = std::move(channels_.back());
        channels_.pop_back();
        mode_ = Mode::Groups;
        recovered_ = true;
        ResetGroupReading();
        return;
    }
    for (std::string& field : fields_)
        field.clear();
    for (bool& damaged : fieldDamaged_)
        damaged = true;
    StartGroups();
}

void ChannelAccountReader::GroupBytes(const char* text, std::size_t length)
{
    const char* end = text + length;
    while (text < end) {
        const char* separator = static_cast<const char*>(std::memchr(text, '\b', end - text));
        const char* stop = separator != nullptr ? separator : end;
        GroupPieceBytes(text, stop - text);
        text = stop;
        if (separator != nullptr) {
            EndGroupPiece(true);
            ++text;
        }
    }
}

void ChannelAccountReader::GroupPieceBytes(const char* text, std::size_t length)
{
    if (feedDamaged_ && length > 0)
        pieceDamaged_ = true;
    switch (groupPiece_) {
    case GroupPiece::First:
    case GroupPiece::Done:
        return;
    case GroupPiece::Name:
        groupName_.append(text, length);
        return;
    case GroupPiece::Line:
        break;
    }
    if (markerMatch_ >= 0) {
        if (markerMatch_ + length <= static_cast<std::size_t>(GroupMarkerLength) &&
            std::memcmp(GroupMarker + markerMatch_, text, length) == 0)
            markerMatch_ += static_cast<int>(length);
        else
            markerMatch_ = -1;
    }
    pieceLength_ += length;
    // Lines before the first group belong to none and are not read; in a channel whose fields
    // were damaged they are the lines of a group whose marker was lost, and go to its active
    // group.
    if (!channel_.groups.empty())
        CurrentBatch().text.append(text, length);
    else if (recovered_)
        looseLine_.append(text, length);
}

void ChannelAccountReader::EndGroupPiece(bool bySeparator)
{
    switch (groupPiece_) {
    case GroupPiece::First:
        groupPiece_ = GroupPiece::Line;
        break;
    case GroupPiece::Name:
        SubmitBatch();
        if (!bySeparator) {
            // The writer ends every name with a separator: the text was cut inside this one.
            ++lostRecords_;
            groupName_.clear();
            groupPiece_ = GroupPiece::Done;
            break;
        }
        if (pieceDamaged_) {
            // The name, and maybe a line run into it, was lost: the channel's first group is its
            // active one.
            ++lostRecords_;
            if (channel_.groups.empty() && !channel_.activeGroupLost)
                groupName_ = channel_.channel->activeGroup;
        }
        if (groupNames_.count(groupName_) != 0) {
            // The writer writes each group of a channel once: a name that comes again begins the
            // group part of the next channel, whose header a damage spoiled with every comma in
            // it, so that it ran on as this one's. Its lines make a channel of their own, told
            // as one whose settings were lost, rather than a group the channel drops.
            std::string name = std::move(groupName_);
            EndChannel();
            for (std::string& field : fields_)
                field.clear();
            for (bool& damaged : fieldDamaged_)
                damaged = true;
            StartGroups();
            groupName_ = std::move(name);
        }
        AddGroup(std::move(groupName_));
        groupName_.clear();
        groupPiece_ = GroupPiece::Line;
        break;
    case GroupPiece::Line:
        if (markerMatch_ == GroupMarkerLength) {
            if (!channel_.groups.empty()) {
                std::string& text = CurrentBatch().text;
                text.resize(text.size() - pieceLength_);
            }
            // A marker with no name after it ends the group part.
            groupPiece_ = bySeparator ? GroupPiece::Name : GroupPiece::Done;
        } else if ((pieceDamaged_ || !bySeparator) && pieceLength_ > 0) {
            // A line the damage touched is lost; the lines around it are whole. So is a line
            // without its separator, which the writer puts after every one: the text was cut
            // in it, and a shortened line would read as another node. Before the first group
            // it may have been the group's marker: the lines after it are the active group's.
            if (!channel_.groups.empty()) {
                std::string& text = CurrentBatch().text;
                text.resize(text.size() - pieceLength_);
            } else {
                recovered_ = true;
            }
            ++lostRecords_;
        } else if (pieceLength_ > 0 && channel_.groups.empty() && recovered_) {
            // The first line of a group whose marker was lost: it goes to the active group.
            AddGroup(channel_.channel->activeGroup);
            Batch& batch = CurrentBatch();
            batch.text += looseLine_;
            batch.text += '\b';
            ++batchLines_;
        } else if (pieceLength_ > 0 && !channel_.groups.empty()) {
            Batch& batch = CurrentBatch();
            batch.text += '\b';
            if (++batchLines_ >= LinesPerBatch || batch.text.size() >= BytesPerBatch)
                SubmitBatch();
        }
        break;
    case GroupPiece::Done:
        break;
    }
    markerMatch_ = 0;
    pieceLength_ = 0;
    pieceDamaged_ = false;
    looseLine_.clear();
}

void ChannelAccountReader::AddGroup(std::string name)
{
    groupNames_.insert(name);
    channel_.groups.push_back(PendingGroup{std::move(name), {}});
}

void ChannelAccountReader::EndGroupPart()
{
    EndGroupPiece(false);
    SubmitBatch();
    EndChannel();
}

void ChannelAccountReader::EndChannel()
{
    // The active group's name was lost: the first group read is the one the channel shows.
    if (channel_.activeGroupLost && !channel_.groups.empty())
        channel_.channel->activeGroup = channel_.groups.front().name;
    channels_.push_back(std::move(channel_));
    channel_ = PendingChannel();
    mode_ = Mode::Seek;
}

ChannelAccountReader::Batch& ChannelAccountReader::CurrentBatch()
{
    if (batch_ == nullptr) {
        batches_.emplace_back();
        batch_ = &batches_.back();
        if (!spare_.empty()) {
            batch_->text = std::move(spare_.back());
            spare_.pop_back();
            batch_->text.clear();
        }
        channel_.groups.back().batches.push_back(batch_);
        batchLines_ = 0;
    }
    return *batch_;
}

void ChannelAccountReader::SubmitBatch()
{
    Batch* batch = batch_;
    batch_ = nullptr;
    if (batch == nullptr)
        return;
    const bool strict = strictLines_;
    if (pool_ == nullptr) {
        ReadBatch(batch->text, batch->nodes, arena_, strict, batch->unread);
        spare_.push_back(std::move(batch->text));
        return;
    }
    // A few batches in flight per thread: the text waiting to be read stays a few megabytes.
    if (running_.size() >= pool_->ThreadCount() * 3)
        WaitOldest();
    NodeArena* arena = arena_;
    batch->done = pool_->Submit([batch, arena, strict] { ReadBatch(batch->text, batch->nodes, arena, strict, batch->unread); });
    running_.push_back(batch);
}

void ChannelAccountReader::WaitOldest()
{
    Batch* oldest = running_.front();
    running_.pop_front();
    oldest->done.get();
    spare_.push_back(std::move(oldest->text));
}

std::vector<StoredChannel> ChannelAccountReader::Finish()
{
    if (mode_ == Mode::Groups)
        EndGroupPart();
    else if (mode_ == Mode::Fields || !piece_.empty())
        ++lostRecords_;  // a channel record cut off in its header
    while (!running_.empty())
        WaitOldest();
    // A channel whose port was lost listens where no other channel read does: two on one port
    // would have the engine move one of them, away from the port the user is told.
    std::set<std::int32_t> ports;
    for (const PendingChannel& pending : channels_)
        if (!pending.portLost)
            ports.insert(pending.channel->port.load());
    std::int32_t freePort = Channel().port.load();
    for (PendingChannel& pending : channels_) {
        if (!pending.portLost)
            continue;
        while (freePort < 65535 && ports.count(freePort) != 0)
            ++freePort;
        pending.channel->port = freePort;
        ports.insert(freePort);
        if (pending.nameLost)
            SetChannelName(*pending.channel, GetChannelKey(*pending.channel));
    }
    std::vector<StoredChannel> stored;
    stored.reserve(channels_.size());
    for (PendingChannel& pending : channels_) {
        StoredChannel channel{pending.channel, {}, pending.settingsLost};
        for (PendingGroup& group : pending.groups) {
            NodeList nodes;
            std::size_t count = 0;
            for (Batch* batch : group.batches) {
                count += batch->nodes.size();
                lostRecords_ += batch->unread;
            }
            nodes.reserve(count);
            for (Batch* batch : group.batches) {
                for (NodePtr& node : batch->nodes)
                    nodes.push_back(std::move(node));
                batch->nodes = NodeList();
            }
            channel.groups.emplace_back(std::move(group.name), std::move(nodes));
        }
        stored.push_back(std::move(channel));
    }
    channels_.clear();
    batches_.clear();
    mode_ = Mode::Seek;
    return stored;
}
