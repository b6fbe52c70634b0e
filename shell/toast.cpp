// The corner notification: a short text that slides up in the bottom-right corner of a pane,
// waits while the pointer rests on it, fades and goes by itself. Its timers count drawing
// steps (one per frame), so its pace is the main loop's.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/strings.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "shell/pane_placement.h"
#include "shell/shell_clock.h"
#include "shell/text_breaks.h"
#include "shell/toast.h"

namespace {

// Texts kept while no pane can show them; a start that raises more has a fault to show, not
// a queue to fill.
constexpr std::size_t MaxWaitingToasts = 8;

// Widest box a text of up to three lines is given before it wraps: a long line in a box as
// wide as the pane would be read across the whole window.
constexpr float MaxFittedWidth = 420.0f;
// Between the wrapped text and the box's edges, and below the heading's rule.
constexpr float BodyInset = 20.0f;
constexpr float BodyBottom = 10.0f;

struct ToastBox {
    int width = 200;
    int height = 110;
    std::vector<std::string> pieces;
    // Where the body of a text of up to three lines stands (window-local), and where it wraps
    // (-1: it does not).
    ImVec2 body;
    float wrapAt = -1.0f;
    std::string lines;  // the text broken to fit the box; empty: drawn as it is
    bool largeFont = false;  // widened for one wide line of a large font
};

// Box size from the text: longer texts get a wider box with a line pitch of 21; with a large
// font a single wide line widens the box, as far as `maxWidth` lets it: a text wider than that
// is broken into lines instead (FitToastBody), or the box would reach past the pane and stand
// taller than the rise ever shows.
ToastBox MeasureToast(const char* text, float maxWidth)
{
    ToastBox box;
    box.pieces = SplitByCharStream(text, '\n');
    int n = static_cast<int>(box.pieces.size());
    if (n > 3) {
        box.width = 300;
        box.height = (n + 2) * 21;
    }
    ImVec2 measured = ImGui::CalcTextSize(text, nullptr, true);
    if (ImGui::GetFontSize() > 24.0f && measured.x > static_cast<float>(box.width) && measured.x + 20.0f <= maxWidth) {
        box.width = static_cast<int>(measured.x + 20.0f);
        box.height = box.width / 2;
        box.largeFont = true;
    }
    return box;
}

// The body of a text of up to three lines, below the heading. A text that fits on one line of
// the box stands centred in its lower half; a longer one widens the box up to a bound (never
// past the pane, maxWidth) and is broken into lines inside it, and the box grows to hold every
// line. The large-font box is sized for its one wide line already and is left as it is.
void FitToastBody(ToastBox& box, const char* text, float maxWidth)
{
    const float textWidth = ImGui::CalcTextSize(text, nullptr, true).x;
    float w = static_cast<float>(box.width);
    if (box.largeFont) {
        box.body = ImVec2(w - textWidth > 20.0f ? (w - textWidth) / 2.0f + 10.0f : 20.0f, box.height / 2.0f);
        box.wrapAt = box.body.x + w - 20.0f;
        return;
    }
    if (textWidth <= w - 2.0f * BodyInset) {
        box.body = ImVec2((w - textWidth) / 2.0f + 10.0f, box.height / 2.0f);
        return;
    }
    w = std::max(w, std::min(std::min(textWidth + 2.0f * BodyInset, MaxFittedWidth), maxWidth));
    box.width = static_cast<int>(w);
    w = static_cast<float>(box.width);
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    box.lines = BreakIntoLines(text, w - 2.0f * BodyInset, [font, scale](unsigned int c) {
        return (c <= 0xFFFF ? font->GetCharAdvance(static_cast<ImWchar>(c)) : font->FallbackAdvanceX) * scale;
    });
    const float textHeight = ImGui::CalcTextSize(box.lines.c_str(), nullptr, false).y;
    box.body = ImVec2(BodyInset, box.height / 2.0f);
    if (box.body.y + textHeight + BodyBottom > static_cast<float>(box.height)) {
        box.body.y = ImGui::GetFontSize() + 10.0f + BodyBottom;  // below the heading's rule
        box.height = static_cast<int>(std::ceil(box.body.y + textHeight + BodyBottom));
    }
}

constexpr ImGuiWindowFlags ToastFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_Tooltip;

bool BeginToastWindow(const char* name)
{
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, 1.0f));
    bool open = ImGui::Begin(name, nullptr, ToastFlags);
    ImGui::PopStyleVar(2);
    return open;
}

ImVec4 FadedText(float alpha)
{
    ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    colour.w *= alpha;
    return colour;
}

}  // namespace

ImRect ToastBoxRect(const ImRect& pane, float bottomStrip, float width, float height, float margin, float risen)
{
    const float bottom = bottomStrip > 0.0f ? pane.Max.y - bottomStrip : pane.Max.y - margin;
    const float shown = std::max(0.0f, std::min(risen, height));
    const ImVec2 min(pane.Max.x - width - margin, bottom - shown);
    return ImRect(min, ImVec2(min.x + width, bottom));
}

void AppWindowBase::SetDefaultToastPane(TabPane* pane)
{
    std::lock_guard<std::mutex> lock(ToastMutex);
    DefaultToastPane = pane;
    // A text posted before any pane could show it (a channel moved off a held port while the
    // program started) is shown by the first pane that can.
    if (pane != nullptr && ToastPane == nullptr && ToastText[0] != '\0') ToastPane = pane;
}

void AppWindowBase::ShowToast(const char* text, TabPane* pane)
{
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(ToastMutex);
    TabPane* target = pane != nullptr ? pane : DefaultToastPane;
    // A repeat of the text already showing for that pane does not restart it.
    if (ToastTimer < 600 && target == ToastPane && std::strncmp(text, ToastText, sizeof(ToastText)) == 0)
        return;
    // A text no pane could show yet (posted while the program started) is not lost to the one
    // that replaces it: it is shown after it, in turn with the others that waited.
    const std::string shown(text, strnlen(text, sizeof(ToastText) - 1));
    WaitingToasts.erase(std::remove(WaitingToasts.begin(), WaitingToasts.end(), shown), WaitingToasts.end());
    if (ToastPane == nullptr && ToastText[0] != '\0' && shown != ToastText && WaitingToasts.size() < MaxWaitingToasts)
        WaitingToasts.emplace_back(ToastText);
    if (target != nullptr) ToastPane = target;
    ToastTimer = 60;
    std::memset(ToastText, 0, sizeof(ToastText));
    std::strncpy(ToastText, text, sizeof(ToastText) - 1);
}

void AppWindowBase::EndToastLocked()
{
    std::memset(ToastText, 0, sizeof(ToastText));
    if (WaitingToasts.empty()) return;
    std::strncpy(ToastText, WaitingToasts.front().c_str(), sizeof(ToastText) - 1);
    WaitingToasts.pop_front();
    ToastTimer = 60;
}

void AppWindowBase::HideToast()
{
    std::lock_guard<std::mutex> lock(ToastMutex);
    // A text still waiting for a pane has not been seen: there is nothing to hide yet.
    if (ToastPane == nullptr) return;
    ToastTimer = 1800;
}

void AppWindowBase::DrawToast(TabPane* pane)
{
    char text[sizeof(ToastText)];
    int timer;
    int startTimer;
    {
        std::lock_guard<std::mutex> lock(ToastMutex);
        if (ToastText[0] == '\0' || pane == nullptr || pane != ToastPane) return;
        bool multi = std::strchr(ToastText, '\n') != nullptr;
        if ((!multi && ToastTimer >= 600) || (multi && ToastTimer >= 1500)) {
            EndToastLocked();
            return;
        }
        std::memcpy(text, ToastText, sizeof(text));
        timer = ToastTimer;
        startTimer = timer;
    }
    if (pane->Window == nullptr) return;

    const float fontSize = ImGui::GetFontSize();
    const float maxWidth = std::max(200.0f, pane->Window->Rect().GetWidth() - 4.0f);
    ToastBox box = MeasureToast(text, maxWidth);
    const int n = static_cast<int>(box.pieces.size());
    if (n <= 3) FitToastBody(box, text, maxWidth);
    const int w = box.width, h = box.height, m = 2;
    double alpha = 0.8 - timer * 0.001;
    if (n > 5) alpha = timer <= 600 ? 1.0 : 1.0 - (timer - 600) * 0.0011;
    float a = static_cast<float>(alpha);

    const ImRect paneRect = pane->Window->Rect();
    const float strip = pane->BottomStrip;
    const ImVec2 pointer = ScreenToInterface(GetMouseScreenPos());
    const ImRect boxRect = ToastBoxRect(paneRect, strip, static_cast<float>(w), static_cast<float>(h),
                                        static_cast<float>(m), static_cast<float>(h));
    const ImVec2 boxMin = boxRect.Min;
    bool pointerInside = boxRect.Contains(pointer);

    float bgAlpha;
    if (timer < 2 * h) {
        if (pointerInside && timer >= h) a = 1.0f;  // the risen box waits under the pointer
        else timer += n > 5 ? 3 : 1;
        const ImRect rising = ToastBoxRect(paneRect, strip, static_cast<float>(w), static_cast<float>(h),
                                           static_cast<float>(m), static_cast<float>(timer));
        ImGui::SetNextWindowPos(rising.Min, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
        bgAlpha = a;
    } else {
        if (!pointerInside) timer += timer > 800 ? 4 : 2 * (timer / 100);
        else if (n <= 5) a = 0.6f - static_cast<float>(timer - 2 * h) * 0.001f;
        ImGui::SetNextWindowPos(boxMin, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
        bgAlpha = std::max(a, 0.0f);
    }
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(std::min(timer, h))));
    ImGui::SetNextWindowBgAlpha(bgAlpha);

    char label[20];
    std::snprintf(label, sizeof(label), "###messagetime");
    BeginToastWindow(label);
    float shown = std::max(a, 0.0f);
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec4 textColour = FadedText(shown);
    ImVec4 separator = textColour;
    separator.w *= shown * ImGui::GetStyle().Alpha;
    ImGui::PushStyleColor(ImGuiCol_Text, textColour);
    if (n <= 3) {
        ImTextureID icon = GetIconTexture("AppIco");
        if (icon != ImTextureID()) {
            ImVec2 iconPos(corner.x + (fontSize - 16.0f) / 2.0f + 5.0f, corner.y + (fontSize - 16.0f) / 2.0f + 2.0f);
            ImGui::GetWindowDrawList()->AddImage(icon, iconPos, iconPos + ImVec2(16.0f, 16.0f), ImVec2(0, 0),
                                                 ImVec2(1, 1), ImGui::GetColorU32(ImVec4(1, 1, 1, shown)));
        }
        ImGui::SetCursorPos(ImVec2((fontSize - 16.0f) / 2.0f + 30.0f, 4.0f));
        ImGui::TextUnformatted(GetText(102));
        ImGui::Dummy(ImVec2(0.0f, 3.0f));
        ImGui::SetCursorPos(ImVec2(0.0f, fontSize + 10.0f));
        ImVec2 lineStart = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(lineStart, lineStart + ImVec2(static_cast<float>(w), 0.0f),
                                            ImGui::GetColorU32(separator));
    }
    if (n > 3) {
        ImGui::SetCursorPosY(10.0f);
        for (const std::string& piece : box.pieces) {
            ImGui::SetCursorPosX(10.0f);
            ImGui::TextUnformatted(piece.c_str());
        }
    } else {
        ImGui::SetCursorPos(box.body);
        ImGui::PushTextWrapPos(box.wrapAt);
        ImGui::TextUnformatted(box.lines.empty() ? text : box.lines.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    ImGui::End();

    std::lock_guard<std::mutex> lock(ToastMutex);
    // A ShowToast or HideToast from another thread while this step drew wins over the step.
    if (ToastTimer != startTimer || std::strncmp(ToastText, text, sizeof(ToastText)) != 0) return;
    ToastTimer = timer;
    if (a <= 0.2f) EndToastLocked();
}

void AppWindowBase::DrawToastRows(TabPane* pane, const char* text, std::int32_t key)
{
    static bool firstCall = true;
    static std::int32_t rowsKey = 0;
    static std::int32_t rowsTimer = 0;
    if (text == nullptr || text[0] == '\0') return;
    if (firstCall) {
        rowsKey = key;
        firstCall = false;
    }
    if (key != rowsKey) {
        rowsKey = key;
        rowsTimer = 0;
    }
    if (rowsTimer >= 1200) return;

    // Beside the pointer, not bound to a pane.
    ToastBox box = MeasureToast(text, FLT_MAX);
    const int n = static_cast<int>(box.pieces.size());
    rowsTimer += 3;
    if (rowsTimer > 600) rowsTimer += 3;
    float a = 1.0f - static_cast<float>(rowsTimer) * 0.0008f;

    ImGui::SetNextWindowPos(ScreenToInterface(GetMouseScreenPos()) + ImVec2(10.0f, 20.0f), ImGuiCond_Always,
                            ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(box.width), static_cast<float>(box.height)));
    ImGui::SetNextWindowBgAlpha(a);
    BeginToastWindow("###messagetimerows");
    ImGui::PushStyleColor(ImGuiCol_Text, FadedText(std::max(a, 0.0f)));
    if (std::strchr(text, '\n') != nullptr) {
        ImGui::SetCursorPosY(n > 3 ? 10.0f : (box.height - ImGui::GetFontSize()) / 2.0f - 5.0f);
        for (const std::string& piece : box.pieces) {
            ImGui::SetCursorPosX(10.0f);
            ImGui::TextUnformatted(piece.c_str());
        }
    }
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    ImGui::End();
}
