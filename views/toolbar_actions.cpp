#include "views/toolbar_actions.h"

namespace {

std::vector<ToolbarStandInCall>* standInLog = nullptr;

void Note(const char* name, bool clicked, ImVec2 place = ImVec2())
{
    if (standInLog != nullptr) standInLog->push_back(ToolbarStandInCall{name, clicked, place});
}

}  // namespace

void SetToolbarStandInLog(std::vector<ToolbarStandInCall>* log)
{
    standInLog = log;
}

void AddRecordControl(ToolbarFrame& frame, bool clicked)
{
    Note("AddRecordControl", clicked, frame.place);
}

void EditRecordControl(ToolbarFrame& frame, bool clicked)
{
    Note("EditRecordControl", clicked, frame.place);
}

void FilterControl(ToolbarFrame& frame, bool clicked)
{
    Note("FilterControl", clicked, frame.place);
}

void ProxyChainControl(ToolbarFrame& frame, bool requested)
{
    Note("ProxyChainControl", requested, frame.place);
}

void ChannelToggles(ToolbarFrame& frame)
{
    Note("ChannelToggles", false, frame.place);
}

std::int32_t AddressBoxControls(ToolbarFrame& frame)
{
    Note("AddressBoxControls", false, frame.place);
    return -1;
}

void ChannelSettingsPopup(AppWindow&, Channel&, ImGuiID, std::int32_t&, std::int32_t, TabPane*)
{
    Note("ChannelSettingsPopup", false);
}
