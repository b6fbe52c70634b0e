/*
 * Logs each control call when a test log is installed, runs the add or edit action on a click,
 * then draws that control's modals whether clicked or not.
 */
#include "views/toolbar_actions.h"

#include "views/node_work_list.h"

namespace {

// Not owned: the vector must outlive its installation, until null or another log replaces it.
std::vector<ToolbarStandInCall>* standInLog = nullptr;

void Note(const char* name, bool clicked, ImVec2 place = ImVec2())
{
    if (standInLog != nullptr) standInLog->push_back(ToolbarStandInCall{name, clicked, place});
}

}  // namespace

void NoteToolbarControl(const char* name, bool clicked, ImVec2 place)
{
    Note(name, clicked, place);
}

void SetToolbarStandInLog(std::vector<ToolbarStandInCall>* log)
{
    standInLog = log;
}

void AddRecordControl(ToolbarFrame& frame, bool clicked)
{
    Note("AddRecordControl", clicked, frame.place);
    if (clicked) AddRecordAction(frame);
    DrawWorkListModals(frame, AddRecordPopup);
}

void EditRecordControl(ToolbarFrame& frame, bool clicked)
{
    Note("EditRecordControl", clicked, frame.place);
    if (clicked) EditRecordAction(frame);
    DrawWorkListModals(frame, EditRecordPopup);
}

