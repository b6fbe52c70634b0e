#include "views/status_bar.h"

#include <cstring>
#include <mutex>

#include "common/ip_lookup.h"
#include "common/language_table.h"
#include "common/strings.h"
#include "engine/channel.h"
#include "engine/engine_binding.h"
#include "engine/node_names.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/shell_clock.h"

namespace {

// Longest tooltip text that a formatted field may make.
constexpr std::size_t kTooltipFieldLimit = 260;

// Moves the exit IP (the active node copy's location) to `ip` and looks its place up. The old
// place names belong to the old address: they go, so a failed lookup shows no stale country.
void SetExitIp(Channel& channel, const std::string& ip, int language)
{
    LocationInfo& exit = channel.activeNode.location;
    if (exit.ip == ip) return;
    exit.ip = ip;
    exit.code.clear();
    exit.country.clear();
    exit.region.clear();
    exit.city.clear();
    LookupIpLocation(exit, language);
}

bool AllDigits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Which node the tracker marks, -1 none. While a hand choice is held, only that node, and only
// once the library reports it (its share link or address): the table keeps the user's choice
// until the library has switched to it. Otherwise the library's share link first, then a
// pending choice, then the library's address.
std::ptrdiff_t FindActiveNode(const NodeList& nodes, const std::string& host, const std::string& link,
                              std::int32_t pending, bool held)
{
    std::ptrdiff_t byLink = -1, byId = -1, byKey = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const NodePtr& node = nodes[i];
        if (!node) continue;
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
        bool reported = (!link.empty() && node->link == link) || (!host.empty() && node->key == host);
        if (held && pending != -1) {
            if (node->id == pending) return reported ? at : -1;
            continue;
        }
        if (byLink < 0 && !link.empty() && node->link == link) byLink = at;
        if (byId < 0 && pending != -1 && node->id == pending) byId = at;
        if (byKey < 0 && pending == -1 && !host.empty() && node->key == host) byKey = at;
    }
    if (held && pending != -1) return -1;
    if (byLink >= 0) return byLink;
    return byId >= 0 ? byId : byKey;
}

void TrackActiveNode(Channel& channel, const std::vector<std::string>& fields, const std::string& localIp,
                     int language)
{
    const std::string& host = fields[9];
    const std::string& exitField = fields[10];
    std::lock_guard<std::mutex> lock(channel.mutex);
    std::ptrdiff_t found = FindActiveNode(channel.nodes, host, fields[14], channel.pendingActiveNodeId,
                                          channel.activeNodeHold > 0);
    // A held choice the library has not reached yet: the marks stay as the user left them.
    if (found < 0 && channel.activeNodeHold > 0 && channel.pendingActiveNodeId != -1) return;
    NodePtr match = found >= 0 ? channel.nodes[static_cast<std::size_t>(found)] : nullptr;
    std::size_t position = found >= 0 ? static_cast<std::size_t>(found) : 0;
    for (const NodePtr& node : channel.nodes) {
        if (node && node != match) node->active = 0;
    }
    if (match) {
        channel.pendingActiveNodeId = -1;
        match->active = 1;
        channel.selectedIndex = static_cast<std::int32_t>(position);
        // The copy's location is the channel's exit location, not the node's own: keep it.
        LocationInfo exitPlace = channel.activeNode.location;
        channel.activeNode = *match;
        channel.activeNode.location = exitPlace;
        std::size_t colon = host.find(':');
        std::string first = colon == std::string::npos ? host : host.substr(0, colon);
        bool twoParts = colon != std::string::npos && host.find(':', colon + 1) == std::string::npos;
        if (twoParts && IsIPv4Address(first)) {
            SetExitIp(channel, first, language);
        } else if (exitField != localIp) {
            SetExitIp(channel, exitField, language);
        }
        LocationInfo place = channel.activeNode.location;
        // The node's own test ticks stay: they date its results, not its place.
        place.testTick = match->location.testTick;
        place.resultTick = match->location.resultTick;
        match->location = place;
        BuildNodeDisplayName(*match, language);
    }
}

void ItemHoverTip(AppWindow& app, const std::string& text)
{
    if (text.empty()) return;
    ImVec2 mouse = ImGui::GetIO().MousePos;
    ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // A menu reaching down over the bar keeps it: the field's tooltip would stand over the menu.
    if (rect.Contains(mouse) && ImGui::IsWindowHovered()) app.ShowDelayedTooltip(text.c_str(), false, ImGui::GetItemID(), nullptr);
}

void DisabledText(const char* text, float raise)
{
    if (raise != 0.0f) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - raise);
    ImGui::TextDisabled("%s", text);
}

// The warning sign without its image (the program carries none): the glyph buttons' triangle,
// centred on `centre`.
void DrawWarningTriangle(const ImVec2& centre, ImU32 colour)
{
    const ImVec2 c = centre - ImVec2(0.5f, 0.5f);
    ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(c.x + 1.0f, c.y - 6.0f), ImVec2(c.x - 6.0f, c.y + 3.6f),
                                                  ImVec2(c.x + 7.0f, c.y + 3.6f), colour);
}

void DrawRightArrow(const ImVec2& pos, ImU32 colour)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine(pos, ImVec2(pos.x + 16.0f, pos.y), colour, 1.0f);
    list->AddLine(ImVec2(pos.x + 11.0f, pos.y - 4.0f), ImVec2(pos.x + 16.0f, pos.y), colour, 1.0f);
    list->AddLine(ImVec2(pos.x + 11.0f, pos.y + 4.0f), ImVec2(pos.x + 16.0f, pos.y), colour, 1.0f);
}

// `arrowOffset` is how far above the bottom of the pane's window the arrows start.
void DrawTraffic(AppWindow& app, TabPane* pane, const std::vector<std::string>& previous,
                 const std::vector<std::string>& current, float arrowOffset)
{
    const ImU32 changed = ImGui::GetColorU32(ImGuiCol_CheckMark);
    const ImU32 still = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // Arrow offset before the arrow and text offset after it, per field, as laid out.
    struct Slot {
        int field;
        float arrowGap, textGap;
        int tooltip;
        const char* after;
    };
    const Slot slots[] = {{0, 0.0f, 14.0f, 369, " "}, {1, 5.0f, 12.0f, 370, ""},
                          {2, 0.0f, 7.0f, 113, " "},  {3, 2.0f, 9.0f, 114, ""}};
    for (const Slot& slot : slots) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + slot.arrowGap);
        bool down = slot.field % 2 == 0;
        app.DrawVerticalArrow(pane, ImVec2(2.0f, arrowOffset),
                              previous[slot.field] != current[slot.field] ? changed : still, down);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + slot.textGap);
        ImGui::TextUnformatted((current[slot.field] + slot.after).c_str());
        ItemHoverTip(app, FillText(GetText(slot.tooltip), current[slot.field]));
        if (slot.field % 2 == 1) {
            ImGui::SameLine();
            DisabledText("  |  ", 0.0f);
        }
    }
}

}  // namespace

SnapshotSource EngineSnapshotSource()
{
    SnapshotSource source;
    source.tunnelSnapshot = [](const std::string& key) { return GetEngine()->TunnelSnapshot(key); };
    source.activeHost = [](const std::string& key) { return GetEngine()->GetChannelActiveHost(key); };
    return source;
}

std::vector<std::string> SplitSnapshot(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() <= SnapshotFieldCount) {
        std::size_t end = text.find('\x08', start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool PollChannelSnapshot(Channel& channel, const std::string& key, std::uint32_t now, const SnapshotSource& source,
                         const std::string& localIp, int language)
{
    if (now - channel.snapshotTick < SnapshotIntervalMs) return false;
    channel.lastSnapshot = std::move(channel.snapshot);
    channel.snapshotTick = now;
    // What applications must be pointed at: where the channel listens, which is no longer the
    // key's port once the engine moved the channel off a port another program holds.
    channel.displayName = GetChannelListeningAddress(channel);
    channel.snapshot = source.tunnelSnapshot ? SplitSnapshot(source.tunnelSnapshot(key)) : std::vector<std::string>();
    const std::vector<std::string>& fields = channel.snapshot;
    if (fields.size() != SnapshotFieldCount) return true;

    if (channel.activeNodeHold > 0) --channel.activeNodeHold;
    std::string exitIp;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        exitIp = channel.activeNode.location.ip;
    }
    const std::string& host = fields[9];
    const std::string& exitField = fields[10];
    bool hostMoved = channel.activeNodeHold <= 0 && host != channel.activeHostText;
    bool exitMoved = !exitField.empty() && exitField != exitIp;
    if (hostMoved || exitMoved) {
        channel.activeHostText = host;
        // Only once the library's channel itself names that node: the snapshot may be older
        // than a switch in flight.
        if (source.activeHost && source.activeHost(key) == host) TrackActiveNode(channel, fields, localIp, language);
    }
    // An empty field 10 means the library has not found the exit yet, not that it has none: it
    // must not wipe an exit taken from field 9.
    std::lock_guard<std::mutex> lock(channel.mutex);
    if (!exitField.empty() && exitField != localIp && exitField != channel.activeNode.location.ip) {
        SetExitIp(channel, exitField, language);
    }
    return true;
}

std::string PeakSpeedText(const std::string& field)
{
    std::string shown = field.size() > 5 ? field.substr(0, 5) : std::string(GetText(126));
    return shown + "Mb/s";
}

std::string FillText(const char* pattern, const std::string& value)
{
    if (pattern == nullptr || value.size() >= kTooltipFieldLimit) return std::string();
    std::string text = pattern;
    std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

float StatusBarTop(float windowHeight, float frameHeight, int fontSize)
{
    const float frameAllowance = static_cast<float>(static_cast<int>(frameHeight + 6.0f));
    return windowHeight - frameAllowance + (fontSize > 20 ? 2.0f : 0.0f);
}

void DrawChannelStatusBar(AppWindow& app, TabPane* pane, Channel& channel, const std::string& key,
                          const StatusBarView& view)
{
    AppSettings& settings = GetSettings();
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);

    LocationInfo local;
    {
        std::lock_guard<std::mutex> lock(settings.localLocationLock);
        local = settings.localLocation;
    }
    PollChannelSnapshot(channel, key, ShellTicks(), EngineSnapshotSource(), local.ip, settings.language);
    LocationInfo exit;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        exit = channel.activeNode.location;
    }

    const float bigFont = settings.FontSize > 20 ? 2.0f : 0.0f;
    const float barTop = StatusBarTop(ImGui::GetWindowHeight(), ImGui::GetFrameHeight(), settings.FontSize);
    // The arrows are placed from the pane window's bottom: 4 pixels under the bar's top, in its
    // line, however far above the bottom the pane's frame height puts the bar.
    const float arrowOffset = ImGui::GetWindowHeight() - (barTop + 4.0f);
    ImGui::SetCursorPos(ImVec2(1.0f, barTop));
    // The pane's corner notification stands above the bar, never over its text.
    if (pane != nullptr) pane->BottomStrip = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ImGui::GetCursorScreenPos().y;
    ImGui::SetNextWindowBgAlpha(0.01f);
    ImGui::BeginChild("###statusbar", ImVec2(ImGui::GetWindowWidth() - 2.0f, 23.0f), 0,
                      ImGuiWindowFlags_NoScrollbar);
    ImVec4 textColour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    textColour.w *= 0.8f;
    ImGui::PushStyleColor(ImGuiCol_Text, textColour);

    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 5.0f);
    ImGui::Text("%s", channel.displayName.c_str());
    ItemHoverTip(app, GetText(368));

    const std::vector<std::string>& previous = channel.lastSnapshot;
    const std::vector<std::string>& current = channel.snapshot;
    if (previous.size() == SnapshotFieldCount && current.size() == SnapshotFieldCount) {
        ImGui::SameLine();
        DisabledText("|", 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 0.0f));
        DrawTraffic(app, pane, previous, current, arrowOffset);
        std::string group;
        {
            std::lock_guard<std::mutex> lock(channel.mutex);
            group = channel.activeGroup;
        }
        if (!group.empty()) {
            ImGui::SameLine();
            ImGui::Text("%s  ", group.c_str());
            ItemHoverTip(app, GetText(458));
        }
        if (current[4] == "false") {
            ImGui::SameLine();
            const ImVec4 warning = textColour * ImVec4(1.0f, 0.0f, 0.0f, 0.9f);
            if (!view.shownListEmpty) {
                ImTextureID texture = app.GetIconTexture("369");
                ImVec2 at = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 1.0f);
                if (texture) ImGui::GetWindowDrawList()->AddImage(texture, at, at + ImVec2(16.0f, 16.0f));
                else DrawWarningTriangle(at + ImVec2(8.0f, 8.0f), ImGui::GetColorU32(warning));
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 22.0f);
            }
            ImGui::TextColored(warning, "%s", GetText(414));
            ItemHoverTip(app, GetText(414));
        } else {
            if (AllDigits(current[5])) {
                ImGui::SameLine();
                ImGui::Text("%sms", current[5].c_str());
                ItemHoverTip(app, FillText(GetText(439), current[5]));
            }
            ImGui::SameLine();
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 6.0f);
            ImGui::Text("%s", PeakSpeedText(current[6]).c_str());
            ItemHoverTip(app, FillText(GetText(119), current[6]));
            ImGui::SameLine();
            ImGui::Text(" CPU%s%% MEM%s%%", current[12].c_str(), current[13].c_str());
        }
        ImGui::PopStyleVar();
    }

    AppWindow* main = GetApp();
    if (main != nullptr && main->IsProgressRunning()) {
        ImGui::SameLine();
        ImGui::Text("  %s", GetText(461));
    }
    if (view.crawlPanesShown) {
        // Counters come from the library's events: sum in 64 bits so a wild value cannot wrap.
        long long sum = static_cast<long long>(channel.resultCounters[1]) + channel.resultCounters[2];
        ImGui::SameLine();
        ImGui::Text("  %d/%d/%lld", channel.resultCounters[0], channel.resultCounters[1], sum);
    } else if (!settings.speedStatus.empty()) {
        ImGui::SameLine();
        ImGui::Text("%s", settings.speedStatus.c_str());
    } else {
        if (local.ip.empty()) {
            std::string answer = GetEngine()->GetLocalIP();
            if (!answer.empty()) {
                LocationInfo found;
                found.ip = answer;
                LookupIpLocation(found, settings.language);
                std::lock_guard<std::mutex> lock(settings.localLocationLock);
                settings.localLocation.ip = found.ip;
                settings.localLocation.code = found.code;
                settings.localLocation.country = found.country;
                settings.localLocation.region = found.region;
                settings.localLocation.city = found.city;
            }
        }
        const float gap = 30.0f;
        std::string localText = local.ip + "(" + GetText(194) + ")";
        std::string exitText;
        if (!exit.ip.empty()) {
            const std::string& place = exit.country.size() >= 15 ? exit.code : exit.country;
            exitText = exit.ip + "(" + place + ")";
        }
        std::string targetText = GetText(409);
        float width = gap + ImGui::CalcTextSize(localText.c_str()).x + gap + ImGui::CalcTextSize(targetText.c_str()).x;
        if (!exitText.empty()) width += gap + ImGui::CalcTextSize(exitText.c_str()).x;
        ImGui::SameLine();
        float x = ImGui::GetWindowWidth() - 10.0f - width;
        if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap);
        ImGui::Text("%s", localText.c_str());
        ItemHoverTip(app, std::string(GetText(194)) + ":" + local.country + local.region + local.city);

        const ImU32 arrowColour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float middle = window->Pos.y + window->Size.y - ImGui::GetFontSize() / 2.0f - 5.0f + bigFont;
        ImGui::SameLine();
        ImVec2 arrow(ImGui::GetCursorScreenPos().x + 7.0f, middle);
        if (!exitText.empty()) {
            DrawRightArrow(arrow, arrowColour);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap);
            ImGui::Text("%s", exitText.c_str());
            ItemHoverTip(app, exit.country + " " + exit.region + " " + exit.city);
            arrow.x += ImGui::CalcTextSize(exitText.c_str()).x + gap;
            ImGui::SameLine();
        }
        DrawRightArrow(arrow, arrowColour);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + gap);
        ImGui::Text("%s", targetText.c_str());
        ItemHoverTip(app, GetText(410));
    }

    ImGui::PopStyleColor();
    ImGui::EndChild();
}
