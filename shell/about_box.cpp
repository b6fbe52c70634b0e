#include "shell/about_box.h"

#include "common/fnv1a.h"
#include "common/language_table.h"
#include "engine/deployment_settings.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/modal_frame.h"

std::int32_t DrawAboutBox(AppWindow& app, const char* name, const char* title, std::int32_t& counter, ImVec2 size,
                          ImVec2 position)
{
    ++counter;
    std::int32_t result = -1;
    if (name == nullptr || !ImGui::IsPopupOpen(name)) return result;
    if (position.x == kCentredAboutPosition && position.y == kCentredAboutPosition) {
        ImGuiWindow* caller = ImGui::GetCurrentWindow();
        position = caller->Pos + (caller->Size - size) * 0.5f;
    }
    ImGui::SetNextWindowPos(position, ImGuiCond_Appearing, ImVec2(0, 0));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.6f);
    // The title row is taller than the font size and 15 pixels the child region leaves it, so
    // the pop-up itself would scroll by a few pixels: it never shows a scroll bar.
    if (ImGui::BeginPopup(name, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_NoPopupHierarchy) &&
            ImGui::IsMouseDoubleClicked(0))
            ImGui::CloseCurrentPopup();
        DrawModalTitleBar(app, counter, title, result);
        const ImVec2 windowSize = ImGui::GetWindowSize();
        const float fontSize = ImGui::GetFontSize();
        ImGui::BeginChild("BeginPopup", ImVec2(windowSize.x - 2.0f, windowSize.y - fontSize - 15.0f), true,
                          ImGuiWindowFlags_NoScrollbar);
        if (Fnv1a64(name) == Fnv1a64("about_popup")) {
            const DeploymentSettings& deployment = GetDeploymentSettings();
            ImGui::NewLine();
            ImGui::NewLine();
            ImGui::SetWindowFontScale(1.2f);
            const char* product = GetText(85);
            ImGui::SetCursorPosX((windowSize.x - ImGui::CalcTextSize(product).x) * 0.5f);
            ImGui::TextUnformatted(product);
            ImGui::SetCursorPos(ImVec2(75.0f, ImGui::GetCursorPosY() + 10.0f));
            ImGui::TextUnformatted(deployment.aboutFirstText.c_str());
            ImGui::SameLine();
            app.DrawIconImage(ImGui::GetCursorScreenPos(), deployment.aboutIcon.c_str(), ImVec2(14, 14), ImTextureID(),
                              1.0f);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14.0f + 14.0f);
            ImGui::TextUnformatted(deployment.aboutSecondText.c_str());
            ImGui::SetWindowFontScale(1.0f);
            ImGui::SetCursorPos(ImVec2(85.0f, ImGui::GetCursorPosY() + 10.0f));
            ImGui::TextUnformatted(deployment.aboutThirdText.c_str());
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 1.0f);
            // The card's label starts a frame padding down and is clipped a few pixels below one
            // font size: with the program's tall frame padding it would lose its lower half.
            // The padding of the modals' bodies keeps it whole.
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
            app.ButtonCard(ImVec2(0, 0), ImVec2(70.0f, ImGui::GetFontSize()), deployment.aboutCardLabel.c_str(), 0);
            ImGui::PopStyleVar();
            ImGui::NewLine();
        }
        ImGui::EndChild();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    return result;
}

std::int32_t AppWindow::ShowAboutBox(const char* name, const char* title, std::int32_t& counter, ImVec2 size,
                                     ImVec2 position)
{
    return DrawAboutBox(*this, name, title, counter, size, position);
}
