#pragma once
// Page 5 of the settings view: the speed-test servers of the settings record. The list is read
// and written under AppSettings::listLock; the table draws each row from a copy taken under it.
// A new server's location is looked up by RefreshSpeedServer on a worker, which fills a record
// of its own and assigns the result under the lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/speed_server.h"
#include "views/settings/list_page_rules.h"
#include "views/settings/settings_rules.h"

class AppWindow;
struct TabPane;

struct ServerPageState {
    char addText[TextFieldSize] = {};
    std::int32_t selected = -1;
    bool selectAll = false;
    SortDirections directions;
    bool extendedMenu = false;
    // The row menu's texts, in the language of the first frame that drew the table.
    std::vector<std::string> menuTexts;
    std::map<const void*, BarWatch> bars;
    // The download URL a server had when the user began to edit it: the library forgets it once
    // the edit ends with another URL (it knows servers by their download URL).
    std::weak_ptr<SpeedServer> editRecord;
    std::string editOrigin;
};
ServerPageState& GetServerPageState();

void SpeedServerListPage(AppWindow& app, float x, float y, std::int32_t& counter, TabPane* pane, std::int32_t flag);

// Looks the server's location and distance up through the library and assigns them under the
// list's lock, keeping everything else of the record (its check status and progress included).
void RefreshSpeedServer(std::shared_ptr<SpeedServer> server);

// The row menu's codes in menu order; the ones that need a row are 0 while none is selected.
constexpr int ServerMenuCount = 8;
void ServerMenuCodes(bool rowSelected, std::int32_t (&codes)[ServerMenuCount]);
// Carries out a row-menu choice on the settings' list.
void ApplyServerMenuChoice(AppWindow& app, std::int32_t code);
