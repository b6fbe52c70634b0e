#pragma once
// Page 4 of the settings view: the subscription URLs of the settings record, or of the channel
// chosen in the view's list. The settings' list is read and written under AppSettings::listLock,
// a channel's under its mutex, never both at once; the table draws each row from a copy taken
// under that lock. Downloads run in the library and in jobs; nothing here waits for them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "views/settings/list_page_rules.h"
#include "views/settings/settings_rules.h"

class AppWindow;
struct TabPane;

struct SubscriptionPageState {
    char addText[TextFieldSize] = {};
    std::int32_t selected = -1;
    bool selectAll = false;
    SortDirections directions;
    bool extendedMenu = false;
    std::vector<std::string> menuTexts;
    std::map<const void*, BarWatch> bars;
};
SubscriptionPageState& GetSubscriptionPageState();

// `channelId`: the channel chosen in the settings view's list (0 none); `channelList`: whether
// the view's subscription entry is expanded. Together they choose the list shown.
void SubscriptionListPage(AppWindow& app, float x, float y, std::int32_t& counter, std::int32_t flag, TabPane* pane,
                          std::int32_t channelId, bool channelList);

constexpr int SubscriptionMenuCount = 7;
void SubscriptionMenuCodes(bool rowSelected, std::int32_t (&codes)[SubscriptionMenuCount]);
// Carries out a row-menu choice on the list the page shows for (channelId, channelList).
void ApplySubscriptionMenuChoice(AppWindow& app, TabPane* pane, std::int32_t code, std::int32_t channelId,
                                 bool channelList);
