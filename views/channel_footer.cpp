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
    // The key the engine answered for the channel: the one every library call of it takes.
    DrawChannelStatusBar(app, pane, channel, GetChannelName(channel), view);
}
