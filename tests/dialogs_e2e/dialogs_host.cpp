// The program as proxy.exe runs it, drawing one dialog over its frame for the screenshots of the
// dialogs: the script names the dialog in "dialogs_phase.txt" beside the program, and the host
// writes what it shows into "dialogs_state.txt" (phase, frames drawn, the dialog's last answer
// other than -1, whether floating windows may have native windows, and the dialog's screen
// rectangle).
//   phases: feedback, import, confirm_short, confirm_long, about, import_default_size (the
//   import form again, in a window of the program's default size, 1066 by 666), none
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/language_table.h"
#include "common/paths.h"
#include "imgui_internal.h"
#include "shell/about_box.h"
#include "shell/app_window.h"
#include "shell/confirm_dialog.h"
#include "shell/dock/dock.h"
#include "shell/dock_hooks.h"
#include "shell/feedback_form.h"
#include "shell/import_form.h"
#include "shell/main_frame.h"
#include "shell/modal_frame.h"
#include "shell/session_end.h"

namespace {

// wantedPhase is what the script asked for last, shownPhase what DrawScene has set up. Observe
// writes only the first; the two differ until the next DrawScene, which makes the switch.
std::string wantedPhase = "none";  // interface thread only, as everything here
std::string shownPhase = "none";
int framesShown = 0;
// Keeps its value after the dialog has closed. A closing answer is returned in one frame only, and
// Observe writes far less often than frames are drawn.
int lastAnswer = -1;
// In interface coordinates; Observe adds the client area's origin. All zero while no pop-up is
// shown.
ImRect dialogRect;

// Repeats the sentence until the unwrapped text measures 2800 pixels, four times the 700-pixel
// confirm box, so it has to wrap whatever the font. CalcTextSize needs a current font, so this can
// run only inside a frame.
std::string LongQuestion()
{
    std::string text;
    while (ImGui::CalcTextSize(text.c_str()).x < 2800.0f)
        text += "Every node of this channel will be tested again through the new port. ";
    return text + "Go on?";
}

// The names must match those DrawScene passes to the dialogs, or the opened pop-up is never drawn.
// "none" and unknown phases give null: nothing is opened, though the state file still reports the
// phase.
const char* PopupOf(const std::string& phase)
{
    if (phase == "feedback") return "email_popup";
    if (phase == "import" || phase == "import_default_size") return "import_popup";
    if (phase == "confirm_short" || phase == "confirm_long") return "confirm_popup";
    if (phase == "about") return "about_popup";
    return nullptr;
}

// Runs at every phase switch, so each screenshot starts from the same fields whatever was typed
// before.
void FillForms()
{
    FeedbackFormState& feedback = GetFeedbackFormState();
    std::snprintf(feedback.title, sizeof(feedback.title), "Import of a subscription stops");
    feedback.content = "After the third subscription the preview stays empty.\nWindows 10, build 315.";
    std::snprintf(feedback.email, sizeof(feedback.email), "tester@example.org");
    // The address and lastHandled get the same text, so the form starts with no difference between
    // them, beside a preview that is already filled.
    ImportFormState& import = GetImportFormState();
    std::snprintf(import.address, sizeof(import.address), "C:\\nodes\\list.txt");
    import.tracker.lastHandled = import.address;
    import.preview = "socks5://127.0.0.1:1080#first\nhttp://127.0.0.1:8080#second\n"
                     "trojan://secret@127.0.0.1:443#third\n";
    import.protocol = 0;
}

void DrawScene(AppWindow& app)
{
    // Built on the first call, inside a frame, and not at program start, when there would be no
    // font to measure with.
    static const std::string longQuestion = LongQuestion();
    const ImRect host = Dock::GetCurrentContext() != nullptr ? Dock::GetHostRect(Dock::GetMainHost()) : ImRect();
    ImGui::SetNextWindowPos(host.Min);
    ImGui::SetNextWindowSize(host.GetSize());
    // An invisible window over the whole host, to be the dialogs' caller. Pop-up ids depend on the
    // window they are opened from, so OpenPopup and the dialog calls must both stay between this
    // Begin and its End. NoInputs leaves the mouse to the main frame below.
    ImGui::Begin("##dialogscene", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoInputs);
    // OpenPopup is called once per switch. Called every frame it would reopen a dialog the script
    // has just closed. Writing the same phase again does nothing.
    if (wantedPhase != shownPhase) {
        shownPhase = wantedPhase;
        framesShown = 0;
        lastAnswer = -1;
        FillForms();
        if (const char* popup = PopupOf(shownPhase)) ImGui::OpenPopup(popup);
    }
    std::int32_t counter = 0;
    const ImVec2 size = host.GetSize();
    int answer = -1;
    // Two thirds of the host, and 10 pixels more in height: a host of 1200 by 600 gives 800 by
    // 410. Two negative coordinates centre a dialog on its caller, so -9988 acts as -1 does. A
    // phase without a branch leaves the answer at -1.
    if (shownPhase == "feedback")
        answer = DrawModal(app, "email_popup", GetText(62), counter, nullptr,
                           ImVec2(size.x * 2 / 3, size.y * 2 / 3 + 10), nullptr, ImVec2(-1, -1), -1, 0);
    else if (shownPhase == "import" || shownPhase == "import_default_size")
        answer = DrawModal(app, "import_popup", GetText(32), counter, nullptr, ImVec2(1150, 600), nullptr,
                           ImVec2(-9988, -9988), -1, 0);
    else if (shownPhase == "confirm_short")
        answer = app.ShowConfirmDialog("confirm_popup", "Install the new version 316 now?", counter,
                                       ImGui::GetCurrentWindow());
    else if (shownPhase == "confirm_long")
        answer = app.ShowConfirmDialog("confirm_popup", longQuestion.c_str(), counter, ImGui::GetCurrentWindow());
    else if (shownPhase == "about")
        answer = app.ShowAboutBox("about_popup", GetText(84), counter, ImVec2(330, 220),
                                  ImVec2(kCentredAboutPosition, kCentredAboutPosition));
    if (answer != -1) lastAnswer = answer;
    // Cleared first, so a closed dialog leaves no old rectangle. The last entry with a window
    // wins: a list opened from within the dialog would be reported instead of the dialog.
    dialogRect = ImRect();
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
        if (popup.Window != nullptr) dialogRect = popup.Window->Rect();
    ++framesShown;
    ImGui::End();
}

// Between frames: takes the script's phase and writes the state.
void Observe(std::uint32_t tick)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x60 it is
    // 112, so the step is taken.
    static std::uint32_t last = 0;
    if (tick - last < 100) return;
    last = tick;
    const std::string folder = GetExeDirectory();
    if (FILE* file = std::fopen((folder + "dialogs_phase.txt").c_str(), "rb")) {
        char phase[64] = {};
        // Only the first line counts. A missing or empty file, as when the script is just writing
        // it, keeps the current phase.
        if (std::fgets(phase, sizeof(phase), file) != nullptr) {
            std::string text(phase);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) wantedPhase = text;
        }
        std::fclose(file);
    }
    AppWindow* app = GetApp();
    // Room for the widest dialogs: the 700-pixel confirm box and the 1150-pixel import form
    // (a pop-up never leaves the main window).
    static bool sized = false;
    if (!sized && app != nullptr && app->Hwnd != nullptr) {
        sized = true;
        SetWindowPos(app->Hwnd, nullptr, 20, 20, 1400, 900, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The program's default size on the tests' 1600 by 1000 screen, narrower than the import form.
    static bool small = false;
    // Comes after the first sizing, so that this size wins when both run in one call. Neither runs
    // twice: phases after import_default_size keep the small window.
    if (!small && wantedPhase == "import_default_size" && app != nullptr && app->Hwnd != nullptr) {
        small = true;
        SetWindowPos(app->Hwnd, nullptr, 20, 20, 1066, 666, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    POINT origin = {0, 0};
    if (app != nullptr && app->Hwnd != nullptr) ClientToScreen(app->Hwnd, &origin);
    char text[512];
    // Without a dock context the state reads 1, and AreExtraHostsEnabled is not asked.
    const bool hosts = Dock::GetCurrentContext() == nullptr || Dock::AreExtraHostsEnabled();
    // A client rectangle starts at 0,0, so its right and bottom are the width and height; adding
    // the origin turns them into screen coordinates.
    RECT client = {0, 0, 0, 0};
    if (app != nullptr && app->Hwnd != nullptr) GetClientRect(app->Hwnd, &client);
    std::snprintf(text, sizeof(text),
                  "phase %s frames %d answer %d hosts %d rect %.0f %.0f %.0f %.0f client %ld %ld %ld %ld\n",
                  shownPhase.c_str(), framesShown, lastAnswer, hosts ? 1 : 0, dialogRect.Min.x + origin.x,
                  dialogRect.Min.y + origin.y, dialogRect.Max.x + origin.x, dialogRect.Max.y + origin.y,
                  static_cast<long>(origin.x), static_cast<long>(origin.y), static_cast<long>(origin.x + client.right),
                  static_cast<long>(origin.y + client.bottom));
    const std::string path = folder + "dialogs_state.txt";
    // Written under another name and then moved into place, so the script does not read a
    // half-written line.
    if (FILE* file = std::fopen((path + ".tmp").c_str(), "wb")) {
        std::fputs(text, file);
        std::fclose(file);
        MoveFileExA((path + ".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

}  // namespace

// The hook is fetched after InstallDockFrame and wrapped, so the dialog is drawn after the main
// frame within the same interface frame. Hook and observer must be in place before RunApplication,
// which holds this thread until the program ends.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InstallDockFrame();
    DockHooks& hooks = GetDockHooks();
    auto drawMainFrame = hooks.drawMainFrame;
    hooks.drawMainFrame = [drawMainFrame](AppWindow& app, float value) {
        if (drawMainFrame) drawMainFrame(app, value);
        DrawScene(app);
    };
    SetFrameObserver(Observe);
    RunApplication();
    // Ends the process without running static destructors, which threads still at work could
    // otherwise run into.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
