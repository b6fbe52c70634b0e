#pragma once
// The row widgets of the node editor's field sets: a one-line text box, a number box, a choice
// box over a fixed list, the ALPN pair and a flag box. Each writes into the edited record at
// once; the decisions behind them (what a number text stores, which choice item a text shows,
// how the ALPN boxes rewrite the list) are plain functions below, tested without a window.
//
// Interface thread only. Every widget pushes the caller's running counter as its identifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

class AppWindow;

// The common text capacity of a row (a 260-byte buffer) and of the password rows that refuse
// blanks (100 bytes).
constexpr std::size_t EditorTextCapacity = 260;
constexpr std::size_t EditorPasswordCapacity = 100;

// A fixed choice list; item 0 is the single blank " " that stands for an empty value.
struct ChoiceList {
    const char* const* items;
    std::size_t count;
};

// The value a number box stores for the text it holds, or false to store nothing: only a text
// of digits that differs from the stored number's decimal form and whose value lies in
// [minimum, maximum] ("0443" stores 443; "80a", "" and "70000" for a port store nothing).
bool NumberBoxValue(const char* text, std::int32_t stored, std::int32_t minimum, std::int32_t maximum,
                    std::int32_t& value);

// The list item a stored text shows: the item equal to it, else the blank item 0.
std::size_t ChoiceIndexOf(const ChoiceList& list, const std::string& text);
// What choosing item `index` stores: "" for the blank item, else the item's text.
std::string ChoiceValue(const ChoiceList& list, std::size_t index);

// The ALPN boxes read the tokens "h2" and "http/1.1" of a comma list.
struct AlpnBoxes {
    bool h2 = false;
    bool http11 = false;
};
AlpnBoxes AlpnBoxesOf(const std::string& alpn);
// The list after a box was toggled: the ticked ones first ("h2", then "http/1.1"), then every
// other token of `alpn` in its order ("h3" survives a toggle).
std::string AlpnAfterToggle(const std::string& alpn, const AlpnBoxes& boxes);

// A stored text too long for its box is shown cut and read-only, and never written back.
bool TextFitsBox(const std::string& value, std::size_t capacity);

// The widgets. `width` is the field's width; each returns true in the frame its value changed.
// The text box offers the edit menu of `app` while it is being edited; `noBlanks` refuses
// spaces and tabs while typing.
bool EditorTextBox(AppWindow& app, std::int32_t& counter, const char* id, std::string& value, float width,
                   std::size_t capacity, bool noBlanks);
bool EditorNumberBox(std::int32_t& counter, const char* id, const char* hint, std::int32_t& value, float width,
                     std::int32_t minimum, std::int32_t maximum);
bool EditorChoiceBox(std::int32_t& counter, const char* id, const ChoiceList& list, std::string& value, float width,
                     bool large);
// `firstBox` (may be null) receives the "h2" box's rectangle.
bool EditorAlpnPair(std::int32_t& counter, const char* h2Label, const char* http11Label, std::string& alpn,
                    ImRect* firstBox = nullptr);
bool EditorFlagBox(std::int32_t& counter, const char* label, std::uint8_t& flag);
