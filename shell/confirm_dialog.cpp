/*
 * Draws one frame of a yes/no pop-up and returns the answer given in it.
 * AppWindow::ShowConfirmDialog forwards to DrawConfirmDialog, which measures the question, takes
 * the box from ConfirmBoxSize, centres it over the given window and draws the content. The result
 * starts at -1, and an answer from the buttons or Alt keys also closes the pop-up, so the caller
 * must act on it in that frame.
 */
#include "shell/confirm_dialog.h"

#include <algorithm>
#include <string>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/modal_frame.h"

ImVec2 ConfirmBoxSize(ImVec2 textSize, float fontSize)
{
    ImVec2 box(textSize.x + 30.0f, textSize.y + 150.0f);
    // A text 200 by 20 gives 230 by 170, widened here to 289. One 2800 wide is capped at 700, and
    // 2800 / 700 - 3 adds one font size of height.
    if (1.7f * box.y > box.x) box.x = 1.7f * box.y;
    box.x = std::min(box.x, kConfirmMaxWidth);
    if (textSize.x > 3.0f * kConfirmMaxWidth) box.y += (textSize.x / kConfirmMaxWidth - 3.0f) * fontSize;
    return box;
}

std::int32_t DrawConfirmDialog(AppWindow& app, const char* name, const char* question, std::int32_t& counter,
                               ImGuiWindow* window)
{
    // Advances even when the pop-up is closed; each button drawn below takes a further value as
    // its id.
    ++counter;
    std::int32_t result = -1;
    if (window == nullptr || name == nullptr || !ImGui::IsPopupOpen(name)) return -1;
    if (question == nullptr) question = "";
    // What follows "##" is the caller's id suffix: neither shown nor measured.
    const char* questionEnd = ImGui::FindRenderedTextEnd(question);
    const ImVec2 textSize = ImGui::CalcTextSize(question, questionEnd, false);
    const ImVec2 box = ConfirmBoxSize(textSize, ImGui::GetFontSize());
    ImGui::SetNextWindowPos(window->Pos + (window->Size - box) * 0.5f, ImGuiCond_Appearing, ImVec2(0, 0));

    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.6f);
    if (ImGui::BeginPopup(name)) {
        DrawModalTitleBar(app, counter, GetText(102), result);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 3));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
        ImGui::BeginChild("Beginconfirmborder", box, true, ImGuiWindowFlags_NoScrollbar);
        if (box.x < kConfirmMaxWidth) {
            ImGui::SetCursorPos(ImVec2((box.x - textSize.x) * 0.5f, 30.0f));
            ImGui::TextUnformatted(question, questionEnd);
        } else {
            // Reached at the full width of 700: the text wraps 680 pixels after its start at 10,
            // leaving 10 on the right.
            ImGui::SetCursorPos(ImVec2(10.0f, 15.0f));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kConfirmMaxWidth - 20.0f);
            ImGui::TextUnformatted(question, questionEnd);
            ImGui::PopTextWrapPos();
        }
        ImGui::Dummy(ImVec2(0, 10));

        const std::string okLabel = std::string(GetText(91)) + "(Y)";
        const std::string cancelLabel = std::string(GetText(89)) + "(C)";
        const float fontSize = ImGui::GetFontSize();
        const float labelWidth =
            std::max(ImGui::CalcTextSize(okLabel.c_str()).x, ImGui::CalcTextSize(cancelLabel.c_str()).x);
        const ImVec2 buttonSize(2.0f * fontSize + labelWidth, fontSize + 15.0f);
        const float childWidth = ImGui::GetWindowWidth();
        // OK ends half a font size left of the middle and Cancel starts 15 pixels right of it.
        // With a width of 400, font size 16 and labels 40 wide, OK spans 120 to 192 and Cancel
        // starts at 215.
        ImGui::SetCursorPos(ImVec2(childWidth * 0.5f - buttonSize.x - fontSize * 0.5f, ImGui::GetCursorPosY() + 25.0f));
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::PushID(counter++);
        if (ImGui::Button(okLabel.c_str(), buttonSize) || (io.KeyAlt && ImGui::IsKeyPressed(ImGuiKey_Y, true))) {
            result = 1;
            ImGui::SetItemDefaultFocus();
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
        ImGui::SameLine();
        ImGui::PushID(counter++);
        ImGui::SetCursorPosX(childWidth * 0.5f + 15.0f);
        // Handled after OK, so Cancel wins if both answer in one frame.
        if (ImGui::Button(cancelLabel.c_str(), buttonSize) || (io.KeyAlt && ImGui::IsKeyPressed(ImGuiKey_C, true))) {
            result = -2;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::EndPopup();
    }
    // Matches the border push made before BeginPopup, so it runs even when the pop-up is not
    // drawn.
    ImGui::PopStyleVar();
    return result;
}

std::int32_t AppWindow::ShowConfirmDialog(const char* name, const char* question, std::int32_t& counter,
                                          ImGuiWindow* window)
{
    if (window == nullptr) return -1;
    return DrawConfirmDialog(*this, name, question, counter, window);
}
