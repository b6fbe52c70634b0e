#include "views/node_work_list.h"

#include <mutex>

#include "common/language_table.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "views/chain_action.h"
#include "views/node_editor.h"
#include "views/table_rows.h"
#include "views/toolbar_actions.h"

const char* const AddRecordPopup = "addproxy_popup";
const char* const EditRecordPopup = "editproxy_popup";
const char* const ChainPopup = "Relay_popup";

namespace {

void Refuse(ToolbarFrame& frame, int text)
{
    frame.app.ShowToast(GetText(text), frame.pane);
}

// Copies the shown list into the work list under the channel's mutex; the shown list is the
// view's filtered list or the channel's live list, both guarded by it.
void CopyShownNodes(ToolbarFrame& frame)
{
    std::lock_guard<std::mutex> lock(frame.channel->mutex);
    CopyUsableNodes(ShownList(frame.view, *frame.channel), frame.view.workList);
}

NodeList ShownSnapshot(ToolbarFrame& frame)
{
    std::lock_guard<std::mutex> lock(frame.channel->mutex);
    return ShownList(frame.view, *frame.channel);
}

bool IsChainNode(const ProxyNode& node)
{
    return node.link.find("|^") != std::string::npos;
}

}  // namespace

void CopyUsableNodes(NodeList source, NodeList& destination)
{
    // Refilling drops the list's references: a record the editor handed to the channel lives
    // on there.
    destination.clear();
    destination.reserve(source.size());
    for (const NodePtr& node : source) {
        if (node) destination.push_back(std::make_shared<ProxyNode>(*node));
    }
}

void AddRecordAction(ToolbarFrame& frame)
{
    CopyShownNodes(frame);
    // The blank record is a node of its own from the start: its id is never one of the
    // channel's, so Save tells it from every existing node.
    auto blank = std::make_shared<ProxyNode>();
    blank->id = NextNodeId();
    frame.view.workList.push_back(blank);
    MarkNewRecord(blank);
    frame.view.selectedRow = static_cast<std::int32_t>(frame.view.workList.size()) - 1;
    ImGui::OpenPopup(AddRecordPopup);
}

void EditRecordAction(ToolbarFrame& frame)
{
    const NodeList shown = ShownSnapshot(frame);
    if (shown.empty()) {
        Refuse(frame, 424);
        return;
    }
    const NodePtr node = NodeAtRow(shown, frame.view.selectedRow);
    if (!node) {
        Refuse(frame, 202);
        return;
    }
    CopyShownNodes(frame);
    // A chain is told by its link, not by a scheme name in the interface language, which a
    // language switch would change.
    bool chain = false;
    {
        std::lock_guard<std::mutex> lock(frame.channel->mutex);
        chain = IsChainNode(*node);
    }
    if (chain) {
        OpenChainBuilder(frame);
        return;
    }
    ImGui::OpenPopup(EditRecordPopup);
}

void DrawWorkListModals(ToolbarFrame& frame, const char* name)
{
    const float s = frame.scale;
    const float w = frame.paneSize.x;
    const float h = frame.paneSize.y;
    const std::int32_t channelId = frame.channel->id;
    if (name == AddRecordPopup) {
        frame.app.ShowModal(AddRecordPopup, GetText(36), frame.counter, frame.pane, 0.9f * w * s, 0.9f * h * s + 15.0f,
                            &frame.view.workList, -1.0f, -1.0f, -1, channelId);
    } else if (name == EditRecordPopup) {
        // The edit modal carries the add modal's title.
        frame.app.ShowModal(EditRecordPopup, GetText(36), frame.counter, frame.pane, 0.9f * w * s, 0.9f * h * s + 15.0f,
                            &frame.view.workList, -1.0f, -1.0f, frame.view.selectedRow, channelId);
    }
}
