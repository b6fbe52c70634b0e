#pragma once
// The extraction behind the address box's "GO": the proxy core library crawls a page address or
// search words and reports the share links it finds through its event callback, which fills the
// channel's crawler rows (shown by the crawler panes) and imports the nodes. The crawl runs the
// whole of it inside one library call; the thread that makes the call then re-applies the
// channel's active group, so the library's channel gets every node the crawl added.
//
// Everything the thread reads is copied into its request on the interface thread before it
// starts: later edits of the box or the settings do not reach a running extraction. The
// library and the progress records are handed in, so tests run the body on the engine double.
#include <cstdint>
#include <string>

#include "engine/channel.h"

class AppWindow;
class EngineBinding;
struct TabPane;

struct ExtractionRequest {
    ChannelPtr channel;
    std::string channelKey;  // the library's name of the running channel
    std::int32_t channelId = 0;
    std::string text;        // the address or the search words, as typed
    std::string proxy;       // what the crawl's requests go through; empty: direct
    bool requested = false;  // made by Enter or a paste into the table, not a click on "GO"
    std::string urlInclude;
    std::string urlExclude;
    std::int32_t timeOut = 0;
    std::int32_t threadCount = 0;
    std::int32_t maxTotal = 0;
};

// The record the extraction starts for the channel while nothing else runs.
constexpr std::int32_t kExtractionProgressTimeoutMs = 900000000;

// The request for the pane's channel now: the box's text, the crawler settings, and the
// download proxy when the crawler or the subscription page asks for one. Interface thread.
ExtractionRequest MakeExtractionRequest(const ChannelPtr& channel, TabPane* pane, bool requested);

// The thread's body. Refuses with text 158 to `pane` while the library crawls already; an empty
// text ends at once. Otherwise empties the channel's crawler rows, starts "mainprogress" when no
// batch runs, crawls, finishes the record it started once the crawl call has returned (an event
// that never reports the crawl's end must not hold every batch of the program back), and
// re-applies the active group.
void ExtractProxiesThread(AppWindow& app, EngineBinding& engine, TabPane* pane, const ExtractionRequest& request);

// Starts the body on a worker of its own; false when the system gives no thread.
bool StartExtraction(AppWindow& app, TabPane* pane, ExtractionRequest request);
