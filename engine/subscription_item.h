#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One subscription of a channel or of the settings' own list.
struct SubscriptionItem {
    std::string url;
    char name[20] = {};          // at most 19 characters
    std::uint8_t enabled = 0;    // takes part in updates
    std::int32_t count = 0;
    std::string text;
    std::string text2;
    std::string text3;
    // Written by the update job and the event callback on other threads while the page reads
    // them; a float store is one instruction on both targets and a torn read only shows a
    // progress bar one frame late.
    float targetProgress = 0.0f;
    float shownProgress = 0.0f;
};

using SubscriptionPtr = std::shared_ptr<SubscriptionItem>;
using SubscriptionList = std::vector<SubscriptionPtr>;

// Copies `name` into the item's fixed name field, cut to 19 characters.
void SetSubscriptionName(SubscriptionItem& item, const std::string& name);

// The text form: enabled ("1"/"0"), name, url, count, text joined by ';'.
std::string FormatSubscriptionLine(const SubscriptionItem& item);

// Lines of the text form, separated by "\n"; each line with exactly five fields appends a new
// item to `list`. Any other line is skipped.
void ParseSubscriptionLines(const std::string& text, SubscriptionList& list);
// One text-form line per item, each followed by "\n".
std::string FormatSubscriptionLines(const SubscriptionList& list);
