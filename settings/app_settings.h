#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/export_template.h"
#include "engine/location_info.h"
#include "engine/proxy_node.h"
#include "engine/speed_server.h"
#include "engine/subscription_item.h"

struct ImFontAtlas;
struct TabPane;

// Options of the crawler page, all stored under keys of the same names.
struct CrawlerOptions {
    std::uint8_t ExtractEmail = 0;
    std::uint8_t ExtractNumber = 0;
    std::uint8_t ExtractProxy = 0;
    std::uint8_t Exten = 0;
    std::uint8_t UseProxy = 0;
    std::int32_t ThreadCount = 100;
    std::int32_t TimeOut = 12;
    std::int32_t ConnectTimeOut = 10;
    std::int32_t MaxTotal = 100000;
    std::int32_t TotalPerSite = 100000;
    std::int32_t MaxPerPage = 1000;
    std::int32_t follow_relative_links = 1000;
    std::int32_t LandscapeDepth = 1;
    std::int32_t Depth = 10;
    std::int32_t Bak = 1;
    std::int32_t PageItem = 1000;
    char Search[260] = {};
    char BakPath[260] = {};
    char keywords[520] = {};
    char urlInclude[260] = {};
    char ContentInclude[260] = {};
    char EmailOrNumInclude[260] = {};
    char urlExclude[260] = {};
    char ContentExclude[260] = {};
    char EmailOrNumExclude[260] = {};
    char NumberFormat[2600] = {};
    char Prefix[260] = {};
    // The texts above split into entries by start-up; replaced under AppSettings::listLock.
    std::vector<std::string> keywordList;
    std::vector<std::string> urlIncludeList;
    std::vector<std::string> contentIncludeList;
    std::vector<std::string> emailOrNumIncludeList;
    std::vector<std::string> urlExcludeList;
    std::vector<std::string> contentExcludeList;
    std::vector<std::string> emailOrNumExcludeList;
    std::vector<std::string> numberFormatList;
};

// One row of the layout picker: what a pane of the grid shows. Kept for the run, not stored in
// the settings file.
struct ScreenInfo {
    std::string paneName;
    // The channel of the second instance this pane uses: its display name, else its name.
    std::string channelName;
    std::string playlistPath;
    std::int32_t playSeconds = 60;
};

// The one record of options and shared run-time state. Field names that are also settings
// keys are written as the key. Most fields are set on the UI thread and read by workers.
struct AppSettings {
    AppSettings();
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // Interface.
    std::int32_t language = 0;  // key DefaultLang
    // The proxy table's sort key, "restart" while the channel settings restart a channel, or
    // the file chosen by the open-file job. Read by other threads: go through the accessors.
    std::string commandWord;
    std::uint8_t fragment = 1;
    std::uint8_t ShowTabBorder = 1;
    std::int32_t TabType = 0;
    std::int32_t ColorMode = 0;
    std::int32_t Row = 1;
    std::int32_t Col = 1;
    // The grid rows and columns that the layout picker chose and the pane navigation bar has
    // not applied yet; 0 when none is pending. Not stored.
    std::int32_t paneLayout1 = 0;
    std::int32_t paneLayout2 = 0;
    std::int32_t MultiScreenZoom = 100;
    std::int32_t SingleScreenZoom = 100;
    char DefaultURL[260] = {};
    std::string FontFile;
    std::int32_t FontSize = 18;
    std::int32_t PopOutSizeX = 0;
    std::int32_t PopOutSizeY = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    NodeList* exportList = nullptr;  // the node list the next link export writes
    // The pane from which the settings view was last opened (set by the main tool bar): its
    // channel is the one the settings pages download and queue jobs for. UI thread only.
    TabPane* settingsSourcePane = nullptr;

    // Shared lists.
    // Guards pendingNodes, the replacement of speedServers and of the crawler lists, and the list
    // of subscriptions (the import job appends to it while a save reads it).
    std::mutex listLock;
    NodeList pendingNodes;
    std::vector<std::shared_ptr<SpeedServer>> speedServers;
    SubscriptionList subscriptions;  // key subitem
    // Interface thread only: the layout picker rebuilds it, nothing else touches it.
    std::vector<ScreenInfo> screenInfos;
    std::map<std::string, std::string> imagePack;

    CrawlerOptions crawler;

    // Tests, channels and engine.
    // Tests finished in the running batch; 9999999 tells every running batch to stop.
    std::atomic<std::int32_t> FinishedTestCount{0};
    std::uint8_t AutoUpdateVPN = 1;
    std::uint8_t useDownloadProxy = 1;
    // The subscription page's use-proxy option, and the value the subscription command resets
    // to 0 when it queues an update. Neither is stored.
    std::uint8_t subscriptionUseProxy = 0;
    std::int32_t subscriptionUpdateValue = 0;
    std::uint8_t AutoUpdateSpeedSite = 1;
    std::int32_t ActiveChannel = 0;
    std::int32_t ConnectType = 1;
    // The Windows proxy that was set before one of our channels became the system proxy, and
    // whether the program itself set the system proxy. Both are stored: after a crash the
    // next start must still know what to put back.
    std::string previousProxy;
    std::uint8_t systemProxySet = 0;
    std::vector<ExportTemplate> exportTemplates;  // key Exportmodel
    std::string speedtesturl;
    std::uint8_t speedtestdown = 1;
    std::uint8_t speedtestup = 0;
    std::int32_t speedtimeout = 30;
    std::int32_t speedthread = 10;
    std::string verifyurl;
    std::string specificsites;
    std::int32_t verifytimeout = 9;
    std::int32_t verifythread = 100;
    std::uint8_t autoChangeProxy = 1;
    std::string invalidtesturl;
    std::int32_t interval = 15;
    std::int32_t speedInterval = 600;
    std::int32_t clienttype = 0;  // 1 selects the xray entry points
    std::string exeFolder;
    std::string serviceBase;
    std::atomic<ImFontAtlas*> fontAtlasHandOver{nullptr};
    // The address this computer reaches the internet from, as the last speed test found it:
    // written by the engine's threads and read by others, each under localLocationLock and
    // only to copy it.
    std::mutex localLocationLock;
    LocationInfo localLocation;
    std::string speedStatus;
    std::string speedDetail;
    std::atomic<std::uint8_t> startupDataLoaded{1};
    std::atomic<std::uint8_t> fontsReady{1};
    std::uint8_t settingsApplied = 0;
    std::int32_t latestVersion = 0;
    std::uint8_t updateStarted = 0;
    std::uint8_t childMode = 0;
    std::int32_t subscriptionChannelId = 0;

    std::string GetCommandWord() const;
    void SetCommandWord(const std::string& word);
    // The file the open-file job (55) chose for a window: written on the job thread, read by the
    // window once the job's message arrives.
    std::string GetChosenFilePath() const;
    void SetChosenFilePath(const std::string& path);
    // speedtesturl, verifyurl, specificsites and invalidtesturl: the settings pages change them
    // on the interface thread while test jobs read them, so changes and reads from other threads
    // go through these; a reader keeps a copy.
    std::string GetSharedText(std::string AppSettings::*field) const;
    void SetSharedText(std::string AppSettings::*field, const std::string& text);

private:
    mutable std::mutex commandWordLock_;  // guards commandWord
    mutable std::mutex chosenFileLock_;   // guards chosenFilePath_
    std::string chosenFilePath_;
    mutable std::mutex sharedTextLock_;   // guards the texts of GetSharedText
};

// The one record. Start-up installs its own; until then (and in tests that install none) a
// record with the defaults stands in.
AppSettings& GetSettings();
void InstallSettings(AppSettings* settings);
