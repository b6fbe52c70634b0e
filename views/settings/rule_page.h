#pragma once
// Page 6 of the settings view: the library's split rules. The page shows a copy read from the
// library (rule_list.h decides its edits), sends every addition, change and deletion to the
// library at once, finds a rule by a piece of its text, and has the library download its default
// list again on a job thread (engine/split_rule_download.h); a finished download raises the list
// version, and the page reads the library's list again in its next frame.
#include <cstdint>

#include "views/settings/rule_list.h"
#include "views/settings/settings_rules.h"

class AppWindow;
struct TabPane;

// One instance, kept across frames and visits; interface thread only.
struct SplitRulePageState {
    RuleListCopy list;
    // Cleared to have the next frame read the library's list again.
    bool loaded = false;
    // The download's list version the copy was read at.
    std::uint32_t loadedVersion = 0;
    char input[TextFieldSize] = "DOMAIN-SUFFIX,";
    int searchHit = -1;
    int framesSinceSearch = 0;
};
SplitRulePageState& GetSplitRulePageState();

void SplitRulePage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, float width);
