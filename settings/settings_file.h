#pragma once
#include <string>
#include <vector>

#include "engine/engine_exports.h"
#include "engine/speed_server.h"
#include "settings/app_settings.h"
#include "settings/plain_sink.h"

class WorkPool;

// The settings file "settings.txt" beside the executable: every option, the channels with
// their groups and nodes, the subscriptions and the export templates, as one enciphered text.
// The plain text is a run of records "\n#Key\nValue"; values are single lines.

// Reads the file (`path` into `target`, or "settings.txt" into GetSettings() when `path` is
// empty) and registers the channels found. With `start`, then starts the engine with the
// event callback, clears a system proxy left pointing at one of our channels by a run that
// did not shut down, and lets the channel starts go on.
void LoadSettings(bool start, const std::string& path = std::string(), AppSettings* target = nullptr);
// LoadSettings's start half, for a caller that has work between reading and starting: the
// program loads the language the file names first, since the channel starts that wait for
// the engine tell the user things (a refused node) in that language.
void StartLoadedSettings();
// Writes GetSettings() to "settings.txt", once the channel starts under way have settled.
void SaveSettings();

// A save in two halves, so that the long one can run on a worker: the option records, export
// templates and subscriptions (which only the interface thread changes) copied on the
// interface thread; the system-proxy records, the channels, the engine's server list, the
// enciphering and the writing wherever the copy is written.
struct SettingsCopy {
    std::vector<std::string> values;  // one per option record, in file order; empty for the
                                      // records channel starts own
    std::string exportTemplates;      // Base64, as written
    std::string subscriptions;        // Base64, as written
};
SettingsCopy CopySettingsRecords(AppSettings& settings);
// SaveSettings's second half: waits for the channel starts under way (at most 10 s) and writes
// the copy with the channels to "settings.txt". Calls the engine: never after UnloadEngine.
bool SaveSettingsCopy(const SettingsCopy& copy);
bool WriteSettingsCopyFile(AppSettings& settings, const SettingsCopy& copy, const std::string& path);
void WriteSettingsCopyText(AppSettings& settings, const SettingsCopy& copy, PlainSink& sink, WorkPool* pool);

// The file itself. A path without ':' is taken relative to the executable's folder.
// Reading: white space after the Base64 text is not part of it. A file that is Base64 but
// does not decipher, or that is not empty yet holds no key of ours, or a plain text with a NUL,
// is moved aside under another name, the user is told, and the settings keep their defaults. A
// damaged file costs the records the damage touches: the rest is read, the file as it was is
// copied aside under the same kind of name, and the user is told what was read (channels and
// node lines). Foreign characters among the Base64, which cost nothing, are left out silently.
// Zeros after the text (a power loss's end) cost nothing either, but are told, and the file is
// copied aside as a damaged one. A plain file's values are each UTF-8 or in the system's code page.
// A file that exists but stays locked by another program for a few hundred milliseconds is left
// alone: the user is told, the settings keep their defaults, and no save of this run replaces
// that file.
void ReadSettingsFile(AppSettings& settings, const std::string& path);
// Writes through "settingstmp.txt" beside the target, which replaces the target only after it
// was read back and deciphered to the same text. Returns true when the target was replaced. A
// replacement that still fails after a few hundred milliseconds of retries is reported to the
// user with the place of the written text; a write that fails (a full disk) is reported too,
// and the temporary file it cut off is removed; one that another program holds open (another
// save under way) is told as that, and left to it.
bool WriteSettingsFile(AppSettings& settings, const std::string& path);

// False for a run that shares the folder with the run owning its files: from then on no save
// writes, replaces or moves a settings file or its temporary file, and a damaged or unreadable
// file is neither copied nor moved aside (the user is told it stays as it is).
void SetSettingsFilesOwned(bool owned);

// The plain settings text of the record and of the registered channels, as it is enciphered:
// written to a sink piece by piece (with a pool, the node lines are made on its threads), or
// as one text.
void WriteSettingsText(AppSettings& settings, PlainSink& sink, WorkPool* pool);
std::string BuildSettingsText(AppSettings& settings);
// Applies one plain settings text to the record and registers its channels (the reading
// steps after deciphering).
void ApplySettingsText(AppSettings& settings, const std::string& text);

// The channel-account text of every registered channel, and its reading into registered
// channels.
std::string BuildChannelAccounts();
void ParseChannelAccounts(const std::string& text);

// Export templates: a marker piece, then "Base64(name),selected,Base64(text),;" per template.
// The reading also takes the form files were written in before, "name,selected,text;".
std::string BuildExportTemplateText(const AppSettings& settings);
void ApplyExportTemplateText(AppSettings& settings, const std::string& text);

// The event callback handed to the engine when LoadSettings starts it (the program's
// OnCoreEvent); null until set.
void SetCoreEventCallback(EngineEventCallback callback);
// The server JSON handed to the engine for each speed-test server on every save; until set,
// the servers are not handed over.
void SetSpeedServerJsonWriter(std::string (*writer)(const SpeedServer& server));
// Starts the automatic subscription update after the first read when AutoUpdateVPN is set.
void SetSubscriptionUpdateStarter(void (*starter)());

// Texts of the message shown when the settings file cannot be deciphered.
extern const char* const UnreadableSettingsCaption;
extern const char* const UnreadableSettingsText;  // printf form: the name the file was kept under
// printf forms, each path twice (Chinese, then English): the settings file and the temporary
// file the saves of this run go to.
extern const char* const SettingsInUseText;
// printf form, twice (Chinese, then English): the channels and node lines read and the name the
// file was copied to, when a damaged file was read.
extern const char* const DamagedSettingsText;
// The same, when the file could not be copied aside (kept in place, its name instead): this
// run's changes are saved once a copy can be made; and in a run that does not own the file,
// which never writes it.
extern const char* const DamagedSettingsNotCopiedText;
extern const char* const DamagedSettingsNotOwnedText;
// printf form, the path twice: a save refused because the damaged file still could not be
// copied aside.
extern const char* const SettingsNotCopiedText;
// printf form, each path twice: the temporary file that holds the saved text, and the settings
// file it could not replace.
extern const char* const SettingsNotReplacedText;
// printf form, each path twice: the temporary file that could not be written (a full disk), and
// the settings file, left as it was.
extern const char* const SettingsNotWrittenText;
// The same, when the temporary file was in use by another program saving through it.
extern const char* const SettingsTempInUseText;
// printf forms, twice (Chinese, then English), as the damaged-file ones: a file read whole that
// ends in bytes that are not settings (zeros a power loss leaves), copied aside, not copied, or
// in a run that does not own it.
extern const char* const SettingsTailText;
extern const char* const SettingsTailNotCopiedText;
extern const char* const SettingsTailNotOwnedText;
