#pragma once
// The node editor's field sets: per protocol type, the rows that edit a ProxyNode, as data.
// One loop (DrawFieldSet) draws any set: each row names its label, widget, identifier, the
// member it edits, where it stands on the line, the condition under which it shows and the
// capacity of its box. A condition is read when its row comes, so a choice made above it in
// the same frame shows or hides it at once.
//
// Interface thread only; the record is the editor's work-list copy, which no other thread sees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/proxy_node.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "views/editor_rows.h"

class AppWindow;

enum class RowWidget : std::uint8_t { Text, Number, Choice, Alpn, Flag };

enum class RowLine : std::uint8_t {
    Own,     // the label at the left, the field to the right margin
    Narrow,  // the label at the left, the field a third of the width
    Left,    // the first of a pair: the field a third of the width
    Right,   // the second of a pair, after a Left row on its line
    Same,    // directly after the previous row on its line (flags, short boxes)
};

enum class RowCondition : std::uint8_t {
    Always,
    TypeVless,        // the shown type is "vless"
    TypeVmessAead,    // the shown type is "vmessAEAD"
    Reality,          // `cipher` (the VLESS security) is "reality"
    NetworkTcp,
    NetworkKcpOrQuic,
    NetworkKcp,
    NetworkHostPath,  // tcp, ws, http, h2, httpupgrade or kcp
    NetworkQuic,
    QuicKey,          // quic, and a quic security that is neither "none" nor blank
    NetworkGrpc,
    NetworkWs,        // ws or httpupgrade
};

// WireGuard draws its rows in two regions side by side.
enum class RowRegion : std::uint8_t { Main, ServerSide, PeerSide };

struct EditorRow {
    const char* label;  // the row's label; "" none
    RowWidget widget;
    const char* id;     // the box's identifier ("###name"), a flag's or ALPN box's own label
    std::string ProxyNode::*text;
    std::int32_t ProxyNode::*number;
    std::uint8_t ProxyNode::*flag;
    RowLine line;
    RowCondition condition;
    std::uint16_t capacity;  // text rows: bytes of the box with its terminator
    bool noBlanks;           // text rows: spaces and tabs refused while typing
    const ChoiceList* choices;
    bool largeList;
    const char* secondLabel;  // the ALPN pair's second box
    RowRegion region;
};

struct FieldSet {
    const char* name;  // for messages and tests
    const EditorRow* rows;
    std::size_t count;
};

// The field set that `shownType` (one of the type choice's names) draws; null for "unknown"
// and any other text.
const FieldSet* FieldSetForType(const std::string& shownType);

// Whether `condition` holds for the record now.
bool RowConditionHolds(RowCondition condition, const ProxyNode& node, const std::string& shownType);

// The choice lists of the transport rows.
const ChoiceList& NetworkChoices();
const ChoiceList& SecurityChoices();
const ChoiceList& HeaderTypeChoices();
const ChoiceList& EncryptionChoices();
const ChoiceList& QuicSecurityChoices();
const ChoiceList& GrpcModeChoices();

// Where the editor lays out its rows: the label column L and the field width W (Part of the
// editor's geometry), in the current window's coordinates.
struct RowGeometry {
    float labelColumn = 0.0f;
    float fieldWidth = 0.0f;
    float regionHeight = 0.0f;  // WireGuard's two regions
};

// One row as it was drawn: its place on the screen, for tests to click and type into.
struct DrawnRow {
    const EditorRow* row;
    ImRect field;
};

// Draws every row of `set` whose condition holds into the current window and writes edits into
// `node`; true when a row changed the record this frame. `drawn` (may be null) receives the
// rows drawn.
bool DrawFieldSet(AppWindow& app, std::int32_t& counter, const FieldSet& set, ProxyNode& node,
                  const std::string& shownType, const RowGeometry& geometry, std::vector<DrawnRow>* drawn);
