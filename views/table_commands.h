#pragma once
// The proxy table's commands: the number that the context menu, a double click or a shortcut
// hands the view in a frame, at most one, carried out after the rows. A command that cannot
// run refuses with a corner notification and does nothing else. Jobs go to GetShellJobQueue,
// library calls to GetEngine, browsers to the launcher the program installs.
#include <cstdint>
#include <string>

#include "engine/channel.h"

class AppWindow;
class TabView;
struct TabPane;

// Carries out `command` (-1: none) for the view's channel and pane; then draws the clear-list
// confirmation, which every frame must draw while it is open.
void ExecuteTableCommand(AppWindow& app, TabView& view, const ChannelPtr& channel, TabPane* pane,
                         std::int32_t command, std::int32_t& counter);

// Queues batch job `code` (49 to 52) over the list the table shows: the channel's live list by
// its address, a filtered list as a copy of its nodes that the job owns (the job cannot find a
// view's list among the channel's own).
void QueueShownListJob(TabView& view, Channel& channel, std::int32_t code);

// 3 when both the download and the upload test are on, 2 for only the upload test, else 1.
std::int32_t SpeedTestMode(bool download, bool upload);

// How a clipboard text is imported: as node text, or as a web address to crawl.
enum class ClipboardRoute { NodeText, CrawlAddress };
ClipboardRoute RouteClipboardText(const std::string& text);

// The text the copy command puts on the clipboard for a node.
std::string RowCopyText(const ProxyNode& node);

// One of the deployment's public-address echo pages, chosen by `tick`.
std::string RandomIpEchoUrl(std::uint32_t tick);
std::string RandomIpEchoUrl();

