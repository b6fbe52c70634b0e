/*
 * Carries out one table command per frame: ExecuteTableCommand looks up the selected row's node,
 * refuses with a notification when the node is missing or a batch is in the way, and otherwise
 * calls the library, queues a shell job or changes the list. Node fields are written and copied
 * out under the channel's mutex, and the library and the job queue are called after it is
 * released. A paste runs on a worker instead, which leaves its outcome in a shared list that the
 * channel's view collects at the start of a later frame.
 */
#include "views/table_commands.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "common/language_table.h"
#include "common/strings.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/deployment_settings.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/node_import.h"
#include "engine/node_types.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/clipboard_text.h"
#include "shell/pane_services.h"
#include "shell/shell_clock.h"
#include "shell/tab_open.h"
#include "shell/tab_view.h"
#include "views/node_deletion.h"
#include "views/table_rows.h"

namespace {

// A clipboard text longer than this is imported by ImportNodesThread, with its own progress
// record and notification; a shorter one at once, under the channel's mutex.
constexpr std::size_t kForegroundImportLimit = 9000;

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 text pass through and the length
// stays the same.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // compare clips the count to the text's length, so a text shorter than the prefix compares
    // unequal and needs no length check first.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string Decimal(std::int32_t value)
{
    return std::to_string(value);
}

// What a single-node command needs of the row's node, copied under the channel's mutex.
struct RowNode {
    NodePtr node;
    // Stays -1 as long as node is null.
    std::int32_t row = -1;
};

// Turns the selected row into a node once, under the mutex, so that the caller works on that node
// even if the list changes before its next lock. A row of -1 or past the end of the shown list
// gives a null node.
RowNode SelectedNode(TabView& view, Channel& channel)
{
    std::lock_guard<std::mutex> lock(channel.mutex);
    RowNode result;
    result.node = NodeAtRow(ShownList(view, channel), view.selectedRow);
    if (result.node) result.row = view.selectedRow;
    return result;
}

// Lives on the stack of one ExecuteTableCommand call and holds references, so work that outlasts
// the call, such as the paste worker, has to take copies like the channel's id.
struct Context {
    AppWindow& app;
    TabView& view;
    Channel& channel;
    TabPane* pane;
};

void Refuse(Context& c, std::int32_t text)
{
    c.app.ShowToast(GetText(text), c.pane);
}

void QueueListJob(Context& c, std::int32_t code)
{
    QueueShownListJob(c.view, c.channel, code);
}

std::string ActiveGroup(Channel& channel)
{
    std::lock_guard<std::mutex> lock(channel.mutex);
    return channel.activeGroup;
}

// Resets the node's earlier results and marks it as testing before the library is called, so that
// an answer arriving at once is not wiped by the reset. What the call needs from the node is
// copied out in the same locked block.
void SpeedTestRow(Context& c, const RowNode& row)
{
    AppSettings& settings = GetSettings();
    settings.SetCommandWord("");
    const std::int32_t mode = SpeedTestMode(settings.speedtestdown != 0, settings.speedtestup != 0);
    std::string link, ip, tls, group;
    std::int32_t id = 0, fragment = 0;
    {
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        ProxyNode& n = *row.node;
        // Modes 1 and 3 begin with phase 1; the upload-only mode 2 begins with phase 2.
        n.testPhase = (mode == 1 || mode == 3) ? 1 : 2;
        n.latency = -1.0f;
        n.speedServer.downloadSpeed = 0.0f;
        n.speedServer.uploadSpeed = 0.0f;
        n.progress = 0.01f;
        n.peak = 0.001f;
        n.xrayWebtest = 0;
        n.phaseTick = static_cast<std::int32_t>(ShellTicks());
        link = n.link;
        ip = n.location.ip;
        tls = n.tls;
        id = n.id;
        fragment = n.fragmentOnly;
        group = c.channel.activeGroup;
    }
    const std::string tag = FormatTestTag(Decimal(c.channel.id), id, "", "", settings.speedtimeout, group);
    // Needs all three: fragment on in the settings, "tls" in the node's TLS field and fragmentOnly
    // equal to 2. VerifyRow sets fragmentOnly back to 0 when it starts.
    if (settings.fragment != 0 && tls == "tls" && fragment == 2) {
        const std::string key = GetChannelEngineKey(c.channel);
        GetEngine()->SpeedByxray(OnCoreEvent, 0, key, row.row, tag, link, settings.speedtesturl, "", "");
    } else {
        GetEngine()->TestProxySpeed(OnCoreEvent, 0, tag, row.row, link, ip, settings.speedtimeout,
                                    settings.speedtesturl, mode);
    }
}

// Measures without a node: id 0, row -1 and an empty link. It starts the "mainprogress" record, so
// the command is refused while a batch is running, and the tag carries the same name.
void LocalBandwidth(Context& c)
{
    AppSettings& settings = GetSettings();
    c.app.StartProgress(1, "mainprogress", "", 0, c.channel.id, 40000, ProgressFeed::Library);
    const std::string urls =
        settings.speedtesturl.empty() ? GetDeploymentSettings().defaultUploadUrls : settings.speedtesturl;
    const std::string tag = FormatTestTag(Decimal(c.channel.id), 0, "mainprogress", "", settings.speedtimeout,
                                          ActiveGroup(c.channel));
    GetEngine()->TestProxySpeed(OnCoreEvent, 0, tag, -1, "", "", settings.speedtimeout, urls,
                                SpeedTestMode(settings.speedtestdown != 0, settings.speedtestup != 0));
}

void BrowserThroughRow(Context& c, const RowNode& row)
{
    std::string link;
    {
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        if (!ShownList(c.view, c.channel).empty()) link = row.node->link;
    }
    // The browser panes open the node's temporary channel, and start nothing when it fails:
    // a page opened directly would show this computer's address as the node's.
    BrowseThroughNode(c.app, RandomIpEchoUrl(), link, c.pane);
}

void LatencyRow(Context& c, const RowNode& row)
{
    AppSettings& settings = GetSettings();
    std::string link, group;
    std::int32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        ProxyNode& n = *row.node;
        // With -1 LatencyCellText and JitterCellText return an empty text, so the old figures
        // disappear while the test runs.
        n.latency = -1.0f;
        n.jitter = -1.0f;
        n.testPhase = 5;
        n.progress = 0.01f;
        n.peak = 0.001f;
        n.phaseTick = static_cast<std::int32_t>(ShellTicks());
        link = n.link;
        id = n.id;
        group = c.channel.activeGroup;
    }
    const std::string tag = FormatTestTag(Decimal(c.channel.id), id, "", "", settings.verifytimeout, group);
    GetEngine()->Testlatency(OnCoreEvent, 0, tag, row.row, link, settings.verifytimeout);
}

// Code 96 verifies against the settings' page; code 105 against the site the sub-menu left in
// the sort key text.
void VerifyRow(Context& c, const RowNode& row, bool chosenSite)
{
    AppSettings& settings = GetSettings();
    std::string link, group, country, tls;
    std::int32_t id = 0;
    {
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        ProxyNode& n = *row.node;
        n.fragmentOnly = 0;
        n.globalweb = 0;
        n.testDone = 0;
        n.latency = -1.0f;
        n.jitter = -1.0f;
        n.testPhase = 6;
        n.progress = 0.0f;
        n.peak = 0.0f;
        n.phaseTick = static_cast<std::int32_t>(ShellTicks());
        link = n.link;
        id = n.id;
        country = n.location.code;
        tls = n.tls;
        group = c.channel.activeGroup;
    }
    // Every country code except "CN", the empty one included, gets the word.
    const std::string word = country == "CN" ? "" : "globalwebtest";
    const std::string tag = FormatTestTag(Decimal(c.channel.id), id, "", word, settings.verifytimeout, group);
    // For the settings' page the last argument is true only with fragment on and a "tls" node; for
    // a chosen site it is true whatever the node.
    if (!chosenSite) {
        GetEngine()->FastVerify(OnCoreEvent, 0, tag, row.row, link, settings.verifyurl, 3, settings.verifytimeout, true,
                                settings.fragment != 0 && tls == "tls");
    } else {
        // The site is read and then cleared, so that a later command does not find it as a
        // leftover.
        const std::string site = settings.GetCommandWord();
        settings.SetCommandWord("");
        GetEngine()->FastVerify(OnCoreEvent, 0, tag, row.row, link, site, 3, settings.verifytimeout, true, true);
    }
}

// What a paste's worker leaves for the channel's view: a notification, or a web address to
// crawl, which the view's next frame carries out (the address box and the view's requests
// belong to the interface thread).
struct PasteResult {
    std::int32_t channelId = 0;
    bool crawl = false;
    std::string text;  // the notification, or the address
};

// Held only to add or take results and released before the channel's mutex is asked for, so the
// two are never nested here.
std::mutex pasteResultsMutex;  // guards PasteResults()
std::vector<PasteResult>& PasteResults()
{
    // Never destroyed: a paste's worker may still finish at exit.
    static auto* results = new std::vector<PasteResult>();
    return *results;
}

void PostPasteResult(std::int32_t channelId, bool crawl, std::string text)
{
    std::lock_guard<std::mutex> lock(pasteResultsMutex);
    PasteResults().push_back(PasteResult{channelId, crawl, std::move(text)});
}

// Set while a paste's worker reads the clipboard: a repeat of the key meanwhile (held, or
// pressed again while a long text is read) would read and import the same text again.
std::atomic<bool> pasteReading{false};

// The worker of a paste: the clipboard is read and routed here, never in the frame that
// handled the key. `running`: a batch was running at that frame.
void PasteIntoChannel(std::int32_t channelId, bool running)
{
    std::string text;
    try {
        text = ReadClipboardText();
    } catch (...) {
        pasteReading = false;
        throw;
    }
    // Cleared as soon as the text is read, so a new paste may start while this one is still
    // importing. The catch above clears it too, or an exception would leave every later paste
    // ignored.
    pasteReading = false;
    if (text.empty()) {
        PostPasteResult(channelId, false, GetText(207));
        return;
    }
    if (RouteClipboardText(text) == ClipboardRoute::CrawlAddress) {
        PostPasteResult(channelId, true, std::move(text));
        return;
    }
    // Exactly 9000 bytes are still imported at once; 9001 go to the background import.
    if (text.size() > kForegroundImportLimit) {
        // The background import starts its own "mainprogress" record, which would reset a
        // running batch's.
        if (running) {
            PostPasteResult(channelId, false, GetText(158));
            return;
        }
        ImportNodesThread(std::move(text), channelId, std::string());
        return;
    }
    // Looked up by id because the channel may have closed while the clipboard was read; the text
    // is then dropped without a result.
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    std::int32_t count = 0;
    std::int32_t unread = 0;
    std::int64_t held = 0;
    {
        // Frames that need this mutex wait until the import ends, which is why only texts within
        // the size limit get here.
        std::lock_guard<std::mutex> lock(channel->mutex);
        count = ImportNodesFromText(std::move(text), channel, "", true, &unread, &held);
    }
    PostPasteResult(channelId, false, ImportCountMessage(count, unread, held));
}

void ImportClipboard(Context& c, bool running)
{
    // exchange sets the flag and returns its old value in one step, so a second key press during
    // the read stops here, without a notification.
    if (pasteReading.exchange(true)) return;
    const std::int32_t channelId = c.channel.id;
    // The worker gets the id and not the Channel, which may be gone by the time it runs. If no
    // worker starts, nothing else would clear the flag.
    if (!StartWorker("clipboard import", [channelId, running] { PasteIntoChannel(channelId, running); }))
        pasteReading = false;
}

// Once a frame: what the channel's paste workers left.
void TakePasteResults(Context& c)
{
    // This channel's results move out in the order they were posted, and those of other channels
    // stay for their own views. They are acted on after the lock is released, so workers can go on
    // posting meanwhile.
    std::vector<PasteResult> mine;
    {
        std::lock_guard<std::mutex> lock(pasteResultsMutex);
        std::vector<PasteResult>& all = PasteResults();
        if (all.empty()) return;
        for (auto it = all.begin(); it != all.end();) {
            if (it->channelId == c.channel.id) {
                mine.push_back(std::move(*it));
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (PasteResult& result : mine) {
        if (!result.crawl) {
            c.app.ShowToast(result.text.c_str(), c.pane);
            continue;
        }
        // The fetch keeps the address as written: paths are case-sensitive.
        ImStrncpy(c.channel.addressText, result.text.c_str(), sizeof(c.channel.addressText));
        c.view.extractRequest = 1;
        c.view.crawlAutoClose = 1;
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        if (!c.channel.progressRows.empty()) c.channel.progressRows[0].progress = 0;
    }
}

// The export job reads the live list through the settings' export list; a filtered view's list
// is none of the channel's, so the job carries its nodes instead.
void ExportShownList(Context& c)
{
    std::shared_ptr<NodeList> nodes;
    {
        std::lock_guard<std::mutex> lock(c.channel.mutex);
        const NodeList& shown = ShownList(c.view, c.channel);
        // ShownList returns a reference to one of two lists, so comparing addresses tells which
        // one is shown, even when both hold the same nodes.
        if (&shown != &c.channel.nodes) nodes = std::make_shared<NodeList>(shown);
    }
    if (!nodes) {
        GetSettings().exportList = &c.channel.nodes;
        GetShellJobQueue().EnqueueJob(21, "", "0", -1, 0, 0, "");
        return;
    }
    GetShellJobQueue().EnqueueJob(21, "", Decimal(c.channel.id), -1, 0, 0, "", std::move(nodes));
}

// Subscriptions in the settings or in the channel itself will do. The first lock ends with its
// block before the second is taken, so neither is held while waiting for the other.
bool HasSubscription(Channel& channel)
{
    AppSettings& settings = GetSettings();
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        if (!settings.subscriptions.empty()) return true;
    }
    std::lock_guard<std::mutex> lock(channel.mutex);
    return !channel.subscriptions.empty();
}

void UpdateSubscriptions(Context& c)
{
    AppSettings& settings = GetSettings();
    const std::string proxy = settings.subscriptionUseProxy != 0 ? GetDownloadProxy(nullptr) : std::string();
    GetShellJobQueue().EnqueueJob(32, "mainprogress", Decimal(c.channel.id), -1, 0, 0, proxy);
    settings.subscriptionUpdateValue = 0;
}

// The text is built under the mutex because RowCopyText reads several fields that have to belong
// together; the clipboard is filled after the lock ends.
void CopyRow(const RowNode& row, Channel& channel)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        text = RowCopyText(*row.node);
    }
    ImGui::SetClipboardText(text.c_str());
}

// The confirmation of clearing the list: one per view, drawn every frame while open.
void DrawClearConfirmation(Context& c, std::int32_t& counter)
{
    // Any answer but 1 leaves the list alone.
    const std::int32_t answer =
        c.app.ShowConfirmDialog("deleconfirm_popup", GetText(183), counter, GetActivePaneWindow(c.app));
    if (answer != 1) return;
    const bool deleted = DeleteAllNodes(&c.view, &c.app, c.channel.id);
    c.app.ShowToast(GetText(deleted ? 203 : 204), c.pane);
}

}  // namespace

// A job gets its list in one of two ways: for the live list `list` holds the address and `nodes`
// stays null, for a filtered one `list` stays 0 and `nodes` holds the copy.
void QueueShownListJob(TabView& view, Channel& channel, std::int32_t code)
{
    std::uintptr_t list = 0;
    std::shared_ptr<NodeList> nodes;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        const NodeList& shown = ShownList(view, channel);
        if (&shown == &channel.nodes) {
            list = reinterpret_cast<std::uintptr_t>(&shown);
        } else {
            nodes = std::make_shared<NodeList>();
            nodes->reserve(shown.size());
            // Null entries are left out, so the copy can be shorter than the shown list.
            for (const NodePtr& node : shown)
                if (node) nodes->push_back(node);
        }
    }
    GetShellJobQueue().EnqueueJob(code, "", Decimal(channel.id), -1, 0, list, "", std::move(nodes));
}

// Both switches off also gives 1, the same as download alone.
std::int32_t SpeedTestMode(bool download, bool upload)
{
    if (download && upload) return 3;
    if (upload) return 2;
    return 1;
}

ClipboardRoute RouteClipboardText(const std::string& text)
{
    // Past this length any text is node text: only a short head is ever lower-cased.
    if (text.size() > 255) return ClipboardRoute::NodeText;
    const std::string lower = Lower(text);
    const bool web = StartsWith(lower, "http://") || StartsWith(lower, "https://");
    bool proxyAddress = false;
    if (web) {
        const std::size_t first = lower.find(':');
        const std::size_t second = lower.find(':', first + 1);
        if (second != std::string::npos) {
            // "http://1.2.3.4:8080": the part between the scheme's "//" and the next ':'.
            const std::string host = lower.substr(first + 3, second - first - 3);
            proxyAddress = IsIPv4Address(host);
        }
    }
    if (proxyAddress || !web) return ClipboardRoute::NodeText;
    return ClipboardRoute::CrawlAddress;
}

std::string RowCopyText(const ProxyNode& node)
{
    if (!IsPlainProxyType(node.type)) return node.link;
    std::string text = node.server + ":" + std::to_string(node.port);
    if (!node.uuid.empty()) text += ":" + node.uuid + ":" + node.cipher;
    return text;
}

// Empty entries are skipped: "a,,b" gives the two pages "a" and "b", and tick 7 picks 7 % 2 = 1,
// so "b". A list without pages gives an empty text, which also avoids a division by zero.
std::string RandomIpEchoUrl(std::uint32_t tick)
{
    std::vector<std::string> pages;
    const std::string& list = GetDeploymentSettings().ipEchoUrls;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) pages.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    if (pages.empty()) return std::string();
    return pages[tick % pages.size()];
}

std::string RandomIpEchoUrl()
{
    return RandomIpEchoUrl(ShellTicks());
}

// Paste results are taken first and the confirmation is drawn last in every call with a channel,
// even when `command` is -1, because both span several frames.
void ExecuteTableCommand(AppWindow& app, TabView& view, const ChannelPtr& channel, TabPane* pane,
                         std::int32_t command, std::int32_t& counter)
{
    if (!channel) return;
    Context c{app, view, *channel, pane};
    TakePasteResults(c);
    const bool running = app.IsProgressRunning();
    switch (command) {
    case 4: {
        // The missing node is tested before the running batch, so text 202 is shown when both
        // apply.
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else if (running) Refuse(c, 158);
        else SpeedTestRow(c, row);
        break;
    }
    case 22:
        if (running) Refuse(c, 158);
        else LocalBandwidth(c);
        break;
    case 23: {
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else BrowserThroughRow(c, row);
        break;
    }
    // Testing the latency of one node, like verifying one, is not refused during a batch: it
    // starts no "mainprogress" record.
    case 45: {
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else LatencyRow(c, row);
        break;
    }
    case 70:
        if (running) Refuse(c, 158);
        else QueueListJob(c, 49);
        break;
    case 71: ImportClipboard(c, running); break;
    case 72:
        if (running) {
            Refuse(c, 158);
        } else {
            // Emptied before the job is queued, so that the job cannot meet a word left by an
            // earlier command.
            GetSettings().SetCommandWord("");
            QueueListJob(c, 52);
        }
        break;
    case 75:
        if (running) {
            Refuse(c, 158);
        } else {
            GetSettings().SetCommandWord("");
            QueueListJob(c, 51);
            // The selection is a row number and not a node, so it is dropped rather than left on
            // whatever node that row holds later.
            view.selectedRow = -1;
        }
        break;
    case 84:
        if (!HasSubscription(*channel)) Refuse(c, 108);
        else if (running) Refuse(c, 158);
        else UpdateSubscriptions(c);
        break;
    case 85: DeleteNodesByCriterion(&app, pane, 0, channel->id); break;
    case 86: {
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else CopyRow(row, *channel);
        break;
    }
    case 87: {
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else if (row.node->deleteProtected != 0) Refuse(c, 423);
        else DeleteNode(&app, row.node, pane, channel->id);
        view.selectedRow = -1;
        break;
    }
    case 90: ExportShownList(c); break;
    case 91:
        if (running) Refuse(c, 158);
        else GetShellJobQueue().EnqueueJob(22, "", Decimal(channel->id), -1, 0, 0, "");
        break;
    // Only opens the popup; DrawClearConfirmation uses the same name and deletes once the user
    // agrees.
    case 92: ImGui::OpenPopup("deleconfirm_popup"); break;
    case 95: DeleteNodesByCriterion(&app, pane, 1, channel->id); break;
    case 96: {
        const RowNode row = SelectedNode(view, *channel);
        if (!row.node) Refuse(c, 202);
        else VerifyRow(c, row, false);
        break;
    }
    case 100: view.chainRequest = 1; break;
    case 101:
        if (running) {
            Refuse(c, 158);
        } else {
            QueueListJob(c, 50);
            view.selectedRow = -1;
        }
        break;
    case 102: DeleteNodesByCriterion(&app, pane, 2, channel->id); break;
    case 104: RemoveDuplicateNodes(&app, pane, channel); break;
    case 105: {
        const RowNode row = SelectedNode(view, *channel);
        if (row.node) VerifyRow(c, row, true);
        break;
    }
    default: break;
    }
    // Closes the menu the command may have come from. Without a command an open menu has to stay,
    // or it would vanish in the next frame. The false asks ImGui not to restore the focus.
    if (command > 0) ImGui::ClosePopupsOverWindow(ImGui::GetCurrentWindow(), false);
    DrawClearConfirmation(c, counter);
}
