#include "views/channel_footer.h"

#include "engine/channel.h"
#include "views/crawler_panes.h"
#include "views/status_bar.h"

void DrawChannelFooter(AppWindow& app, TabPane* pane, Channel& channel, CrawlerPaneFlags& crawl,
                       std::int32_t& counter, bool shownListEmpty)
{
    DrawCrawlerPanes(app, channel, crawl, counter);
    StatusBarView view;
    view.crawlPanesShown = crawl.shown;
    view.shownListEmpty = shownListEmpty;
    // The key the library runs the channel under, as every other call of it takes: the name is
    // the user's to change, and the address shown is the one that listens.
    DrawChannelStatusBar(app, pane, channel, GetChannelEngineKey(channel), view);
}
