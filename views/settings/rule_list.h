#pragma once
// What the split-rule page decides, apart from the interface library: which typed rules the
// library keeps and the core can match, how the library's list answer becomes the page's copy,
// and the copy's edits. Each edit goes to the library first (through RuleLibrary) and then to
// the copy in the same way, so that the copy keeps the library's order: a save sends the row's
// position, which names the library's rule only while the two lists agree.
#include <cstddef>
#include <string>
#include <vector>

// A rule is a type word and a value joined by one comma.
struct RuleParts {
    std::string type;
    std::string value;
};

// Splits at every comma: exactly two pieces, neither blank nor holding a line break (the library
// keeps one rule a line and trims both sides, so a blank side would be refused there while the
// copy took it). The parts come back trimmed.
bool SplitRuleText(const std::string& text, RuleParts& parts);
// A typed rule for adding or saving: split as above, a type word the core matches (DOMAIN,
// DOMAIN-SUFFIX, DOMAIN-KEYWORD, IP-CIDR, in any case), a value of at most 253 bytes (the
// longest host name; the core skips longer ones) and, for IP-CIDR, an IPv4 address with an
// optional /0 to /32. A rule the core would skip is refused here, where the user can still see
// why, rather than kept in a list where it never takes effect.
bool ParseNewRule(const std::string& text, RuleParts& parts);
// The text the library keeps for the parts.
std::string JoinRule(const RuleParts& parts);

// The library keeps no more rules than this; the copy reads no more.
constexpr std::size_t MaxSplitRules = 200000;

// The library's calls that the copy's edits make; the page's goes to the engine binding.
class RuleLibrary {
public:
    virtual ~RuleLibrary() = default;
    virtual void AddRule(const std::string& type, const std::string& value) = 0;
    virtual void EditRule(int index, const std::string& type, const std::string& value) = 0;
    virtual void DelRule(int index, const std::string& value) = 0;
};

enum class RuleEdit {
    Done,
    BadFormat,  // the page answers with text 338
    NoChange,   // nothing to do: no input, no pending edit, a row out of range
};

// The page's copy of the library's rules with one pending edit per rule (empty: none).
class RuleListCopy {
public:
    // The list answer: one rule a line. An empty text gives no rule; an empty line (also after a
    // final line feed) gives an empty rule; a carriage return ending a line is dropped.
    void Load(const std::string& listText);
    std::size_t Size() const { return rules_.size(); }
    const std::string& Rule(std::size_t row) const { return rules_[row]; }
    const std::string& PendingEdit(std::size_t row) const { return pending_[row]; }

    // What the row's field holds when the user is not typing in it: the pending edit, else the
    // rule when it fits `capacity` bytes with its terminator, else nothing.
    std::string FieldText(std::size_t row, std::size_t capacity) const;
    // The field's text after a frame: it becomes the pending edit when it is neither empty nor
    // the rule; an emptied field or the rule typed back is no edit.
    void SetFieldText(std::size_t row, const std::string& text);

    // Adds the typed rule at the end.
    RuleEdit Add(const std::string& input, RuleLibrary& library);
    // Saves the row's pending edit in place of its rule; the pending edit is emptied whatever
    // the outcome. An empty rule (an empty line of the list) stays as it is.
    RuleEdit Save(std::size_t row, RuleLibrary& library);
    // Removes this row (not another row of the same text) with its pending edit; the library
    // removes its first rule of the row's value. A rule without two parts stays.
    RuleEdit Delete(std::size_t row, RuleLibrary& library);
    // The first row whose rule holds `piece` (bytes); the empty piece finds the first row; -1.
    int Find(const std::string& piece) const;

private:
    std::vector<std::string> rules_;
    std::vector<std::string> pending_;
};

// Whether Ctrl or Alt with a page's button letter is that button's shortcut. While a text field
// is being edited, Ctrl with A, C, V, X, Y or Z is the field's own edit key (select all, copy,
// paste, cut, redo, undo) and stays with it; Alt and the other letters are the page's.
bool IsPageShortcut(char letter, bool ctrl, bool alt, bool textFieldActive);
