#pragma once
// The update question of the main frame: once the version check has set `latestVersion` to
// another version than this program's, the confirm dialog asks whether to update now. Yes starts
// the update; either answer sets `latestVersion` to the own version, so the question is asked
// once per run. The decision takes plain values and is tested without a window.
#include <cstdint>

class AppWindow;
struct AppSettings;

// What the question does this frame.
enum class UpdateQuestionStep {
    None,  // no newer version, or already answered
    Wait,  // due, but another pop-up is open: opening ours would close it (a table menu, an
           // editor with its edits), so it waits for that one to end
    Open,  // open the pop-up now and draw it
    Draw,  // already open: draw it until it answers
};

UpdateQuestionStep NextUpdateQuestionStep(std::int32_t latestVersion, bool questionOpen, bool otherPopupOpen);

// Carries out the dialog's `answer` (1 yes, -2 no or closed, -1 none yet). True when the update
// is to start.
bool AnswerUpdateQuestion(std::int32_t answer, AppSettings& settings);

// The question in the current window's id scope, centred over the active pane's window.
// Interface thread, inside the main frame.
void DrawUpdateQuestion(AppWindow& app);

// The pop-up's name.
constexpr const char* UpdateQuestionPopup = "updateconfirm_popup";
