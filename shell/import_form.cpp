/*
 * Each frame `DrawImportForm` hands the typed address to the tracker, which either starts an
 * engine request or makes the text the preview. Request results come back on another thread
 * through the channel's `foundTexts`, and the form drains that list just before it draws the
 * preview box. `preview` and `file` work as a pair: whatever replaces the preview must also clear
 * or replace `file`, or `TakeImportText` would splice the new preview onto an old file. OK passes
 * the resulting text to a worker thread and closes the form.
 */
#include "shell/import_form.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/file_dialogs.h"
#include "common/language_table.h"
#include "common/strings.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/download_proxy.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/node_import.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/edit_menus.h"
#include "shell/modal_frame.h"
#include "shell/shell_clock.h"

// `ImportFormState::protocol` stores a position in this list. With fewer names than
// `kImportProtocolCount` it would still compile, leaving null pointers at the end for the combo to
// draw.
const char* const kImportProtocols[kImportProtocolCount] = {
    "unknown", "socks5", "socks4a", "socks4", "http",  "https",  "vmess",  "vmessAEAD", "vless",
    "ss",      "ssr",    "trojan",  "hysteria", "hysteria2", "tuic", "snell", "wireguard", "ssh"};

namespace {

// Must equal the size of `ImportFormState::address`, as it bounds the `strnlen` over that buffer.
constexpr int kAddressCapacity = 260;
// The engine's event index under which a subscription's rows are kept in `foundTexts`.
constexpr int kCollectIndex = -998;
constexpr int kRequestAttempts = 3;
constexpr int kRequestTimeoutSeconds = 20;

void RequestSubscription(const std::string& address, std::int32_t channelId)
{
    // Rows of an earlier address that are still waiting belong to a preview no longer wanted.
    if (ChannelPtr channel = FindChannel(channelId)) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->foundTexts.clear();
    }
    // With no engine nothing is requested, yet the tracker already counts the address as handled;
    // pressing Enter asks again.
    EngineBinding* engine = GetEngine();
    if (engine == nullptr) return;
    const std::string proxy = GetSettings().useDownloadProxy != 0 ? GetDownloadProxy(nullptr) : std::string();
    engine->GetSubscribe(OnCoreEvent, 0, std::string(), std::to_string(channelId), kCollectIndex, address, proxy,
                         std::string(), kRequestAttempts, kRequestTimeoutSeconds);
}

}  // namespace

bool PasteKeyPressed()
{
    const ImGuiIO& io = ImGui::GetIO();
    // The `false` turns key repeat off, so holding the keys down counts as one paste.
    return (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_V, false)) ||
           (io.KeyShift && ImGui::IsKeyPressed(ImGuiKey_Insert, false));
}

bool IsSubscriptionAddress(const std::string& address)
{
    // Only the copy is lower-cased: a subscription's path often carries a case-sensitive token.
    const std::string scheme = ToLowerCopy(address.substr(0, 8));
    return scheme.compare(0, 7, "http://") == 0 || scheme.compare(0, 8, "https://") == 0;
}

ImportAddressAction ImportAddressTracker::Step(const std::string& address, bool enterPressed, bool pasted,
                                               std::uint32_t now)
{
    // Forgetting the last address lets the same one pass the next test. An empty field still
    // equals the cleared value, so Enter there does nothing.
    if (enterPressed) lastHandled.clear();
    if (address == lastHandled) {
        resting.clear();
        return ImportAddressAction::None;
    }
    // Other text is handled on every change: typing "http:/" previews each step, and the next "/"
    // turns it into a subscription address that must rest first.
    if (!IsSubscriptionAddress(address)) {
        lastHandled = address;
        resting.clear();
        return ImportAddressAction::Preview;
    }
    // Unsigned subtraction survives the tick counter's wrap: a start of 4294967000 and a `now` of
    // 704 give 1000, which is enough.
    const bool rested = address == resting && now - restStart >= kImportAddressRestMs;
    if (enterPressed || pasted || rested) {
        lastHandled = address;
        resting.clear();
        return ImportAddressAction::Request;
    }
    // The clock restarts only when the text changes; setting `restStart` every frame would keep
    // the rest from ever completing.
    if (address != resting) {
        resting = address;
        restStart = now;
    }
    return ImportAddressAction::None;
}

ImportFormState& GetImportFormState()
{
    static ImportFormState state;
    return state;
}

bool TakeFoundTexts(Channel& channel, std::string& preview)
{
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        if (channel.foundTexts.empty()) return false;
        // Swapping keeps the lock short: the strings are joined after it is released, so the
        // thread filling the list need not wait.
        texts.swap(channel.foundTexts);
    }
    preview.clear();
    for (const std::string& text : texts) preview += text + "\n";
    return true;
}

void ShowChosenFile(ImportFormState& state, std::string text)
{
    if (text.size() <= kImportPreviewHead) {
        state.preview = std::move(text);
        state.file.clear();
        return;
    }
    // The search starts at index 65535, so the head with its line break is at most 65536 bytes. A
    // last break at 65000 gives a head of 65001; without any break the cut falls at 65536, even
    // inside a line.
    std::size_t head = text.rfind('\n', kImportPreviewHead - 1);
    head = head == std::string::npos ? kImportPreviewHead : head + 1;
    // The head is copied before the next line moves `text` away.
    state.preview.assign(text, 0, head);
    state.file = std::move(text);
}

std::string TakeImportText(ImportFormState& state)
{
    // A preview is kept for the next opening, as the form keeps everything; a long file, once
    // imported, is not.
    if (state.file.empty()) return state.preview;
    std::string text = std::move(state.file);
    state.file.clear();
    // The head shown is where the preview came from; whatever the user made of it stands there.
    std::size_t head = text.rfind('\n', kImportPreviewHead - 1);
    // This must stay the same computation as in `ShowChosenFile`; on the unchanged file text it
    // finds the same cut.
    head = head == std::string::npos ? kImportPreviewHead : head + 1;
    // An edited preview may differ in length from the head; the rest of the file follows it
    // unchanged. Emptying the preview drops only the head.
    if (text.compare(0, head, state.preview) != 0) text.replace(0, head, state.preview);
    state.preview.clear();
    return text;
}

void DrawImportForm(AppWindow& app, std::int32_t& counter, bool firstFrame, std::int32_t channelId)
{
    (void)app;
    ImportFormState& state = GetImportFormState();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float fontSize = ImGui::GetFontSize();
    const float labelWidth =
        std::max(80.0f, std::max(ImGui::CalcTextSize(GetText(340)).x, ImGui::CalcTextSize(GetText(93)).x));
    const float fieldX = labelWidth + 30.0f;

    ImGui::SetCursorPos(ImVec2(10.0f, fontSize + 15.0f));
    ImGui::TextUnformatted(GetText(340));
    ImGui::SameLine(fieldX);
    // Widget IDs come from the caller's running counter, so they must be taken in the same order
    // every frame for ImGui to recognise its active item.
    ImGui::PushID(counter++);
    if (firstFrame) FocusNextField();
    ImGui::SetNextItemWidth(std::max(10.0f, window->Size.x - labelWidth - 550.0f));
    // The return value reports Enter only; edits reach the buffer as they are typed, which is what
    // the tracker watches.
    const bool enter =
        ImGui::InputText("###urlfileinput", state.address, sizeof(state.address), ImGuiInputTextFlags_EnterReturnsTrue);
    const bool keyPaste = ImGui::IsItemActive() && PasteKeyPressed();
    // A Paste chosen from the field's menu is carried out some frames after the choice, on the
    // frame the menu reports 0.
    const bool menuPasteWaiting = GetPendingEditCommand().command == EditPaste;
    // `ShowEditMenu` stands first so that it runs every frame; with the operands swapped it would
    // be skipped while no paste waits.
    const bool menuPasted = app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0) == 0 && menuPasteWaiting;
    const bool pasted = keyPaste || menuPasted;
    ImGui::PopID();
    const std::string address(state.address, strnlen(state.address, kAddressCapacity - 1));
    switch (state.tracker.Step(address, enter, pasted, ShellTicks())) {
    case ImportAddressAction::Request: RequestSubscription(address, channelId); break;
    case ImportAddressAction::Preview:
        state.preview = address;
        state.file.clear();
        break;
    case ImportAddressAction::None: break;
    }

    ImGui::SameLine(0.0f, 20.0f);
    ImGui::TextUnformatted(GetText(359));
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::PushID(counter++);
    ImGui::SetNextItemWidth(100.0f);
    if (ImGui::BeginCombo("###ProxyType", kImportProtocols[state.protocol], ImGuiComboFlags_HeightLarge)) {
        for (int i = 0; i < kImportProtocolCount; ++i) {
            const bool chosen = i == state.protocol;
            if (ImGui::Selectable(kImportProtocols[i], chosen)) state.protocol = i;
            if (chosen) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();

    ImGui::SameLine(0.0f, 20.0f);
    ImGui::PushID(counter++);
    const std::string browseLabel = std::string(GetText(341)) + "(S)";
    const ImVec2 browseSize(2.0f * fontSize + ImGui::CalcTextSize(browseLabel.c_str()).x, fontSize + 7.0f);
    // Alt+S works even while a text field is active, Ctrl+S only when none is.
    if (ImGui::Button(browseLabel.c_str(), browseSize) || DialogKeyPressed(ImGuiKey_S)) {
        std::string text = PickAndReadFile();
        // An empty result leaves the form as it was.
        if (!text.empty()) ShowChosenFile(state, std::move(text));
    }
    ImGui::PopID();

    // Runs after the tracker's step, so a request made this frame has already discarded older
    // rows.
    if (ChannelPtr channel = FindChannel(channelId))
        if (TakeFoundTexts(*channel, state.preview)) state.file.clear();
    ImGui::SetCursorPosX(10.0f);
    ImGui::TextUnformatted(GetText(93));
    ImGui::SameLine(fieldX);
    ImGui::PushID(counter++);
    const float previewHeight = std::max(10.0f, window->Size.y - ImGui::GetCursorPosY() - 6.0f * fontSize);
    ImGui::InputTextMultiline("##proxies", &state.preview, ImVec2(window->Size.x - 2.0f * fieldX, previewHeight),
                              ImGuiInputTextFlags_EnterReturnsTrue);
    app.ShowEditMenu(nullptr, 0, nullptr, nullptr, 0);
    ImGui::PopID();

    ImGui::Dummy(ImVec2(0, 5));
    const ImVec2 buttonSize(3.0f * fontSize + ImGui::CalcTextSize(GetText(91)).x, fontSize + 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 20.0f);
    const float buttonY = ImGui::GetCursorPosY() + 10.0f;
    // OK ends a quarter button left of centre and Close starts a quarter right of it: in an 800
    // wide window with 100 wide buttons, OK spans 275 to 375 and Close starts at 425.
    ImGui::SetCursorPos(ImVec2(window->Size.x * 0.5f - buttonSize.x * 0.25f - buttonSize.x, buttonY));
    ImGui::PushID(counter++);
    const std::string okLabel = std::string(GetText(91)) + "(Y)";
    if (ImGui::Button(okLabel.c_str(), buttonSize) || DialogKeyPressed(ImGuiKey_Y)) {
        std::string hint = kImportProtocols[state.protocol];
        // `TakeImportText` runs here, on the interface thread, while the capture is built; the
        // worker owns its strings and never touches the form state.
        StartWorker("import", [text = TakeImportText(state), channelId, hint = std::move(hint)]() mutable {
            ImportNodesThread(std::move(text), channelId, std::move(hint));
        });
        ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
    ImGui::SameLine();
    DrawFormCloseButton(buttonSize, buttonY, counter);
    ImGui::PopStyleVar();
}
