/*
 * Draws a feedback form with a title, a text and an e-mail address, and hands what was entered to
 * a job queue. One state object lives for the whole run, so unsent text and the number of sends
 * outlast the form. Each frame the drawing code edits that state; the send button or its key has
 * it checked, enciphered into one job text, queued and cleared. A refused send leaves the fields
 * as they are and the form open.
 */
#include "shell/feedback_form.h"

#include <algorithm>
#include <cstring>

#include "common/language_table.h"
#include "common/string_cipher.h"
#include "engine/job_dispatcher.h"
#include "engine/job_queue.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "shell/app_window.h"
#include "shell/modal_frame.h"
#include "shell/tab_open.h"

namespace {

constexpr int kFieldCapacity = 260;

// One labelled row: the label at X 30, the field at the label column's right edge.
void BeginRow(const char* label, float labelWidth)
{
    ImGui::SetCursorPosX(30.0f);
    ImGui::TextUnformatted(label);
    // The offset counts from the window's left edge: 30 of margin, the label, then a gap of 20. A
    // label width of 80 puts the field at 130.
    ImGui::SameLine(labelWidth + 50.0f);
}

// Copies up to the first null, at most 259 bytes, so a missing terminator cannot make it read on.
std::string FieldText(const char* field)
{
    return std::string(field, strnlen(field, kFieldCapacity - 1));
}

}  // namespace

FeedbackFormState& GetFeedbackFormState()
{
    static FeedbackFormState state;
    return state;
}

FeedbackCheck CheckFeedback(const FeedbackFormState& state)
{
    // The limit is tested first, so once it is reached even an empty form answers TooMany.
    if (state.sendCount >= kMaxFeedbackSends) return FeedbackCheck::TooMany;
    if (state.title[0] == '\0' || state.content.empty() || state.email[0] == '\0') return FeedbackCheck::Incomplete;
    return FeedbackCheck::Accepted;
}

std::string FeedbackJobText(const std::string& title, const std::string& content, const std::string& email,
                            const CipherPassPhrases& phrases)
{
    std::string text;
    for (const std::string* field : {&title, &content, &email}) {
        std::string enciphered;
        AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, *field, enciphered);
        // Each field is enciphered on its own and closed by a semicolon, the last one included.
        text += enciphered + ";";
    }
    return text;
}

FeedbackCheck SendFeedback(FeedbackFormState& state, JobQueue& jobs)
{
    const FeedbackCheck check = CheckFeedback(state);
    if (check != FeedbackCheck::Accepted) return check;
    // Only accepted sends count, and nothing here lowers the number again.
    ++state.sendCount;
    const std::string text =
        FeedbackJobText(FieldText(state.title), state.content, FieldText(state.email), GetCipherPassPhrases());
    jobs.EnqueueJob(PostFeedbackJob, text, "0", -1, 0, 0, std::string());
    // The job text is already built, so the fields can be emptied; a null first byte is enough for
    // the two arrays.
    state.title[0] = '\0';
    state.content.clear();
    state.email[0] = '\0';
    return check;
}

void DrawFeedbackForm(AppWindow& app, std::int32_t& counter, bool firstFrame, JobQueue& jobs)
{
    FeedbackFormState& state = GetFeedbackFormState();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float fontSize = ImGui::GetFontSize();
    const float labelWidth = ImGui::CalcTextSize(GetText(95)).x;
    // With a window 600 wide and a label of 80 the field is 430 wide: it runs from 130 to 560.
    const float fieldWidth = window->Size.x - labelWidth - 90.0f;

    ImGui::SetCursorPos(ImVec2(30.0f, fontSize + 8.0f));
    BeginRow(GetText(92), labelWidth);
    ImGui::PushID(counter++);
    if (firstFrame) FocusNextField();
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::InputText("###titleinput", state.title, sizeof(state.title));
    // The menu takes the last drawn item as its field, so no other item may come between the two
    // calls.
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    ImGui::PopID();

    BeginRow(GetText(93), labelWidth);
    ImGui::PushID(counter++);
    // Keeps six font heights and 20 pixels free below for the e-mail row and the buttons.
    const float contentHeight = std::max(10.0f, window->Size.y - ImGui::GetCursorPosY() - 6.0f * fontSize - 20.0f);
    ImGui::InputTextMultiline("##proxyurl", &state.content, ImVec2(fieldWidth, contentHeight),
                              ImGuiInputTextFlags_EnterReturnsTrue);
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    ImGui::PopID();

    BeginRow(GetText(95), labelWidth);
    ImGui::PushID(counter++);
    ImGui::SetNextItemWidth(fieldWidth);
    ImGui::InputText("###emailinput", state.email, sizeof(state.email));
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    ImGui::PopID();

    ImGui::Dummy(ImVec2(0, 5));
    const ImVec2 buttonSize(3.0f * fontSize + ImGui::CalcTextSize(GetText(94)).x, fontSize + 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    const float buttonY = ImGui::GetCursorPosY();
    ImGui::SetCursorPosX(window->Size.x * 0.5f - buttonSize.x * 0.25f - buttonSize.x);
    ImGui::PushID(counter++);
    const std::string sendLabel = std::string(GetText(94)) + "(S)";
    if (ImGui::Button(sendLabel.c_str(), buttonSize) || DialogKeyPressed(ImGuiKey_S)) {
        switch (SendFeedback(state, jobs)) {
        case FeedbackCheck::Accepted:
            ImGui::CloseCurrentPopup();
            app.ShowToast(GetText(441), GetActivePane(app));
            break;
        case FeedbackCheck::Incomplete: app.ShowToast(GetText(205), GetActivePane(app)); break;
        case FeedbackCheck::TooMany: app.ShowToast(GetText(206), GetActivePane(app)); break;
        }
    }
    ImGui::PopID();
    ImGui::SameLine();
    DrawFormCloseButton(buttonSize, buttonY, counter);
    ImGui::PopStyleVar();
}
