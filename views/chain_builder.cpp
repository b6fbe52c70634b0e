/*
 * Draws the chain pop-up from one ChainModel kept between frames and turns pointer and button
 * input into calls on it. A frame first rebuilds the model if the pop-up has just opened and
 * recounts the labels if they are stale, then draws the path, both lists and the buttons between
 * them. What the user did is gathered while drawing and applied afterwards, so that no list
 * changes while it is being drawn. The channel's mutex guards the nodes' texts and is held in
 * short scopes, because opening, testing and saving lock it themselves.
 */
#include "views/chain_builder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/pane_services.h"
#include "shell/tab_pane.h"
#include "views/table_rows.h"

namespace {

struct BuilderState {
    ChainModel model;
    // The frame and context in which the body last drew: a gap between two frames is a new
    // opening of the same modal.
    ImGuiContext* lastContext = nullptr;
    // At frame 0 this value would pass for the frame before, so it is the null context above that
    // forces the first opening.
    int lastFrame = -1;
};

BuilderState& Builder()
{
    static BuilderState state;
    return state;
}

// What a click or drag in one list asks for, carried out after the list is drawn.
struct ListEvents {
    NodePtr clicked;
    NodePtr doubleClicked;
    // Position in the list as drawn this frame; BeginDrag removes the row by it, so it has to be
    // used before that list loses a row.
    std::size_t dragIndex = 0;
    bool dragStarted = false;
    ImVec2 grab, itemSize;
    ImRect area;  // the bordered child, where a drop lands on this list
    // Screen position of row 0's top edge, not of the first visible row: in a scrolled list it
    // lies above the child, and DropSlot still counts from the list's start.
    float firstTop = 0.0f;
    float pitch = 0.0f;
};

enum class Glyph { Right, Left, Clear, Test, Save };

void DrawGlyph(ImDrawList* draw, Glyph glyph, ImVec2 at, ImU32 colour)
{
    // The strokes are offsets from the centre of the 16 by 16 icon whose top left corner is `at`.
    const ImVec2 c = at + ImVec2(8.0f, 8.0f);
    switch (glyph) {
    case Glyph::Right:
        draw->AddLine(c + ImVec2(-6, 0), c + ImVec2(6, 0), colour, 1.5f);
        draw->AddLine(c + ImVec2(1, -5), c + ImVec2(6, 0), colour, 1.5f);
        draw->AddLine(c + ImVec2(1, 5), c + ImVec2(6, 0), colour, 1.5f);
        break;
    case Glyph::Left:
        draw->AddLine(c + ImVec2(-6, 0), c + ImVec2(6, 0), colour, 1.5f);
        draw->AddLine(c + ImVec2(-1, -5), c + ImVec2(-6, 0), colour, 1.5f);
        draw->AddLine(c + ImVec2(-1, 5), c + ImVec2(-6, 0), colour, 1.5f);
        break;
    case Glyph::Clear:
        draw->AddLine(c + ImVec2(-5, -5), c + ImVec2(5, 5), colour, 1.5f);
        draw->AddLine(c + ImVec2(-5, 5), c + ImVec2(5, -5), colour, 1.5f);
        break;
    case Glyph::Test: draw->AddTriangleFilled(c + ImVec2(-4, -6), c + ImVec2(-4, 6), c + ImVec2(6, 0), colour); break;
    case Glyph::Save:
        draw->AddRect(c + ImVec2(-6, -6), c + ImVec2(6, 6), colour, 1.0f, 0, 1.5f);
        draw->AddRectFilled(c + ImVec2(-3, -6), c + ImVec2(3, -2), colour);
        break;
    }
}

bool MiddleButton(AppWindow& app, std::int32_t& counter, ImVec2 at, Glyph glyph, const char* imageName,
                  std::int32_t tooltip)
{
    // The counter gives each button its own id, so the buttons must be submitted in the same order
    // from frame to frame.
    ++counter;
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(counter);
    const ImTextureID texture = imageName != nullptr ? app.GetIconTexture(imageName) : ImTextureID();
    const bool pressed = app.ToolbarIconButton(id, at, nullptr, ImVec2(16.0f, 16.0f), true, nullptr, texture);
    // Asked straight after the button, while it is still the last item submitted.
    const bool hovered = ImGui::IsItemHovered();
    // The drawn glyph stands in when no image is named or its texture is empty.
    if (texture == ImTextureID()) DrawGlyph(ImGui::GetWindowDrawList(), glyph, at, ImGui::GetColorU32(ImGuiCol_Text));
    if (hovered) app.ShowDelayedTooltip(GetText(tooltip), false, id, nullptr);
    return pressed;
}

// One of the two lists: a bordered child holding the clipped list child. The caller holds the
// channel's mutex: the labels are the channel's nodes' names.
void DrawList(const char* outerId, const char* innerId, const char* itemId, const NodeList& list,
              const NodePtr& selected, HopLabelCounts& labels, ImVec2 size, ListEvents& events)
{
    ImGui::BeginChild(outerId, size, true);
    events.area = ImRect(ImGui::GetWindowPos(), ImGui::GetWindowPos() + ImGui::GetWindowSize());
    ImGui::Indent();
    ImGui::Dummy(ImVec2(10.0f, 10.0f));
    ImGui::BeginChild(innerId, ImVec2(size.x - 20.0f, size.y - 20.0f), false);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    events.pitch = ImGui::GetTextLineHeightWithSpacing();
    // Selectables reach half the spacing above their line, so that no pointer falls between two.
    events.firstTop = ImGui::GetCursorScreenPos().y - spacing * 0.5f;
    // A press on the list selects the row under it by position, as the proxy table's rows do.
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered();
    const float pointerY = ImGui::GetIO().MousePos.y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(list.size()));
    std::string label;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const NodePtr& node = list[static_cast<std::size_t>(i)];
            // The item id starts with "###", so ImGui identifies a row by its index and not by its
            // name: "Tokyo###leftitem3" shows "Tokyo" and stays the same item if the node is
            // renamed. It also means that the row moving up into a removed row's place inherits
            // its id.
            label = DistinctHopLabel(labels, *node);
            label += itemId;
            label += std::to_string(i);
            const ImGuiSelectableFlags flags = ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowOverlap;
            // A single click is reported on release and a double click on its second press, the
            // frame in which IsMouseDoubleClicked is true as well.
            if (ImGui::Selectable(label.c_str(), node == selected, flags)) {
                events.clicked = node;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) events.doubleClicked = node;
            } else if (pressed && !events.clicked &&
                       PointerOnRow(pointerY, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y, 0.0f)) {
                // Taken on the press, before the Selectable reports anything; the first matching
                // row wins and later rows are skipped.
                events.clicked = node;
            }
            if (!events.dragStarted && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                events.dragStarted = true;
                events.dragIndex = static_cast<std::size_t>(i);
                // Where the pointer sits within the row, less 10 pixels vertically: a pointer at
                // (130, 212) on a row whose corner is (100, 205) gives (30, -3).
                events.grab = ImGui::GetIO().MousePos - ImGui::GetItemRectMin() - ImVec2(0.0f, 10.0f);
                events.itemSize = ImGui::GetItemRectSize();
            }
        }
    }
    ImGui::EndChild();
    ImGui::Unindent();
    ImGui::EndChild();
}

void ApplyListEvents(ChainModel& model, ChainSide side, const ListEvents& events)
{
    // The selection is set before any move, since a move then hands it on to a neighbouring row.
    if (events.clicked) {
        if (side == ChainSide::Candidates) model.selectedCandidate = events.clicked;
        else model.selectedHop = events.clicked;
    }
    if (events.doubleClicked) {
        if (side == ChainSide::Candidates) MoveToChain(model, events.doubleClicked);
        else MoveToCandidates(model, events.doubleClicked);
    } else if (events.dragStarted && !model.drag.node) {
        // From here the node is in neither list; model.drag holds it until EndDrag puts it back
        // somewhere.
        if (BeginDrag(model, side, events.dragIndex, events.grab.x, events.grab.y, events.itemSize.x,
                      events.itemSize.y)) {
            ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
            // The row that takes the dragged one's place must not take the release as its click.
            ImGui::ClearActiveID();
        }
    }
}

// Draws the route as text steps with arrows between them. A chain of A, B and C gives five steps:
// this machine's text, A, "......", C and the website's text, so B is not named. The caller holds
// the channel's mutex, as the labels read the nodes.
void DrawPath(AppWindow& app, const NodeList& chain, HopLabelCounts& labels)
{
    char local[512];
    std::snprintf(local, sizeof local, "%s: %s", GetText(77), GetText(16));
    const std::vector<std::string> steps = ChainPathSteps(chain, local, GetText(13), &labels);
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) {
            // The first SameLine makes the end of the previous step readable as a position for the
            // arrow; the second places the next step 25 pixels on, leaving the arrow room.
            ImGui::SameLine();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            app.DrawDoubleArrow(at + ImVec2(0.0f, ImGui::GetFontSize() * 0.5f), colour);
            ImGui::SameLine(0.0f, 25.0f);
        }
        if (steps[i] == "......") {
            // Dots sit on the baseline, so they are raised 4 pixels towards the height of the
            // arrows.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 4.0f);
            ImGui::TextUnformatted(steps[i].c_str());
        } else {
            ImGui::TextUnformatted(steps[i].c_str());
        }
    }
}

}  // namespace

ChainModel& GetChainModel()
{
    return Builder().model;
}

void ResetChainBuilder()
{
    // A null context differs from any current one, so the next draw counts as an opening. The
    // model is left alone here, because that opening refills it.
    Builder().lastContext = nullptr;
    Builder().lastFrame = -1;
}

void TestChain(AppWindow& app, ChainModel& model, TabPane* pane, std::int32_t channelId)
{
    if (app.IsProgressRunning()) {
        app.ShowToast(GetText(158), pane);
        return;
    }
    std::string links, group;
    if (ChannelPtr channel = FindChannel(channelId)) {
        // Links and group are copied under the lock, so that the engine is called without it.
        std::lock_guard<std::mutex> lock(channel->mutex);
        links = JoinChainLinks(model.chain);
        group = channel->activeGroup;
    } else {
        // With the channel gone there is no mutex to take and the group stays empty; the test
        // still runs on the builder's own hops.
        links = JoinChainLinks(model.chain);
    }
    // A fresh node drops whatever the previous test left in it, and its new id goes into the tag
    // sent with the request.
    model.testNode = ProxyNode();
    model.testNode.id = NextNodeId();
    model.testNode.link = links;
    AppSettings& settings = GetSettings();
    const std::int32_t timeout = settings.verifytimeout;
    // Started before the engine is asked, so that a quick verdict finds the progress already
    // running.
    app.StartProgress(1, "mainprogress", GetText(50), 0, channelId, 300000, ProgressFeed::Library);
    const std::string tag = ChainTestTag(channelId, model.testNode.id, timeout, group);
    GetEngine()->FastVerify(OnCoreEvent, 0, tag, -1, links, settings.GetSharedText(&AppSettings::verifyurl), 3,
                            timeout, false, false);
}

bool SaveChain(ChainModel& model, std::int32_t channelId)
{
    if (model.chain.empty()) return false;
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return false;
    // Both calls lock the channel's mutex themselves, so it must not be held here. If the chain
    // being edited was deleted meanwhile, the result has no node, nothing is sent, and the builder
    // still closes.
    const ChainSaveResult saved = SaveChainModel(model, *channel, GetText(324));
    SendChainToChannel(saved, channelId);
    return true;
}

void DrawChainBuilder(AppWindow& app, std::int32_t& counter, TabPane* pane, bool firstFrame, const NodeList* candidates,
                      std::int32_t channelId, std::int32_t selectedRow)
{
    BuilderState& b = Builder();
    ChainModel& model = b.model;
    const int frame = ImGui::GetFrameCount();
    // If the body last drew in frame 100, frame 101 continues it, while a next draw in frame 150
    // is an opening, since 100 is not 149.
    const bool opening = firstFrame || b.lastContext != ImGui::GetCurrentContext() || b.lastFrame != frame - 1;
    b.lastContext = ImGui::GetCurrentContext();
    b.lastFrame = frame;
    // Looked up by id each frame, because the channel can go away while the pop-up is open; the
    // body then stays blank.
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    if (opening) {
        char name[300];
        // On port 1080 the default name is text 324 followed by "_1080". OpenChainModel replaces
        // it with the chain's own name when the selected row is a chain.
        std::snprintf(name, sizeof name, "%s_%s", GetText(324), std::to_string(channel->port.load()).c_str());
        // Copies the candidates and locks the channel's mutex itself, so it has to run outside the
        // lock scopes below.
        OpenChainModel(model, candidates != nullptr ? *candidates : NodeList(), selectedRow, name, channel.get());
        model.labels.stale = true;
    }
    // Also set by DistinctHopLabel when a node's text is not among the counts, as after a rename;
    // the recount then follows in the next frame. Two nodes called "Tokyo" on ports 443 and 8443
    // become "Tokyo:443" and "Tokyo:8443". Moving a node across needs no recount, as both lists
    // are counted together.
    if (model.labels.stale) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        CountHopLabels(model.labels, model.candidates, model.chain);
    }

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::Dummy(ImVec2(10.0f, 10.0f));
    char heading[300];
    std::snprintf(heading, sizeof heading, "       %s", GetText(326));
    const float rowX = ImGui::GetCursorPosX();
    const bool fits = ImGui::CalcTextSize(heading).x + ImGui::GetStyle().ItemSpacing.x <= 120.0f;
    ImGui::TextUnformatted(heading);
    // The label takes 120 pixels; a longer translation pushes the box on.
    if (fits) ImGui::SameLine(rowX + 120.0f);
    else ImGui::SameLine();
    ImGui::PushID(++counter);
    ImGui::SetNextItemWidth(200.0f);
    ImGui::InputText("###relayname", model.chainName, sizeof model.chainName);
    app.ShowEditMenu(nullptr, 16, nullptr, nullptr, 0);
    ImGui::PopID();
    ImGui::SameLine();
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (model.chain.empty()) ImGui::TextUnformatted(GetText(329));
        else DrawPath(app, model.chain, model.labels);
    }

    ImGui::Dummy(ImVec2(10.0f, 10.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(10.0f, 10.0f));
    // All widths derive from a fifth of the window, cut to whole pixels. At 1000 pixels c is 200:
    // an indent of about 67, a list of 400, a middle column of 67 and a list of 400 make about
    // 933.
    const float c = static_cast<float>(static_cast<int>(ImGui::GetWindowWidth() / 5.0f));
    const float h = static_cast<float>(static_cast<int>(ImGui::GetWindowHeight() - 120.0f));
    ImGui::Indent(c / 3.0f);
    ImGui::TextUnformatted(GetText(327));
    ImGui::SameLine();
    // A spacer as wide as a list, which brings the second title over the right one.
    ImGui::Dummy(ImVec2(2.0f * c, 1.0f));
    ImGui::SameLine();
    ImGui::TextUnformatted(GetText(328));
    ImGui::Dummy(ImVec2(10.0f, 10.0f));
    // Stays in force until both lists are drawn, because the row pitch that DropSlot relies on is
    // measured with this spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 5.0f));

    ListEvents left, right;
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        ++counter;
        DrawList("##leftchild", "##_leftchild", "###leftitem", model.candidates, model.selectedCandidate, model.labels,
                 ImVec2(2.0f * c, h), left);
    }
    ImGui::SameLine();
    ImGui::BeginChild("##midchild", ImVec2(c / 3.0f, h), false);
    // Five 16-pixel icons 40 apart span 176 pixels, hence the 88 taken off half the height. With h
    // at 500 the first starts at 162 and the last ends at 338, leaving 162 below.
    const ImVec2 middle = ImGui::GetWindowPos();
    // Five buttons 40 pixels apart, centred in the column.
    ImVec2 at(middle.x + static_cast<float>(static_cast<int>(c / 6.0f)) - 8.0f, middle.y + h / 2.0f - 88.0f);
    // Presses are kept and acted on further down, since the right list has yet to be drawn from
    // the model.
    bool toChain = MiddleButton(app, counter, at, Glyph::Right, nullptr, 330);
    at.y += 40.0f;
    bool toCandidates = MiddleButton(app, counter, at, Glyph::Left, nullptr, 331);
    at.y += 40.0f;
    bool clear = MiddleButton(app, counter, at, Glyph::Clear, nullptr, 332);
    at.y += 40.0f;
    bool test = MiddleButton(app, counter, at, Glyph::Test, nullptr, 333);
    at.y += 40.0f;
    bool save = MiddleButton(app, counter, at, Glyph::Save, "diskIco", 334);
    ImGui::EndChild();
    ImGui::SameLine();
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        ++counter;
        DrawList("##rightchild", "##_rightchild", "###rightitem", model.chain, model.selectedHop, model.labels,
                 ImVec2(2.0f * c, h), right);
    }
    ImGui::PopStyleVar();
    ImGui::Unindent(c / 3.0f);

    ApplyListEvents(model, ChainSide::Candidates, left);
    ApplyListEvents(model, ChainSide::Chain, right);
    // A move fails when nothing is selected or the node has left the list. Success passes the
    // selection on, so repeated presses work through the list: with B selected in A, B, C, the
    // first press moves B, the second C, the third A.
    if (toChain && !MoveToChain(model, model.selectedCandidate)) app.ShowToast(GetText(202), pane);
    if (toCandidates && !MoveToCandidates(model, model.selectedHop)) app.ShowToast(GetText(202), pane);
    // The hops go to the end of the candidates, not back to their former places.
    if (clear) ClearChain(model);
    if (test) TestChain(app, model, pane, channelId);
    // An empty chain or a missing channel makes SaveChain return false, and the pop-up stays open.
    if (save && SaveChain(model, channelId)) ImGui::CloseCurrentPopup();

    // Runs after the events are applied, so a drag begun this frame already shows its floating
    // label.
    if (model.drag.node) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            std::string label;
            {
                std::lock_guard<std::mutex> lock(channel->mutex);
                label = DistinctHopLabel(model.labels, *model.drag.node);
            }
            const ImVec2 grab(model.drag.grabX, model.drag.grabY);
            const ImVec2 size(model.drag.width, model.drag.height);
            app.ItemTooltip(label.c_str(), &grab, &size);
        } else if (left.area.Contains(mouse)) {
            // With the first row at 200, a pitch of 20 and five rows, a drop at 247 is 47 down and
            // goes in before row 2; one at 310 lies past the last row and is appended. Passing the
            // pitch as the item height too leaves no gap between rows.
            EndDrag(model, ChainSide::Candidates,
                    DropSlot(left.firstTop, left.pitch, left.pitch, model.candidates.size(), mouse.y));
        } else if (right.area.Contains(mouse)) {
            EndDrag(model, ChainSide::Chain,
                    DropSlot(right.firstTop, right.pitch, right.pitch, model.chain.size(), mouse.y));
        } else {
            // Released outside both lists: the node returns to the list and index it came from.
            EndDrag(model, ChainSide::None, 0);
        }
    }
    // The pane may be null, and DrawProgress takes a reference.
    if (pane != nullptr) app.DrawProgress(window->Pos, window->Pos + window->Size, *pane);
}

void InstallChainBuilder()
{
    GetPaneServices().proxyChainBuilder = [](AppWindow& app, std::int32_t& counter, TabPane* pane, bool firstFrame,
                                             void* candidates, std::int32_t channelId, std::int32_t selectedRow) {
        // The service carries the candidates as an untyped pointer, so whoever opens the modal
        // must pass a NodeList; the compiler cannot catch another type here.
        DrawChainBuilder(app, counter, pane, firstFrame, static_cast<const NodeList*>(candidates), channelId,
                         selectedRow);
    };
}
