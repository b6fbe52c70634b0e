#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/base64_stream.h"
#include "settings/base64_recovery.h"
#include "settings/channel_account_reader.h"

class NodeArena;
class WorkPool;

// What the value of a key holds as the writer makes it: a damage that leaves a value of another
// shape is seen by it.
enum class ValueShape {
    Unknown,      // no key of ours
    Number,       // signed decimal
    Flag,         // decimal
    Text,         // one line of printable text
    Base64,       // canonical Base64
    Base64Lines,  // canonical Base64 of lines each ending in a line feed; damage costs the lines it touches
    // Canonical Base64 of pieces each ending in ';', whose places count: damage costs the pieces
    // it touches, and each run of them lost becomes one piece of LostPiece.
    Base64Pieces,
    Accounts,     // the channel accounts
};

// Stands for the pieces a damage cost in a Base64Pieces value; those before it count from the
// first piece, those after it from the last one.
extern const char LostPiece[];

// The records of a plain settings text, read and not yet applied.
struct ParsedSettings {
    // Every record but the channel accounts, in the order read: key, value.
    std::vector<std::pair<std::string, std::string>> values;
    // The last channel-account value decoded to a text that is not empty; its channels.
    bool haveAccounts = false;
    std::vector<StoredChannel> channels;
    // Key lines read: a text that is not empty yet holds none is not a settings text.
    std::size_t keyCount = 0;
    // Some of the text was damaged (characters out of place, lines that belong to no record),
    // and the records that were lost to it.
    bool damaged = false;
    std::size_t lostRecords = 0;
    // Key lines that name a key of the settings record (see SetKeyShapes).
    std::size_t knownKeyCount = 0;
    // The last key line read: the writer ends the text with the subscription record.
    std::string lastKey;
    // Read as it arrives: damage found only in the records before the channel accounts' key line,
    // which a damage leaves to be read again, block by block, on their own. `headEnd`: where that
    // key line's line feed stands in the text; `headValues`: the values read before it.
    bool headDamaged = false;
    std::size_t headEnd = static_cast<std::size_t>(-1);
    std::size_t headValues = 0;
};

// Reads the plain settings text ("\n#Key\nValue" records, one value line after each key) as it
// arrives. The value line after a key is the value even when it begins with '#'; a blank line
// there leaves the key without a value; a line that is neither a key nor right after one is
// another value of the last key. One CR at a line's end is not part of it.
class SettingsTextReader {
public:
    // `streamAccounts`: the channel-account value is decoded as it arrives, which only a
    // canonical Base64 value allows (anything else fails the read). Otherwise the value is
    // gathered, up to the next key line, and decoded whole; a value that is not canonical is
    // damaged, and is decoded so that the damage costs only the records it touches.
    SettingsTextReader(WorkPool* pool, bool streamAccounts, NodeArena* arena = nullptr);
    // The text was deciphered from the file: the writer makes every line a record's, so a line
    // that belongs to none is damage, and a damage spoils whole cipher blocks.
    void SetDeciphered() { deciphered_ = true; }
    // Spans of the text known to be damaged (cipher blocks that deciphered to noise), in order:
    // a value line they touch is lost, and the channel-account bytes from them are damaged.
    void SetSpoiled(std::vector<DamagedSpan> spans) { spoiled_ = std::move(spans); }
    // Tells the keys of the settings record and the shapes of their values: a text that holds
    // none of them is known, and in a deciphered text a key line or value of any other shape is
    // damage, as is a line after a value unless it is a text's second line (which replaces the
    // first). A line of the channel accounts' shape whose key line a damage spoiled is read as
    // the channel accounts. `textFits` tells a text value from noise.
    void SetKeyShapes(ValueShape (*shapeOf)(const std::string& key), bool (*textFits)(const std::string& text))
    {
        shapeOf_ = shapeOf;
        textFits_ = textFits;
    }

    // The reader tells a NUL in the text for damage itself: it checks every line's shape.
    bool FindsDamage() const { return deciphered_ && shapeOf_ != nullptr; }

    // False once the read failed.
    bool Feed(const char* text, std::size_t length);
    bool Finish(ParsedSettings& parsed);

private:
    enum class Line { Start, Skip, Key, Value, Accounts, Gathered };

    void StartLine(char first);
    void LineBytes(const char* text, std::size_t length);
    void EndLine();
    void FeedAccounts(const char* text, std::size_t length);
    void FinishAccounts();
    void StrayLine();
    void EndValue();
    bool Fits(const std::string& value) const;
    void Damage(std::size_t begin, std::size_t end, bool inLine);
    void SpoilBlocks(std::size_t first, std::size_t last);
    void TakeValue(std::size_t begin, std::size_t end);
    void TakeRecoveredLines(std::size_t begin);
    void GatherLine();
    void FinishGathered();
    void OpenAccounts(std::size_t begin);
    std::vector<DamagedSpan> SpoiledWithin(std::size_t offset, std::size_t length) const;

    WorkPool* pool_;
    bool streamAccounts_;
    NodeArena* arena_;
    bool failed_ = false;
    Line line_ = Line::Start;
    bool valueExpected_ = false;
    bool valueAfterKey_ = false;  // the value line being read came right after its key
    std::string key_;
    std::string text_;  // the key or value line being read
    bool pendingCr_ = false;
    std::unique_ptr<ChannelAccountReader> accounts_;
    Base64StreamDecoder decoder_;
    std::string decoded_;
    std::size_t accountsBytes_ = 0;
    // Gathered channel-account value: waits for the next key line, since a damage may have put
    // line breaks into it.
    bool accountsOpen_ = false;
    std::string accountsText_;
    std::size_t accountsOffset_ = 0;  // where the value begins in the text
    std::size_t fed_ = 0;             // bytes of the text before the current Feed
    std::size_t lineOffset_ = 0;      // where the current line begins in the text
    // A damaged value of Base64 lines or pieces: a damage may have put line breaks into it, so it
    // waits for the next key line too. The bytes between its lines stand as they were.
    bool gatherOpen_ = false;
    std::string gathered_;
    std::size_t gatheredOffset_ = 0;
    bool Spoiled(std::size_t begin, std::size_t end) const;

    bool deciphered_ = false;
    std::vector<DamagedSpan> spoiled_;
    ValueShape (*shapeOf_)(const std::string& key) = nullptr;
    bool (*textFits_)(const std::string& text) = nullptr;
    ValueShape shape_ = ValueShape::Unknown;  // of the current key
    bool valueTaken_ = false;                 // the line before was a value taken for the current key
    // The last values taken and where they stand in the text: a damage found in a later line
    // may reach back into them, within its cipher block.
    struct Taken {
        std::size_t index, begin, end;
    };
    std::vector<Taken> recent_;
    ParsedSettings parsed_;
};
