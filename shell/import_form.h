#pragma once
// The import form, body of the "import_popup" modal: proxy accounts from a subscription
// address, a file or typed text, previewed and then imported into a channel. A subscription
// address is fetched by the engine, whose answers arrive in the channel's `foundTexts` (the
// engine's event thread fills it) and from there fill the preview.
#include <cstdint>
#include <cstddef>
#include <string>

class AppWindow;
struct Channel;

constexpr std::uint32_t kImportAddressRestMs = 1000;
// The scheme hints the form offers; the first imports links as they are.
constexpr int kImportProtocolCount = 18;
extern const char* const kImportProtocols[kImportProtocolCount];

// "http://" or "https://" in any case.
bool IsSubscriptionAddress(const std::string& address);

// Ctrl+V or Shift+Insert pressed this frame: the keys a text field pastes with.
bool PasteKeyPressed();

enum class ImportAddressAction { None, Request, Preview };

// Decides, once a frame, what the typed address leads to. A subscription address is requested
// on Enter, on a paste, or once it has rested unchanged for a second, never per keystroke, so a
// half-typed address is not fetched and its late answer does not fill the preview. Any other
// text is the preview itself (a file name or typed lines). An address is handled once; Enter
// handles it again.
struct ImportAddressTracker {
    std::string lastHandled;
    std::string resting;  // the subscription address waiting for its second of rest
    std::uint32_t restStart = 0;

    ImportAddressAction Step(const std::string& address, bool enterPressed, bool pasted, std::uint32_t now);
};

// Kept between openings of the form, for the whole run.
struct ImportFormState {
    char address[260] = {};
    ImportAddressTracker tracker;
    std::string preview;
    // A chosen file too long to show whole: the preview shows its head, this holds the file.
    // Empty when the preview is the whole text.
    std::string file;
    std::int32_t protocol = 0;  // index into kImportProtocols
};

// The most of a chosen file the preview shows: the text box walks its whole text every frame.
constexpr std::size_t kImportPreviewHead = 64 * 1024;
// Puts a chosen file's text into the form: whole into the preview when it is short, else its
// head (cut at a line break) into the preview and the text into `file`.
void ShowChosenFile(ImportFormState& state, std::string text);
// The text the OK button imports: the preview, or, for a long file, the file moved out of the
// form with its head replaced by the preview as the user left it (the form is then empty).
std::string TakeImportText(ImportFormState& state);
ImportFormState& GetImportFormState();

// Moves the channel's found texts, each followed by a line break, into `preview` (replacing
// it) and empties the list, under the channel's mutex. False, `preview` untouched, when the
// list is empty.
bool TakeFoundTexts(Channel& channel, std::string& preview);

// The body inside the modal's child region; `firstFrame` gives the address field the keyboard.
void DrawImportForm(AppWindow& app, std::int32_t& counter, bool firstFrame, std::int32_t channelId);
