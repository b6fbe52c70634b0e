/*
 * Decides each frame whether the update question is due, and draws it until the user answers.
 * DrawUpdateQuestion gathers the pop-up state, NextUpdateQuestionStep picks the step from it, and
 * AnswerUpdateQuestion turns the answer into a go-ahead for StartUpdate. latestVersion links them:
 * once an answer sets it to OwnVersion, later frames stop at None.
 */
#include "shell/update_question.h"

#include "common/language_table.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/dock/dock.h"
#include "shell/tab_open.h"
#include "shell/update_download.h"

UpdateQuestionStep NextUpdateQuestionStep(std::int32_t latestVersion, bool questionOpen, bool otherPopupOpen)
{
    // Any difference counts, not just a higher number: with OwnVersion 315, 314 asks as 316 does,
    // while 0 stays silent.
    if (latestVersion == 0 || latestVersion == OwnVersion) return UpdateQuestionStep::None;
    if (questionOpen) return UpdateQuestionStep::Draw;
    return otherPopupOpen ? UpdateQuestionStep::Wait : UpdateQuestionStep::Open;
}

bool AnswerUpdateQuestion(std::int32_t answer, AppSettings& settings)
{
    if (answer != 1 && answer != -2) return false;
    settings.latestVersion = OwnVersion;
    return answer == 1;
}

void DrawUpdateQuestion(AppWindow& app)
{
    AppSettings& settings = GetSettings();
    const ImGuiID id = ImGui::GetID(UpdateQuestionPopup);
    const bool open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    // The any-pop-up search would also find the question itself, so it runs only while that is
    // closed.
    const bool otherOpen = !open && ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const UpdateQuestionStep step = NextUpdateQuestionStep(settings.latestVersion, open, otherOpen);
    if (step == UpdateQuestionStep::None || step == UpdateQuestionStep::Wait) return;
    if (step == UpdateQuestionStep::Open) ImGui::OpenPopup(id);
    ImGuiWindow* window = GetActivePaneWindow(app);
    // Centred over the main window while no pane has one yet.
    if (window == nullptr) window = ImGui::GetCurrentWindow();
    // A torn-off window made while the question is up would cover it or take its keys.
    if (Dock::GetCurrentContext() != nullptr) Dock::SetExtraHostsEnabled(false);
    const std::int32_t answer = app.ShowConfirmDialog(UpdateQuestionPopup, GetText(182), app.ViewCounter, window);
    if (answer == -1) return;
    // Another modal still up keeps torn-off windows disabled.
    if (Dock::GetCurrentContext() != nullptr && ImGui::GetTopMostPopupModal() == nullptr) Dock::SetExtraHostsEnabled(true);
    if (AnswerUpdateQuestion(answer, settings)) StartUpdate(ReleaseNumber);
}
