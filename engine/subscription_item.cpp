#include "engine/subscription_item.h"

#include <cstdint>
#include <cstring>

#include "common/strings.h"

void SetSubscriptionName(SubscriptionItem& item, const std::string& name)
{
    const std::size_t length = name.size() < sizeof(item.name) - 1 ? name.size() : sizeof(item.name) - 1;
    std::memset(item.name, 0, sizeof(item.name));
    std::memcpy(item.name, name.data(), length);
}

namespace {

// A ';' or a line break inside a field would give the line more than five fields (or split
// it), and the reader drops such a line: the subscription would be lost at the next start.
// Names and texts take a blank in their place; a URL keeps its meaning with ';' written as
// "%3B", and a line break has no place in a URL at all.
void AppendNameField(std::string& line, const std::string& field)
{
    for (char c : field)
        line += (c == ';' || c == '\n' || c == '\r') ? ' ' : c;
}

void AppendUrlField(std::string& line, const std::string& url)
{
    for (char c : url) {
        if (c == ';')
            line += "%3B";
        else if (c != '\n' && c != '\r')
            line += c;
    }
}

}  // namespace

std::string FormatSubscriptionLine(const SubscriptionItem& item)
{
    std::string line = item.enabled ? "1" : "0";
    line += ';';
    AppendNameField(line, item.name);
    line += ';';
    AppendUrlField(line, item.url);
    line += ';';
    line += std::to_string(item.count);
    line += ';';
    AppendNameField(line, item.text);
    return line;
}

std::string FormatSubscriptionLines(const SubscriptionList& list)
{
    std::string text;
    for (const SubscriptionPtr& item : list) {
        if (item) {
            text += FormatSubscriptionLine(*item);
            text += '\n';
        }
    }
    return text;
}

namespace {
// The count field is always written as a decimal number; anything else (a damaged file)
// gives 0 rather than stopping the reading of the other lines.
std::int32_t ParseCount(const std::string& text)
{
    bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (!IsAllDigits(digits) || digits.size() > 10)
        return 0;
    long long value = std::stoll(digits);
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}
}  // namespace

void ParseSubscriptionLines(const std::string& text, SubscriptionList& list)
{
    std::vector<std::string> lines;
    SplitString(text, lines, '\n');
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        std::vector<std::string> parts;
        SplitString(line, parts, ';');
        if (parts.size() != 5)
            continue;
        auto item = std::make_shared<SubscriptionItem>();
        item->url = parts[2];
        SetSubscriptionName(*item, parts[1]);
        item->count = ParseCount(parts[3]);
        item->enabled = parts[0] == "1" ? 1 : 0;
        item->text = parts[4];
        list.push_back(item);
    }
}
