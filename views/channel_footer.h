#pragma once
// What a channel pane draws under its proxy table: the crawler result panes while they are
// shown, then the status bar. The table view calls this once a frame inside the pane's window,
// with the crawler flags it keeps for the pane.
#include <cstdint>

struct Channel;
class AppWindow;
struct TabPane;
struct CrawlerPaneFlags;

void DrawChannelFooter(AppWindow& app, TabPane* pane, Channel& channel, CrawlerPaneFlags& crawl,
                       std::int32_t& counter, bool shownListEmpty);
