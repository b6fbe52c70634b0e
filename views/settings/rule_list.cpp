/*
 * Checks rule texts of the form type,value and keeps an editable copy of a rule list in step with
 * the library. Load fills the copy from the list text, SetFieldText parks a row's edit in
 * pending_, and Save parses that edit and hands it on; Add and Delete change library and copy
 * together. rules_ and pending_ must have the same length, as one row number indexes both, and
 * Save passes it to the library as the position. An empty pending_ entry means no edit.
 */
#include "views/settings/rule_list.h"

#include <cctype>
#include <cstring>

namespace {

constexpr std::size_t MaxRuleValue = 253;

std::string Trimmed(const std::string& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

// The word must be given in capitals, since only the text is raised to upper case: ip-cidr matches
// IP-CIDR.
bool SameWord(const std::string& text, const char* word)
{
    if (text.size() != std::strlen(word)) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// Decimal digits only, as the core reads them.
bool SmallNumber(const std::string& text, std::size_t maxDigits, int maximum)
{
    // The digit limit also keeps the value from overflowing; leading zeros pass, so 08 counts as
    // 8.
    if (text.empty() || text.size() > maxDigits) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= maximum;
}

bool IsIpv4Range(const std::string& value)
{
    const std::size_t slash = value.find('/');
    if (slash != std::string::npos && !SmallNumber(value.substr(slash + 1), 2, 32)) return false;
    const std::string address = value.substr(0, slash);
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = address.find('.', start);
        // The first three parts need a dot after them and the fourth must have none: 10.0.0 fails
        // at the third part, 1.2.3.4.5 at the fourth.
        if ((part < 3) == (dot == std::string::npos)) return false;
        if (!SmallNumber(address.substr(start, dot == std::string::npos ? std::string::npos : dot - start), 3, 255))
            return false;
        start = dot + 1;
    }
    return true;
}

}  // namespace

bool SplitRuleText(const std::string& text, RuleParts& parts)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    RuleParts split{Trimmed(text.substr(0, comma)), Trimmed(text.substr(comma + 1))};
    if (split.type.empty() || split.value.empty()) return false;
    // Written only on success; on failure the caller's parts stay as they were.
    parts = std::move(split);
    return true;
}

bool ParseNewRule(const std::string& text, RuleParts& parts)
{
    RuleParts split;
    if (!SplitRuleText(text, split) || split.value.size() > MaxRuleValue) return false;
    const bool known = SameWord(split.type, "DOMAIN") || SameWord(split.type, "DOMAIN-SUFFIX") ||
                       SameWord(split.type, "DOMAIN-KEYWORD") || SameWord(split.type, "IP-CIDR");
    if (!known) return false;
    if (SameWord(split.type, "IP-CIDR") && !IsIpv4Range(split.value)) return false;
    parts = std::move(split);
    return true;
}

std::string JoinRule(const RuleParts& parts)
{
    return parts.type + "," + parts.value;
}

void RuleListCopy::Load(const std::string& listText)
{
    rules_.clear();
    pending_.clear();
    if (listText.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = listText.find('\n', start);
        std::string rule = listText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!rule.empty() && rule.back() == '\r') rule.pop_back();
        // Empty lines are kept as rows, so that row numbers match line numbers; a text that ends
        // in a line break gets one empty row at its end.
        rules_.push_back(std::move(rule));
        if (end == std::string::npos || rules_.size() >= MaxSplitRules) break;
        start = end + 1;
    }
    pending_.assign(rules_.size(), std::string());
}

std::string RuleListCopy::FieldText(std::size_t row, std::size_t capacity) const
{
    if (row >= rules_.size()) return std::string();
    if (!pending_[row].empty()) return pending_[row];
    // Strictly less, to leave room for the terminating zero: a 260-byte rule does not fit a
    // 260-byte field and is answered as empty.
    return rules_[row].size() < capacity ? rules_[row] : std::string();
}

void RuleListCopy::SetFieldText(std::size_t row, const std::string& text)
{
    if (row >= rules_.size()) return;
    // Clearing the field or typing the stored text again withdraws the edit.
    pending_[row] = text.empty() || text == rules_[row] ? std::string() : text;
}

RuleEdit RuleListCopy::Add(const std::string& input, RuleLibrary& library)
{
    if (input.empty()) return RuleEdit::NoChange;
    RuleParts parts;
    if (!ParseNewRule(input, parts)) return RuleEdit::BadFormat;
    // At the limit the library keeps nothing more: an added row would stand for no rule there
    // and put every later position out of step.
    if (rules_.size() >= MaxSplitRules) return RuleEdit::NoChange;
    library.AddRule(parts.type, parts.value);
    rules_.push_back(JoinRule(parts));
    pending_.emplace_back();
    return RuleEdit::Done;
}

RuleEdit RuleListCopy::Save(std::size_t row, RuleLibrary& library)
{
    if (row >= rules_.size() || pending_[row].empty()) return RuleEdit::NoChange;
    const std::string edit = std::move(pending_[row]);
    // Cleared before the checks, so a rejected edit is gone and the field shows the stored rule
    // again; a moved-from string is not sure to be empty.
    pending_[row].clear();
    // An empty line of the list answer is no rule of the library: a save there would change
    // nothing in the library while the row showed the new rule.
    if (rules_[row].empty()) return RuleEdit::NoChange;
    RuleParts parts;
    if (!ParseNewRule(edit, parts)) return RuleEdit::BadFormat;
    library.EditRule(static_cast<int>(row), parts.type, parts.value);
    rules_[row] = JoinRule(parts);
    return RuleEdit::Done;
}

RuleEdit RuleListCopy::Delete(std::size_t row, RuleLibrary& library)
{
    RuleParts parts;
    // Looser than ParseNewRule: a row of a type Add would refuse can still be deleted, while one
    // without exactly one comma stays.
    if (row >= rules_.size() || !SplitRuleText(rules_[row], parts)) return RuleEdit::NoChange;
    library.DelRule(-1, parts.value);
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(row));
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(row));
    return RuleEdit::Done;
}

int RuleListCopy::Find(const std::string& piece) const
{
    // Case counts, the first hit wins, and an empty piece matches the first row.
    for (std::size_t row = 0; row < rules_.size(); ++row)
        if (rules_[row].find(piece) != std::string::npos) return static_cast<int>(row);
    return -1;
}

bool IsPageShortcut(char letter, bool ctrl, bool alt, bool textFieldActive)
{
    if (alt) return true;
    if (!ctrl) return false;
    if (!textFieldActive) return true;
    // With a field active, Ctrl+C stays with the field and Ctrl+N goes to the page. strchr also
    // finds the ending zero, so a letter of 0 is no shortcut here.
    return std::strchr("ACVXYZ", std::toupper(static_cast<unsigned char>(letter))) == nullptr;
}
