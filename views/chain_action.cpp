/*
 * Turns a tool bar or table request into the opening of the chain pop-up, and submits the pop-up's
 * modal on each call, request or not.
 */
#include "views/chain_action.h"

#include <mutex>

#include "common/language_table.h"
#include "imgui.h"
#include "shell/app_window.h"
#include "shell/tab_view.h"
#include "views/table_rows.h"
#include "views/toolbar_actions.h"

namespace {

const char* const kChainPopup = "Relay_popup";

}  // namespace

NodeList& ChainCandidates()
{
    static NodeList candidates;
    return candidates;
}

void OpenChainBuilder(ToolbarFrame& frame)
{
    {
        std::lock_guard<std::mutex> lock(frame.channel->mutex);
        ChainCandidates() = ShownList(frame.view, *frame.channel);
    }
    ImGui::OpenPopup(kChainPopup);
}

void ProxyChainControl(ToolbarFrame& frame, bool requested)
{
    if (requested) {
        // The count is read in a lock scope of its own: OpenChainBuilder locks the same mutex,
        // which is not recursive, so holding it across that call would deadlock.
        std::size_t shown = 0;
        {
            std::lock_guard<std::mutex> lock(frame.channel->mutex);
            shown = ShownList(frame.view, *frame.channel).size();
        }
        // A chain needs two hops.
        if (shown > 1) OpenChainBuilder(frame);
        else frame.app.ShowToast(GetText(424), frame.pane);
    }
    // The modal gets a pointer to the candidates, which is why they live in a static list.
    frame.app.ShowModal(kChainPopup, GetText(325), frame.counter, frame.pane, 0.8f * frame.paneSize.x * frame.scale,
                        0.75f * frame.paneSize.y * frame.scale, &ChainCandidates(), -1.0f, -1.0f,
                        frame.view.selectedRow, frame.channel->id);
}
