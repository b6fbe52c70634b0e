/*
 * Draws the body of the node editor modal and writes an edited record back to its channel.
 * DrawNodeEditorView runs once a frame: it takes over the opener's list when needed, then draws
 * the record list, paste box, type choice, field set and buttons, which share one NodeEditorState.
 * Whatever changes the edited record goes through BecomeEdited, which refills it, takes the
 * snapshot in `filled` and raises `changed`; the next check of that flag empties the texts derived
 * from the old record. Save compares the record with the snapshot, rebuilds the link if needed,
 * changes the live list under the channel's mutex and calls the engine after releasing it.
 * MarkNewRecord has to come before the Save of a blank record, or that record is not appended.
 */
#include "views/node_editor.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <mutex>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/clash_reader.h"
#include "engine/engine_binding.h"
#include "engine/node_names.h"
#include "engine/node_text.h"
#include "engine/node_types.h"
#include "engine/proxy_groups.h"
#include "engine/proxy_url.h"
#include "engine/share_links.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "shell/app_window.h"
#include "shell/modal_frame.h"
#include "shell/pane_services.h"

namespace {

constexpr std::size_t kMaxLabelBytes = 519;
// A paste shorter than a share link's smallest form ("ss://" and a few characters) is not
// worth an engine call.
constexpr std::size_t kShortestPaste = 8;

// TypeChoice stores the chosen text itself as the record's scheme, so the spelling matters and not
// just the order. A scheme that matches no entry is shown as "unknown".
const std::vector<const char*> kTypeNames = {"unknown", "socks5", "socks4a",   "socks4",    "http", "https",
                                             "vmess",   "vmessAEAD", "vless", "ss",       "ssr",  "trojan",
                                             "hysteria", "hysteria2", "tuic", "snell",    "wireguard", "ssh"};

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The marker "|^" tells a chain's link from a single node's. BecomeEdited skips the fill for such
// a link and Save skips the rebuild, so a chain's link passes through the editor as it came.
bool IsChainLink(const std::string& link)
{
    return link.find("|^") != std::string::npos;
}

// Compares the record itself, not its id. An expired entry locks to null and so cannot match,
// since Save has already turned away a null record; a new object at a freed record's address is
// not mistaken for the old one.
bool IsNewRecord(NodeEditorState& state, const ProxyNode* record)
{
    for (const std::weak_ptr<ProxyNode>& weak : state.newRecords) {
        if (weak.lock().get() == record) return true;
    }
    return false;
}

// The edited record's protocol members from its link, and the snapshot Save compares with. A
// chain's link reads as its last hop only: a chain keeps the members it has.
void BecomeEdited(NodeEditorState& state, const NodePtr& record)
{
    state.edited = record;
    if (!record) return;
    if (!record->link.empty() && !IsChainLink(record->link)) FillNodeFromLink(*record);
    // The snapshot is taken after the fill, so that members the link reading has just written do
    // not count as the user's edits.
    CopyEditableMembers(*record, state.filled);
    // Read by DrawNodeEditorView before it draws. After TakeOver that is the same frame; after a
    // pick in the record list or a paste it is the next one, as those run later in the frame than
    // the check.
    state.changed = true;
}

// Binds the state to the opener's list and picks the first edited record. With three records, a
// requested index of -1 gives index 2, the last one; an index of 5 leaves shownIndex at -1 and
// nothing edited, and Save then returns at once. The list is held by plain pointer, so the opener
// must keep it alive while the editor is drawn.
void TakeOver(NodeEditorState& state, NodeList* workList, std::int32_t requestedIndex)
{
    state.workList = workList;
    state.requestedIndex = requestedIndex;
    state.recordLabels.clear();
    state.recordLabels.reserve(workList->size());
    // A null record still gets an (empty) label: labels and records share their indices, and
    // RecordList uses a label's index to reach into the work list.
    for (std::size_t i = 0; i < workList->size(); ++i)
        state.recordLabels.push_back((*workList)[i] ? NodeRecordLabel(i + 1, *(*workList)[i]) : std::string());
    const std::int32_t count = static_cast<std::int32_t>(workList->size());
    const std::int32_t index = requestedIndex < 0 ? count - 1 : requestedIndex;
    state.shownIndex = -1;
    state.edited.reset();
    if (index >= 0 && index < count) {
        state.shownIndex = index;
        BecomeEdited(state, (*workList)[static_cast<std::size_t>(index)]);
    }
    state.changed = true;
}

// Paste-to-import: the engine's node replaces the first record and becomes the edited one.
bool PasteToImport(NodeEditorState& state, std::int32_t channelId)
{
    const std::string text = Trimmed(state.pasteText);
    if (text.size() < kShortestPaste || state.pasteText == state.rememberedPaste) return false;
    if (state.workList == nullptr || state.workList->empty()) return false;
    ChannelPtr channel = FindChannel(channelId);
    NodePtr node = CreateNodeFromLink(text, channel.get(), std::string(), false);
    // A node without a server counts as a failed reading; the first record and the pasted text
    // stay as they are.
    if (!node || node->server.empty()) return false;
    state.rememberedPaste = state.pasteText;
    // A reference into the opener's list, so the assignment below replaces the record there and
    // not just in the editor.
    NodePtr& first = state.workList->front();
    // A fresh record rather than the copy of a channel node: whatever the first record was, the
    // pasted node is new to the channel.
    first = std::make_shared<ProxyNode>(*node);
    state.newRecords.push_back(first);
    BecomeEdited(state, first);
    // A placeholder that is not empty. The raised `changed` flag empties it on the next frame, and
    // PasteBox then fills in the link of the imported node.
    state.pasteText = "\n";
    return true;
}

// The link Save writes for a record: the plain URL for the socks and http types, else the
// share link; empty when the type has no link form.
std::string RebuiltLink(const ProxyNode& record)
{
    // Taken from the scheme because the record's own type may be stale: Save updates it only after
    // the link has been rebuilt.
    const std::int32_t type = NodeTypeFromScheme(record.scheme);
    std::string link;
    if (IsPlainProxyType(type)) {
        link = NodeToProxyUrl(record.server, record.port, record.uuid, record.cipher, type);
    } else {
        link = NodeToShareLink(record);
    }
    // The failure text of the link writers must not be stored as a link. Save sees the empty
    // string, shows a message and stops.
    if (link == "Unrecognized target") link.clear();
    return link;
}

// Works in a fixed order: check the record, settle its link, type and key, change the live list
// under the mutex, then tell the engine. The early returns all come before the list is touched, so
// a refused Save leaves the channel as it was.
void Save(AppWindow& app, NodeEditorState& state, std::int32_t channelId)
{
    ChannelPtr channel = FindChannel(channelId);
    ProxyNode* record = state.edited.get();
    if (!channel || record == nullptr || record->server.empty()) return;
    // The link and the core cannot carry another port; a box never stores one, but a record
    // may arrive with it.
    if (record->port < 1 || record->port > 65535) {
        app.ShowToast(GetText(338), nullptr);
        return;
    }
    const bool changedSinceFill = !EditableMembersEqual(*record, state.filled);
    // An untouched record keeps its link byte for byte, even where a rebuild would word it
    // differently. A chain is left out because its members cannot express all of its hops.
    if ((changedSinceFill || record->link.empty()) && !IsChainLink(record->link)) {
        // Built in a local first, so that a failed rebuild leaves the record's present link in
        // place.
        const std::string link = RebuiltLink(*record);
        if (link.empty()) {
            app.ShowToast(GetText(338), nullptr);
            return;
        }
        record->link = link;
    }
    record->type = NodeTypeFromScheme(record->scheme);
    record->key = record->server + ":" + std::to_string(record->port);

    enum class Outcome { Nothing, Added, Replaced } outcome = Outcome::Nothing;
    ProxyNode previous;  // the replaced node as it was, for the engine
    ProxyNode saved;
    bool wasActive = false;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Matched by id, since the editor works on copies whose addresses differ from those of the
        // live nodes. A record that is neither found here nor marked as new leaves the outcome at
        // Nothing, and no engine call follows.
        NodePtr existing;
        for (const NodePtr& node : channel->nodes) {
            if (node && node->id == record->id) {
                existing = node;
                break;
            }
        }
        if (existing) {
            // Only what the editor edits: test results, states and the active flag written
            // meanwhile by tests and the engine stay the node's own.
            previous = *existing;
            CopyEditableMembers(*record, *existing);
            // The table shows the names made from the saved members, as for an added node.
            BuildNodeDisplayName(*existing);
            // Either sign of being active is enough: the node's own flag or the channel's active
            // node with the same id. It is read under the mutex and acted on after the release.
            wasActive = existing->active != 0 || channel->activeNode.id == existing->id;
            // A copy made under the lock, so that the calls after it do not read a live node while
            // other threads write to it.
            saved = *existing;
            outcome = Outcome::Replaced;
        } else if (IsNewRecord(state, record)) {
            BuildNodeDisplayName(*record);
            channel->nodes.push_back(state.edited);
            saved = *record;
            outcome = Outcome::Added;
        }
        // The active group has a list of its own. It is set in the same locked step, so that it
        // does not lack a node just added to the live list.
        GetGroupNodeList(channel->groups, channel->activeGroup) = channel->nodes;
    }
    // What was saved becomes the new baseline: a second Save without further edits finds no
    // difference and leaves the link alone.
    CopyEditableMembers(*record, state.filled);

    // The running channel learns the change: the new link added, a changed one replaced, and
    // the active node activated again so the channel serves what was saved.
    ChannelManager& manager = GetChannelManager();
    EngineBinding* engine = GetEngine();
    const std::string key = GetChannelKey(*channel);
    if (outcome == Outcome::Added) {
        if (engine != nullptr) engine->AddProxy(key, saved.link);
    } else if (outcome == Outcome::Replaced) {
        // The live node already carries the new link, so the old one is removed by way of
        // `previous`. The new link is added before the activation below, which may need it.
        if (previous.link != saved.link) {
            manager.DeleteChannelNode(previous, channel->id);
            if (engine != nullptr) engine->AddProxy(key, saved.link);
        }
        if (wasActive) manager.ActivateChannelNode(saved, *channel);
    }
    app.ShowToast(GetText(442), nullptr);
    // Adding closes the modal, while saving an existing node leaves it open for more edits.
    if (outcome == Outcome::Added) {
        state.newRecords.clear();
        ImGui::CloseCurrentPopup();
    }
}

float LabelColumn()
{
    // The `true` leaves out whatever follows "##" in the text, so the column is as wide as the
    // visible label plus 70 pixels.
    return ImGui::CalcTextSize(GetText(308), nullptr, true).x + 70.0f;
}

void RecordList(NodeEditorState& state, std::int32_t& counter, float labelColumn, float fieldWidth)
{
    ImGui::SetCursorPosX(20.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Proxy");
    ImGui::SameLine();
    ImGui::SetCursorPosX(labelColumn);
    // The counter runs on through the whole modal and gives each group of widgets its own id.
    // Drawing the groups in another order shifts the ids, and ImGui would take the widgets for
    // different ones.
    ImGui::PushID(counter++);
    const std::int32_t count = static_cast<std::int32_t>(state.recordLabels.size());
    // Falls back from the shown record to the requested one, then to the last. With three records
    // and both indices at -1, the preview is the label of record 3; with no labels it is empty.
    std::int32_t shown = state.shownIndex >= 0 ? state.shownIndex : state.requestedIndex;
    if (shown < 0 || shown >= count) shown = count - 1;
    const char* preview = shown >= 0 ? state.recordLabels[static_cast<std::size_t>(shown)].c_str() : "";
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 24.0f), ImVec2(FLT_MAX, 500.0f));
    if (ImGui::BeginCombo("###recordinfo", preview, ImGuiComboFlags_HeightLarge)) {
        // A hundred thousand records: only the visible ones are laid out.
        ImGuiListClipper clipper;
        clipper.Begin(count);
        // The clipper would skip a shown record far down the list, and the default focus below
        // could then not scroll to it when the list opens.
        if (ImGui::IsWindowAppearing() && shown >= 0) clipper.IncludeItemByIndex(shown);
        while (clipper.Step()) {
            for (std::int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                ImGui::PushID(i);
                const bool selected = i == shown;
                if (ImGui::Selectable(state.recordLabels[static_cast<std::size_t>(i)].c_str(), selected)) {
                    state.shownIndex = i;
                    BecomeEdited(state, (*state.workList)[static_cast<std::size_t>(i)]);
                }
                if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    state.recordList = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopID();
}

void PasteBox(AppWindow& app, NodeEditorState& state, std::int32_t& counter, bool opened, float labelColumn,
              float fieldWidth, std::int32_t channelId)
{
    // An empty text means "fill me from the edited record". The added newline keeps the text from
    // being empty when the record has no link.
    if (state.pasteText.empty()) state.pasteText = state.edited ? state.edited->link + "\n" : "\n";
    ImGui::SetCursorPosX(20.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("URL/JSON");
    ImGui::SameLine();
    ImGui::SetCursorPosX(labelColumn);
    ImGui::PushID(counter++);
    if (opened) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextMultiline("##proxyurl", &state.pasteText, ImVec2(fieldWidth, 45.0f));
    state.pasteBox = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Asked right after the box is drawn, because ImGui answers for the last item submitted and
    // the calls below may submit others.
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemActive()) {
        app.ShowEditMenu("##proxyurl", 16, nullptr, nullptr, 0);
        const ImGuiIO& io = ImGui::GetIO();
        // The paste reached the text this frame; Enter held asks again for a typed text.
        if ((ImGui::IsKeyPressed(ImGuiKey_V, true) && (io.KeyCtrl || io.KeyAlt)) || ImGui::IsKeyDown(ImGuiKey_Enter) ||
            ImGui::IsKeyDown(ImGuiKey_KeypadEnter)) {
            // The box lets go of the text it holds, so that it shows the imported node's link.
            if (PasteToImport(state, channelId)) ImGui::ClearActiveID();
        }
    }
    if (hovered) app.ShowDelayedTooltip(GetText(356), false, 0, nullptr);
    ImGui::PopID();
}

void TypeChoice(NodeEditorState& state, std::int32_t& counter, float fieldX, float width)
{
    // Empty means the record has changed and the type has to be read from its scheme again. The
    // scheme itself is not altered here, so a record of an unlisted scheme shows "unknown" and
    // keeps its own.
    if (state.shownType.empty()) {
        state.shownType = "unknown";
        const std::string& scheme = state.edited ? state.edited->scheme : std::string();
        for (const char* name : kTypeNames) {
            if (!scheme.empty() && scheme == name) state.shownType = name;
        }
    }
    ImGui::SetCursorPosX(20.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Proxy protocol");
    ImGui::SameLine();
    ImGui::SetCursorPosX(fieldX);
    ImGui::PushID(counter++);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("###ProxyType", state.shownType.c_str(), ImGuiComboFlags_HeightLarge)) {
        for (const char* name : kTypeNames) {
            const bool selected = state.shownType == name;
            if (ImGui::Selectable(name, selected)) {
                state.shownType = name;
                // The choice is the record's type at once: Save classifies it and writes the
                // link of this type.
                if (state.edited) state.edited->scheme = name;
                // The paste box was drawn earlier in this frame, so it refills from the record's
                // link on the next one. The field set is drawn later and follows the new type at
                // once.
                state.pasteText.clear();
                state.rememberedPaste.clear();
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    state.typeBox = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopID();
}

// Save and Close; -2 when Close was used.
std::int32_t Buttons(AppWindow& app, NodeEditorState& state, std::int32_t& counter, float labelColumn,
                     float fieldWidth, std::int32_t channelId)
{
    std::int32_t result = -1;
    ImGui::SetCursorPosX(labelColumn);
    ImGui::BeginChild("###rootpad", ImVec2(fieldWidth, 92.0f), false, ImGuiWindowFlags_NoScrollbar);
    ImGui::Separator();
    ImGui::NewLine();
    ImGui::NewLine();
    const float fontSize = ImGui::GetFontSize();
    const ImVec2 size(ImGui::CalcTextSize(GetText(41)).x + 3.0f * fontSize, fontSize + 10.0f);
    const float middle = ImGui::GetWindowWidth() / 2.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    ImGui::PushID(counter++);
    // Places the buttons evenly about the middle with one button's width between them. With the
    // middle at 300 and a width of 100, Save covers 150 to 250 and Close 350 to 450.
    ImGui::SetCursorPosX(middle - 1.5f * size.x);
    const std::string saveLabel = std::string(GetText(41)) + "(S)";
    const bool save = ImGui::Button(saveLabel.c_str(), size) || DialogKeyPressed(ImGuiKey_S);
    state.saveButton = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine();
    ImGui::SetCursorPosX(middle + size.x / 2.0f);
    const std::string closeLabel = std::string(GetText(21)) + "(C)";
    const bool close = ImGui::Button(closeLabel.c_str(), size) || DialogKeyPressed(ImGuiKey_C);
    state.closeButton = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    // Both act once the child window, id and style are closed again. If both are used in one
    // frame, the record is saved before the modal closes. A Save that closes the modal still
    // returns -1; only Close gives -2.
    if (save) Save(app, state, channelId);
    if (close) {
        ImGui::CloseCurrentPopup();
        result = -2;
    }
    return result;
}

}  // namespace

std::string NodeRecordLabel(std::size_t number, const ProxyNode& node)
{
    // Number 3, scheme "ss", display name "Home", port 443 and name "n1" give "3.
    // ss--Home--443--n1".
    std::string label = std::to_string(number) + ".  ";
    if (!node.scheme.empty()) {
        label += node.scheme + "--" + node.displayName + "--" + std::to_string(node.port) + "--" + node.name;
    } else {
        label += node.displayName;
    }
    if (label.size() > kMaxLabelBytes) label.resize(kMaxLabelBytes);
    return label;
}

bool EditableMembersEqual(const ProxyNode& a, const ProxyNode& b)
{
    // Type, key and link are left out: type and key follow from scheme, server and port, and the
    // link is what the answer decides about. A new editable member has to be added here and in
    // CopyEditableMembers, or an edit to it alone neither rebuilds the link nor reaches the
    // channel's node.
    return a.scheme == b.scheme && a.name == b.name && a.server == b.server && a.port == b.port &&
           a.alterId == b.alterId && a.uuid == b.uuid && a.cipher == b.cipher && a.network == b.network &&
           a.headerType == b.headerType && a.host == b.host && a.path == b.path && a.tls == b.tls && a.sni == b.sni &&
           a.alpn == b.alpn && a.fingerprint == b.fingerprint && a.mtu == b.mtu && a.protocol == b.protocol &&
           a.serviceName == b.serviceName && a.publicKey == b.publicKey && a.shortId == b.shortId &&
           a.spiderX == b.spiderX && a.extra == b.extra && a.extra2 == b.extra2 && a.udp == b.udp &&
           a.udpOverTcp == b.udpOverTcp && a.skipCertVerify == b.skipCertVerify;
}

void CopyEditableMembers(const ProxyNode& from, ProxyNode& to)
{
    to.type = from.type;
    to.scheme = from.scheme;
    to.name = from.name;
    to.server = from.server;
    to.port = from.port;
    to.alterId = from.alterId;
    to.uuid = from.uuid;
    to.cipher = from.cipher;
    to.network = from.network;
    to.headerType = from.headerType;
    to.host = from.host;
    to.path = from.path;
    to.tls = from.tls;
    to.sni = from.sni;
    to.alpn = from.alpn;
    to.fingerprint = from.fingerprint;
    to.mtu = from.mtu;
    to.protocol = from.protocol;
    to.serviceName = from.serviceName;
    to.publicKey = from.publicKey;
    to.shortId = from.shortId;
    to.spiderX = from.spiderX;
    to.extra = from.extra;
    to.extra2 = from.extra2;
    to.link = from.link;
    to.udp = from.udp;
    to.udpOverTcp = from.udpOverTcp;
    to.skipCertVerify = from.skipCertVerify;
    // Built from the copied server and port rather than copied, so the key fits them even when the
    // source's own key is out of date. The id, display name and test results are not touched.
    to.key = from.server + ":" + std::to_string(from.port);
}

const std::vector<const char*>& NodeTypeNames()
{
    return kTypeNames;
}

NodeEditorState& GetNodeEditorState()
{
    static NodeEditorState state;
    return state;
}

// Holds the record weakly, so the opener's list alone decides how long it lives. The marks outlast
// a change of work list: TakeOver does not clear them, which lets the opener mark a record before
// the editor is first drawn.
void MarkNewRecord(const NodePtr& record)
{
    NodeEditorState& state = GetNodeEditorState();
    // Records of earlier openings are gone with their work list.
    state.newRecords.erase(std::remove_if(state.newRecords.begin(), state.newRecords.end(),
                                          [](const std::weak_ptr<ProxyNode>& weak) { return weak.expired(); }),
                           state.newRecords.end());
    state.newRecords.push_back(record);
}

std::int32_t DrawNodeEditorView(AppWindow& app, std::int32_t& counter, bool firstFrame, NodeList* workList,
                                std::int32_t requestedIndex, std::int32_t channelId)
{
    NodeEditorState& state = GetNodeEditorState();
    // Returns before lastFrame is updated, so the next frame with a usable list counts as a fresh
    // opening.
    if (workList == nullptr || workList->empty()) return -1;
    ImGui::NewLine();
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    // The modal frame raises its first-frame flag only for a modal other than the last one: the
    // same modal opened again shows as a frame that follows no drawn frame of the editor.
    const std::int32_t frame = ImGui::GetFrameCount();
    // If the editor was last drawn in frame 500 and comes back in frame 620, 501 differs from 620
    // and the list is taken over again. The starting value of -100 makes the first drawn frame an
    // opening too.
    const bool opened = firstFrame || state.lastFrame + 1 != frame || ImGui::GetCurrentWindow()->RootWindow->Appearing;
    state.lastFrame = frame;
    if (opened || requestedIndex != state.requestedIndex || workList != state.workList) {
        TakeOver(state, workList, requestedIndex);
    }
    // Has to stand between TakeOver and the widgets: PasteBox and TypeChoice refill only texts
    // that are empty, and would otherwise go on showing the previous record.
    if (state.changed) {
        state.changed = false;
        state.shownType.clear();
        state.pasteText.clear();
        state.rememberedPaste.clear();
    }

    const float labelColumn = LabelColumn();
    // The lower limit matters in a narrow window, since ImGui reads zero or a negative width as a
    // request for other sizing. A window 800 wide with the column at 150 gives fields of 600.
    const float fieldWidth = std::max(10.0f, ImGui::GetWindowWidth() - labelColumn - 50.0f);
    RecordList(state, counter, labelColumn, fieldWidth);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    PasteBox(app, state, counter, opened, labelColumn, fieldWidth, channelId);

    ImGui::Dummy(ImVec2(0.0f, 15.0f));
    ImGui::GetStyle().SeparatorTextBorderSize = 1.5f;
    const float top = ImGui::GetCursorPosY();
    // Keeps 95 pixels free for the button area, which is 92 high. In a window 700 high with the
    // top at 200, the region gets 405.
    const float regionHeight = std::max(10.0f, ImGui::GetWindowHeight() - top - 95.0f);
    ImGui::SetCursorPosX(10.0f);
    ImGui::BeginChild("###leftpad", ImVec2(std::max(10.0f, ImGui::GetWindowWidth() - 20.0f), regionHeight), false,
                      ImGuiWindowFlags_NoScrollbar);
    ImGui::SeparatorText(GetText(357));
    ImGui::Dummy(ImVec2(0.0f, 15.0f));
    TypeChoice(state, counter, labelColumn + 20.0f, fieldWidth / 3.0f);
    // Emptied even when no field set is drawn, so that no rows of the previous type remain in the
    // state.
    state.drawnRows.clear();
    const FieldSet* set = FieldSetForType(state.shownType);
    if (set != nullptr && state.edited) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        RowGeometry geometry;
        geometry.labelColumn = labelColumn;
        geometry.fieldWidth = fieldWidth;
        // Inside the child window, so height and cursor are those of the region and not of the
        // modal.
        geometry.regionHeight = std::max(10.0f, ImGui::GetWindowHeight() - ImGui::GetCursorPosY() - 50.0f);
        DrawFieldSet(app, counter, *set, *state.edited, state.shownType, geometry, &state.drawnRows);
    }
    ImGui::EndChild();
    return Buttons(app, state, counter, labelColumn, fieldWidth, channelId);
}

void InstallNodeEditor()
{
    // The service passes the list as an untyped pointer and the cast checks nothing: the opener
    // must hand over a NodeList, or null, which the view turns away.
    GetPaneServices().nodeEditor = [](AppWindow& app, std::int32_t& counter, bool firstFrame, void* nodeRecord,
                                      std::int32_t number, std::int32_t channelId) {
        return DrawNodeEditorView(app, counter, firstFrame, static_cast<NodeList*>(nodeRecord), number, channelId);
    };
}
