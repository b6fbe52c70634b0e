#include "settings/settings_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/base64_stream.h"
#include "common/cipher_phrases.h"
#include "common/encoding.h"
#include "common/files.h"
#include "common/fnv1a.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/string_cipher.h"
#include "common/strings.h"
#include "common/work_pool.h"
#include "engine/channel_manager.h"
#include "engine/deployment_settings.h"
#include "engine/engine_binding.h"
#include "engine/node_arena.h"
#include "engine/node_line.h"
#include "engine/notifier.h"
#include "engine/system_proxy_rules.h"
#include "settings/base64_recovery.h"
#include "settings/cipher_mend.h"
#include "settings/channel_account_reader.h"
#include "settings/channel_account_writer.h"
#include "settings/setting_values.h"
#include "settings/settings_pipeline.h"
#include "settings/settings_text_reader.h"

const char* const UnreadableSettingsCaption = "warning";
const char* const UnreadableSettingsText =
    "The settings file could not be deciphered. It was kept as \"%s\"; the program starts with "
    "default settings.";
const char* const SettingsInUseText =
    u8"无法打开设置文件 \"%s\"（可能正被其他程序占用）。本次运行使用默认设置，不会覆盖该文件；设置只保存到 \"%s\"。\n"
    u8"The settings file \"%s\" could not be opened (another program may be holding it). This run uses "
    u8"default settings and never overwrites it; the settings are saved to \"%s\" only.";
const char* const DamagedSettingsText =
    u8"设置文件已损坏。从中读入了 %s 个通道、%s 条节点，其余的无法读取。原来的文件已复制为 \"%s\"。\n"
    u8"The settings file is damaged. Read from it: %s channels and %s node lines; the rest could not be "
    u8"read. The file as it was is kept as \"%s\".";
const char* const DamagedSettingsNotCopiedText =
    u8"设置文件已损坏。从中读入了 %s 个通道、%s 条节点，其余的无法读取。原来的文件无法复制（磁盘可能已满），已原样保留为 \"%s\"，没有复制。"
    u8"本次运行中的更改只有在能先复制该文件之后才会保存；在此之前每次保存都会被拒绝并提示。\n"
    u8"The settings file is damaged. Read from it: %s channels and %s node lines; the rest could not be "
    u8"read. The file could not be copied aside (the disk may be full): it was kept in place as \"%s\", not "
    u8"copied. The changes of this run are saved only once a copy of it can be made; until then every save "
    u8"is refused, and told.";
const char* const DamagedSettingsNotOwnedText =
    u8"设置文件已损坏。从中读入了 %s 个通道、%s 条节点，其余的无法读取。文件已原样保留为 \"%s\"，没有复制；"
    u8"本次运行不写入该文件，运行中的更改不会保存。\n"
    u8"The settings file is damaged. Read from it: %s channels and %s node lines; the rest could not be "
    u8"read. The file was kept in place as \"%s\", not copied; this run never writes it, and its changes are "
    u8"not saved.";
const char* const SettingsNotCopiedText =
    u8"无法保存设置：损坏的设置文件 \"%s\" 仍然无法复制（磁盘可能已满），因此保持原样，本次运行中的更改没有保存。"
    u8"腾出空间后，下一次保存会先复制它，然后保存。\n"
    u8"The settings were not saved: the damaged settings file \"%s\" still could not be copied aside (the disk "
    u8"may be full), so it was left as it was; the changes of this run are not saved. Once there is room, the "
    u8"next save copies it first, then saves.";
const char* const SettingsNotWrittenText =
    u8"无法保存设置：写入 \"%s\" 失败（磁盘可能已满）。\"%s\" 保持原样，本次运行中的更改没有保存。\n"
    u8"The settings could not be saved: writing \"%s\" failed (the disk may be full). \"%s\" was left as "
    u8"it was; the changes of this run are not saved.";
const char* const SettingsTempInUseText =
    u8"无法保存设置：\"%s\" 正被另一个正在保存设置的程序占用。\"%s\" 保持原样，本次运行中的更改没有保存。\n"
    u8"The settings could not be saved: \"%s\" was in use by another program saving the settings. \"%s\" was "
    u8"left as it was; the changes of this run are not saved.";
const char* const SettingsTailText =
    u8"设置文件的末尾有不属于设置的字节（断电常会留下这样的结尾）。其前的内容已全部读入：%s 个通道、%s 条节点。"
    u8"原来的文件已复制为 \"%s\"。\n"
    u8"The settings file ends in bytes that are not settings (as a power loss leaves a file). Everything before "
    u8"them was read: %s channels and %s node lines. The file as it was is kept as \"%s\".";
const char* const SettingsTailNotCopiedText =
    u8"设置文件的末尾有不属于设置的字节（断电常会留下这样的结尾）。其前的内容已全部读入：%s 个通道、%s 条节点。"
    u8"原来的文件无法复制（磁盘可能已满），已原样保留为 \"%s\"，没有复制。本次运行中的更改只有在能先复制该文件之后才会保存；"
    u8"在此之前每次保存都会被拒绝并提示。\n"
    u8"The settings file ends in bytes that are not settings (as a power loss leaves a file). Everything before "
    u8"them was read: %s channels and %s node lines. The file could not be copied aside (the disk may be full): it "
    u8"was kept in place as \"%s\", not copied. The changes of this run are saved only once a copy of it can be "
    u8"made; until then every save is refused, and told.";
const char* const SettingsTailNotOwnedText =
    u8"设置文件的末尾有不属于设置的字节（断电常会留下这样的结尾）。其前的内容已全部读入：%s 个通道、%s 条节点。"
    u8"文件已原样保留为 \"%s\"，没有复制；本次运行不写入该文件，运行中的更改不会保存。\n"
    u8"The settings file ends in bytes that are not settings (as a power loss leaves a file). Everything before "
    u8"them was read: %s channels and %s node lines. The file was kept in place as \"%s\", not copied; this run "
    u8"never writes it, and its changes are not saved.";
const char* const SettingsNotReplacedText =
    u8"设置已保存到 \"%s\"，但无法替换 \"%s\"。\n"
    u8"The settings were saved to \"%s\" but could not replace \"%s\".";

bool ReadIntValue(const std::string& value, std::int32_t& result)
{
    if (!IsDecimalNumber(value))
        return false;
    const std::string digits = value.substr(0, value.find('.'));
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero != std::string::npos && digits.size() - firstNonZero > 10)
        return false;
    const long long number = std::strtoll(digits.c_str(), nullptr, 10);
    if (number > INT32_MAX)
        return false;
    result = static_cast<std::int32_t>(number);
    return true;
}

namespace {

const char TempFileName[] = "settingstmp.txt";
// Opens the export-template text whose fields are Base64; a text written before has the first
// template's name there, which never holds a control character.
const char ExportTemplateMarker[] = "\x01" "b64";
// A file another program holds open is tried again for a short while (a sync tool or a virus
// scanner lets go within some tens of milliseconds): this many attempts, this far apart.
constexpr int FileAttempts = 8;
constexpr DWORD FileRetryStepMs = 50;
// Trailing white space that editors, sync tools and text-mode transfers add to a file.
const char TrailingBlanks[] = " \t\r\n\v\f";

EngineEventCallback coreEventCallback = nullptr;
std::string (*speedServerJsonWriter)(const SpeedServer&) = nullptr;
void (*subscriptionUpdateStarter)() = nullptr;

// Two saves may meet (the window message and the shutdown); one writes at a time.
std::mutex writeMutex;
// Files that failed to decipher and could not be moved aside: never overwritten. Guarded by
// writeMutex.
std::set<std::string> protectedPaths;
// Damaged files read whose copy aside failed (a full disk): each save tries the copy again and
// replaces such a file only once the copy is made. Guarded by writeMutex.
std::set<std::string> uncopiedPaths;
// Files that existed but could not be opened when they were read: what they hold is unknown,
// so a save only writes the temporary file beside them. Guarded by writeMutex.
std::set<std::string> tempOnlyPaths;
// Cleared in a run that shares its folder with the run owning it: the owner saves over the
// file when it ends, so this run's saves, asides and temporary file would only undo it.
std::atomic<bool> settingsFilesOwned{true};

// ---------------------------------------------------------------------------------------------
// Values

enum class ValueKind { Int, Flag, Text, FixedText };

struct SettingKey {
    const char* name;
    ValueKind kind;
    void* (*field)(AppSettings&);
    std::size_t capacity;  // FixedText: size of the array
};

#define INT_KEY(key, member) {key, ValueKind::Int, [](AppSettings& s) -> void* { return &s.member; }, 0}
#define FLAG_KEY(key, member) {key, ValueKind::Flag, [](AppSettings& s) -> void* { return &s.member; }, 0}
#define TEXT_KEY(key, member) {key, ValueKind::Text, [](AppSettings& s) -> void* { return &s.member; }, 0}
#define ARRAY_KEY(key, member)                                                         \
    {key, ValueKind::FixedText, [](AppSettings& s) -> void* { return s.member; },      \
     sizeof(std::declval<AppSettings&>().member)}

// Keys 1 to 60 in the order the writer writes them, then the remembered system proxy.
const SettingKey SettingKeys[] = {
    INT_KEY("TabType", TabType),
    FLAG_KEY("ShowTabBorder", ShowTabBorder),
    INT_KEY("ColorMode", ColorMode),
    INT_KEY("Row", Row),
    INT_KEY("Col", Col),
    INT_KEY("MultiScreenZoom", MultiScreenZoom),
    INT_KEY("SingleScreenZoom", SingleScreenZoom),
    ARRAY_KEY("DefaultURL", DefaultURL),
    INT_KEY("FontSize", FontSize),
    TEXT_KEY("FontFile", FontFile),
    INT_KEY("PopOutSizeX", PopOutSizeX),
    INT_KEY("PopOutSizeY", PopOutSizeY),
    INT_KEY("Width", Width),
    INT_KEY("Height", Height),
    INT_KEY("DefaultLang", language),
    FLAG_KEY("AutoUpdateSpeedSite", AutoUpdateSpeedSite),
    INT_KEY("clienttype", clienttype),
    FLAG_KEY("fragment", fragment),
    FLAG_KEY("ExtractEmail", crawler.ExtractEmail),
    FLAG_KEY("ExtractNumber", crawler.ExtractNumber),
    FLAG_KEY("ExtractProxy", crawler.ExtractProxy),
    FLAG_KEY("Exten", crawler.Exten),
    INT_KEY("ThreadCount", crawler.ThreadCount),
    INT_KEY("TimeOut", crawler.TimeOut),
    INT_KEY("ConnectTimeOut", crawler.ConnectTimeOut),
    INT_KEY("MaxTotal", crawler.MaxTotal),
    FLAG_KEY("UseProxy", crawler.UseProxy),
    INT_KEY("TotalPerSite", crawler.TotalPerSite),
    INT_KEY("MaxPerPage", crawler.MaxPerPage),
    INT_KEY("follow_relative_links", crawler.follow_relative_links),
    INT_KEY("LandscapeDepth", crawler.LandscapeDepth),
    INT_KEY("Depth", crawler.Depth),
    INT_KEY("Bak", crawler.Bak),
    INT_KEY("PageItem", crawler.PageItem),
    ARRAY_KEY("BakPath", crawler.BakPath),
    ARRAY_KEY("keywords", crawler.keywords),
    ARRAY_KEY("urlInclude", crawler.urlInclude),
    ARRAY_KEY("ContentInclude", crawler.ContentInclude),
    ARRAY_KEY("EmailOrNumInclude", crawler.EmailOrNumInclude),
    ARRAY_KEY("urlExclude", crawler.urlExclude),
    ARRAY_KEY("ContentExclude", crawler.ContentExclude),
    ARRAY_KEY("EmailOrNumExclude", crawler.EmailOrNumExclude),
    ARRAY_KEY("Prefix", crawler.Prefix),
    ARRAY_KEY("NumberFormat", crawler.NumberFormat),
    ARRAY_KEY("Search", crawler.Search),
    FLAG_KEY("AutoUpdateVPN", AutoUpdateVPN),
    INT_KEY("ConnectType", ConnectType),
    INT_KEY("ActiveChannel", ActiveChannel),
    TEXT_KEY("speedtesturl", speedtesturl),
    FLAG_KEY("speedtestdown", speedtestdown),
    FLAG_KEY("speedtestup", speedtestup),
    INT_KEY("speedtimeout", speedtimeout),
    INT_KEY("speedthread", speedthread),
    TEXT_KEY("verifyurl", verifyurl),
    TEXT_KEY("specificsites", specificsites),
    INT_KEY("verifytimeout", verifytimeout),
    INT_KEY("verifythread", verifythread),
    FLAG_KEY("autoChangeProxy", autoChangeProxy),
    TEXT_KEY("invalidtesturl", invalidtesturl),
    INT_KEY("interval", interval),
    TEXT_KEY("previousProxy", previousProxy),
    FLAG_KEY("systemProxySet", systemProxySet),
};

#undef INT_KEY
#undef FLAG_KEY
#undef TEXT_KEY
#undef ARRAY_KEY

const std::unordered_map<std::uint64_t, const SettingKey*>& SettingKeysByHash()
{
    static const std::unordered_map<std::uint64_t, const SettingKey*> table = [] {
        std::unordered_map<std::uint64_t, const SettingKey*> built;
        for (const SettingKey& key : SettingKeys)
            built.emplace(Fnv1a64(key.name), &key);
        return built;
    }();
    return table;
}

ValueShape ShapeOfKey(const std::string& key)
{
    const auto& keys = SettingKeysByHash();
    const auto found = keys.find(Fnv1a64(key));
    if (found != keys.end() && key == found->second->name) {
        switch (found->second->kind) {
        case ValueKind::Int:
            return ValueShape::Number;
        case ValueKind::Flag:
            return ValueShape::Flag;
        case ValueKind::Text:
        case ValueKind::FixedText:
            return ValueShape::Text;
        }
    }
    if (key == "Exportmodel")
        return ValueShape::Base64Pieces;
    if (key == "subitem")
        return ValueShape::Base64Lines;
    if (key == "ChannelAccount")
        return ValueShape::Accounts;
    return ValueShape::Unknown;
}

// A text value as the writer writes it: one line without control characters but tabs, in UTF-8
// (a plain file's texts are made UTF-8 when it is read), its last character maybe cut by a fixed
// field's length. A deciphered block of noise seldom passes for that; text in a double-byte code
// page would take most of them.
bool TextValueFits(const std::string& text)
{
    bool ascii = true;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
        ascii = ascii && byte < 0x80;
    }
    // ToWide refuses what IsUtf8Text lets by: overlong forms, surrogates, 5- and 6-byte forms.
    return ascii || (IsUtf8Text(text) && !ToWide(text).empty());
}

constexpr std::uint64_t DefaultLangKey = Fnv1a64("DefaultLang");
constexpr std::uint64_t IntervalKey = Fnv1a64("interval");
constexpr std::uint64_t ExportmodelKey = Fnv1a64("Exportmodel");
constexpr std::uint64_t SubitemKey = Fnv1a64("subitem");

// A flag passes the same test and is 1 for any number that is not zero.
bool ReadFlagValue(const std::string& value, std::uint8_t& result)
{
    if (!IsDecimalNumber(value))
        return false;
    result = value.find_first_not_of("0.") != std::string::npos ? 1 : 0;
    return true;
}

void CopyToArray(char* target, std::size_t capacity, const std::string& text)
{
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memset(target, 0, capacity);
    std::memcpy(target, text.data(), length);
}

// Every value is one line of the file: a line break inside a text would end the value there
// and turn the rest into a line of its own, which can be taken for a key. A NUL would end the
// whole text for the cipher's reader, and every record after it would be lost.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    return text;
}

void ApplyKeyValue(AppSettings& settings, const SettingKey& key, const std::string& value)
{
    void* field = key.field(settings);
    switch (key.kind) {
    case ValueKind::Int:
        ReadIntValue(value, *static_cast<std::int32_t*>(field));
        break;
    case ValueKind::Flag:
        ReadFlagValue(value, *static_cast<std::uint8_t*>(field));
        break;
    case ValueKind::Text:
        *static_cast<std::string*>(field) = value;
        break;
    case ValueKind::FixedText:
        CopyToArray(static_cast<char*>(field), key.capacity, value);
        break;
    }
}

std::string FormatKeyValue(AppSettings& settings, const SettingKey& key)
{
    void* field = key.field(settings);
    switch (key.kind) {
    case ValueKind::Int:
        return std::to_string(*static_cast<std::int32_t*>(field));
    case ValueKind::Flag:
        return *static_cast<std::uint8_t*>(field) ? "1" : "0";
    case ValueKind::Text:
        return OneLine(*static_cast<std::string*>(field));
    case ValueKind::FixedText: {
        const char* text = static_cast<const char*>(field);
        return OneLine(std::string(text, strnlen(text, key.capacity)));
    }
    }
    return std::string();
}

void AppendRecord(std::string& text, const char* key, const std::string& value)
{
    text += "\n#";
    text += key;
    text += '\n';
    text += value;
}

// ---------------------------------------------------------------------------------------------
// Files

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name beside `path` that no file has yet: "<path>.unreadable", then ".unreadable1", ...
std::string UnusedAsideName(const std::string& path)
{
    std::string candidate = path + ".unreadable";
    for (int n = 1; GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000; ++n)
        candidate = path + ".unreadable" + std::to_string(n);
    return candidate;
}

void KeepUnreadableFile(const std::string& path)
{
    const std::string aside = UnusedAsideName(path);
    std::string shownName = GetFileName(aside);
    if (!settingsFilesOwned || MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) == FALSE) {
        // Not moved: then it must at least never be overwritten by this run.
        std::lock_guard<std::mutex> lock(writeMutex);
        protectedPaths.insert(path);
        shownName = GetFileName(path);
    }
    char message[1024];
    std::snprintf(message, sizeof(message), UnreadableSettingsText, shownName.c_str());
    GetNotifier().ShowMessageBox(UnreadableSettingsCaption, message);
}

std::uint64_t FileSizeOf(const std::string& path);

// Copies `from` to the new name `to`. A copy that failed or came out short (a full disk) is
// removed: a cut copy under the name of a whole one would be trusted.
bool CopyWhole(const std::string& from, const std::string& to)
{
    if (CopyFileA(from.c_str(), to.c_str(), TRUE) == FALSE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            DeleteFileA(to.c_str());
        return false;
    }
    if (FileSizeOf(to) == FileSizeOf(from))
        return true;
    DeleteFileA(to.c_str());
    return false;
}

// The channels whose own settings (name, port, modes, groups' choice, subscriptions) a damage
// cost, each with the port it listens on now: clients set to its old port no longer reach it,
// and its tab may show another name. Empty when there are none.
std::string LostChannelSettingsText(const ParsedSettings& parsed)
{
    // A file of noise may make many: the first few tell the user enough.
    constexpr std::size_t MaxListed = 10;
    std::string chinese;
    std::string english;
    std::size_t listed = 0;
    std::size_t more = 0;
    for (std::size_t i = 0; parsed.haveAccounts && i < parsed.channels.size(); ++i) {
        const StoredChannel& stored = parsed.channels[i];
        if (!stored.settingsLost)
            continue;
        if (listed == MaxListed) {
            ++more;
            continue;
        }
        const std::string number = std::to_string(i + 1);
        const std::string name = GetChannelName(*stored.channel);
        const std::string port = std::to_string(stored.channel->port.load());
        chinese += (listed > 0 ? u8"；" : "") + std::string(u8"第 ") + number + u8" 个通道 \"" + name +
                   u8"\"（现在监听端口 " + port + u8"）";
        english += (listed > 0 ? "; " : "") + std::string("channel ") + number + " \"" + name +
                   "\" (listening on port " + port + ")";
        ++listed;
    }
    if (listed == 0)
        return std::string();
    if (more > 0) {
        chinese += u8"；另有 " + std::to_string(more) + u8" 个通道";
        english += "; " + std::to_string(more) + " more";
    }
    return u8"\n以下通道自身的设置（名称、端口、模式等）无法读取，已改为新通道的默认值：" + chinese + u8"。\n" +
           "The own settings (name, port, modes...) of these channels could not be read and are now those of a "
           "new channel: " + english + ".";
}

// A file read with damage: the settings hold what could be read, and the next save replaces the
// file with them. The file as it was is copied aside first, and the user is told what was read
// and, where no copy was made, what becomes of this run's changes.
// `tailOnly`: nothing of the settings was lost, the file only ends in bytes that are not
// settings (the zeros a power loss leaves after the last write); the user is told that instead.
void KeepDamagedCopy(const std::string& path, const ParsedSettings& parsed, bool tailOnly = false)
{
    const std::string aside = UnusedAsideName(path);
    std::string shownName = GetFileName(aside);
    const char* format = tailOnly ? SettingsTailText : DamagedSettingsText;
    if (!settingsFilesOwned) {
        std::lock_guard<std::mutex> lock(writeMutex);
        protectedPaths.insert(path);
        shownName = GetFileName(path);
        format = tailOnly ? SettingsTailNotOwnedText : DamagedSettingsNotOwnedText;
    } else if (!CopyWhole(path, aside)) {
        // No copy: the file itself must not be overwritten until there is one.
        std::lock_guard<std::mutex> lock(writeMutex);
        uncopiedPaths.insert(path);
        shownName = GetFileName(path);
        format = tailOnly ? SettingsTailNotCopiedText : DamagedSettingsNotCopiedText;
    }
    std::size_t channels = 0;
    std::size_t nodeLines = 0;
    if (parsed.haveAccounts) {
        channels = parsed.channels.size();
        for (const StoredChannel& channel : parsed.channels)
            for (const auto& group : channel.groups)
                nodeLines += group.second.size();
    }
    const std::string channelCount = std::to_string(channels);
    const std::string lineCount = std::to_string(nodeLines);
    char message[2048];
    std::snprintf(message, sizeof(message), format, channelCount.c_str(), lineCount.c_str(), shownName.c_str(),
                  channelCount.c_str(), lineCount.c_str(), shownName.c_str());
    GetNotifier().ShowMessageBox(UnreadableSettingsCaption, message + LostChannelSettingsText(parsed));
}

// A text of Base64 characters with a few others among them (line breaks too): a file this
// program wrote, damaged. A plain settings text has key lines, '#' at the start of a line, which
// Base64 never holds.
bool LooksLikeDamagedCipherText(const std::string& text)
{
    if (text.size() < 24 || text[0] == '#' || text.find("\n#") != std::string::npos)
        return false;
    const signed char* table = Base64ValueTable();
    std::size_t foreign = 0;
    for (char c : text)
        if (table[static_cast<unsigned char>(c)] < 0 && c != '=')
            ++foreign;
    return foreign * 50 <= text.size();
}

// The pass phrases are deployment settings ("deployment.txt" beside the executable may replace
// them); they are handed to the cipher before the first read or write.
void ApplyCipherPhraseOverrides()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const DeploymentSettings& deployment = GetDeploymentSettings();
        CipherPassPhrases phrases = GetCipherPassPhrases();
        if (!deployment.settingsIvPhrase.empty())
            phrases.ivPhrase = deployment.settingsIvPhrase;
        if (!deployment.settingsKeyPhrase.empty())
            phrases.keyPhrase = deployment.settingsKeyPhrase;
        SetCipherPassPhrases(phrases);
    });
}

std::string TempPathFor(const std::string& fullPath)
{
    // Beside the target, so that the replacement is a rename within one folder.
    return FolderOf(fullPath) + TempFileName;
}

// An open read handle on the settings file while it is read: others may read it meanwhile,
// but nobody can change, replace or delete it halfway through.
class ReadHold {
public:
    ReadHold() = default;
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    ~ReadHold() { Close(); }
    void Take(HANDLE handle)
    {
        Close();
        handle_ = handle;
    }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    // The first `length` bytes of the file (fewer when it is shorter), whatever was read before.
    bool ReadStart(std::size_t length, std::string& bytes) const
    {
        LARGE_INTEGER start{};
        if (handle_ == INVALID_HANDLE_VALUE || length > MAXDWORD ||
            SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) == FALSE)
            return false;
        bytes.resize(length);
        DWORD got = 0;
        if (ReadFile(handle_, length > 0 ? &bytes[0] : nullptr, static_cast<DWORD>(length), &got, nullptr) == FALSE)
            return false;
        bytes.resize(got);
        return true;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A plain file is written by a user's editor, in UTF-8 or in the system's code page, and a file
// edited more than once may hold both: each value is taken as UTF-8 when it is that, whole, and
// from the code page otherwise. The program keeps and writes UTF-8, which is all a deciphered
// text value may be.
void MakeValuesUtf8(ParsedSettings& parsed)
{
    for (auto& record : parsed.values) {
        std::string& value = record.second;
        const bool ascii =
            std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // IsUtf8Text lets a sequence cut by the end through, and forms the conversion refuses.
        if (ascii || (IsUtf8Text(value) && WideToUtf8(ToWide(value)) == value))
            continue;
        std::string converted = AnsiToUtf8(value);
        if (!converted.empty())
            value = std::move(converted);
    }
}

// A plain settings text read whole; deciphered, with the spans that deciphered to noise.
void ReadPlainText(const std::string& text, bool deciphered, std::vector<DamagedSpan> spoiled, ParsedSettings& parsed)
{
    SettingsTextReader reader(nullptr, false);
    if (deciphered) {
        reader.SetDeciphered();
        reader.SetSpoiled(std::move(spoiled));
    }
    reader.SetKeyShapes(ShapeOfKey, TextValueFits);
    reader.Feed(text.data(), text.size());
    reader.Finish(parsed);
}

// The fast reading found damage only in the records before the channel accounts: those records
// are read again from the file's first blocks as the whole file would be, and take the place of
// the ones read fast. False when they cannot be, and the whole file is read again.
bool ReadHeadAgain(const ReadHold& hold, const CipherPassPhrases& phrases, ParsedSettings& parsed)
{
    if (!parsed.headDamaged)
        return true;
    if (parsed.headEnd == static_cast<std::size_t>(-1) || parsed.headValues > parsed.values.size())
        return false;
    // The blocks of those records and a few more, whose text is cut off again: the last block of
    // what is read is not the file's, and is taken for a damaged one.
    const std::size_t characters = ((parsed.headEnd / 16 + 4) * 16 + 2) / 3 * 4;
    std::string raw;
    if (!hold.ReadStart(characters, raw) || raw.size() < characters)
        return false;
    std::string text;
    bool damaged = false;
    std::vector<DamagedSpan> spoiled;
    if (!DecipherDamaged(raw, phrases, text, damaged, spoiled) || text.size() < parsed.headEnd)
        return false;
    text.resize(parsed.headEnd);
    ParsedSettings head;
    ReadPlainText(text, true, std::move(spoiled), head);
    head.values.insert(head.values.end(), std::make_move_iterator(parsed.values.begin() + parsed.headValues),
                       std::make_move_iterator(parsed.values.end()));
    parsed.values = std::move(head.values);
    parsed.lostRecords += head.lostRecords;
    parsed.damaged = true;
    return true;
}

enum class FileOpening { Opened, Missing, Blocked };

FileOpening OpenForReading(const std::string& path, ReadHold& hold)
{
    for (int attempt = 1;; ++attempt) {
        const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            hold.Take(handle);
            return FileOpening::Opened;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return FileOpening::Missing;
        if (attempt >= FileAttempts)
            return FileOpening::Blocked;
        Sleep(FileRetryStepMs);
    }
}

// The file exists but could not be read: defaults are used, and a save that replaced it would
// throw away whatever it holds.
void KeepFromOverwriting(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        tempOnlyPaths.insert(path);
    }
    const std::string tempPath = TempPathFor(path);
    char message[4 * MAX_PATH + 1024];
    std::snprintf(message, sizeof(message), SettingsInUseText, path.c_str(), tempPath.c_str(), path.c_str(),
                  tempPath.c_str());
    GetNotifier().ShowMessageBox(UnreadableSettingsCaption, message);
}

bool ReplaceWithRetries(const std::string& from, const std::string& to)
{
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE)
            return true;
        if (attempt >= FileAttempts)
            return false;
        Sleep(FileRetryStepMs);
    }
}

std::uint64_t FileSizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == FALSE)
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

EngineBinding& Engine()
{
    EngineBinding* engine = GetEngine();
    return engine != nullptr ? *engine : *BindEngine();
}

// The Base64 of what is written to it, handed on to another sink.
class Base64Sink : public PlainSink {
public:
    explicit Base64Sink(PlainSink& target) : target_(target) {}
    void Write(const char* bytes, std::size_t length) override
    {
        encoder_.Append(bytes, length, encoded_);
        if (encoded_.size() >= (1u << 16))
            Pass();
    }
    void Finish()
    {
        encoder_.Finish(encoded_);
        Pass();
    }

private:
    void Pass()
    {
        target_.Write(encoded_);
        encoded_.clear();
    }

    PlainSink& target_;
    Base64StreamEncoder encoder_;
    std::string encoded_;
};

// The writer ends the text with the subscription record: a text that ends elsewhere was cut off.
bool EndsWhole(const ParsedSettings& parsed)
{
    return parsed.keyCount == 0 || parsed.lastKey == "subitem";
}

void RegisterStoredChannels(std::vector<StoredChannel> channels)
{
    for (StoredChannel& stored : channels) {
        stored.channel->id = MakeChannelId();
        GetChannelManager().RegisterChannel(stored.channel, std::move(stored.groups));
    }
}

// Applies the records read to the settings and registers the channels. Without a channel
// account the program has one channel on the default port.
void ApplyParsedSettings(AppSettings& settings, ParsedSettings& parsed)
{
    bool haveLanguage = false;
    std::int32_t languageValue = 0;
    std::string exportTemplates;
    const auto& keys = SettingKeysByHash();
    for (const auto& record : parsed.values) {
        const std::string& key = record.first;
        const std::string& value = record.second;
        const std::uint64_t keyHash = Fnv1a64(key);
        if (keyHash == DefaultLangKey) {
            haveLanguage = ReadIntValue(value, languageValue) || haveLanguage;
        } else if (keyHash == ExportmodelKey) {
            exportTemplates = Base64Decode(value);
        } else if (keyHash == SubitemKey) {
            SubscriptionList items;
            ParseSubscriptionLines(Base64Decode(value), items);
            std::lock_guard<std::mutex> lock(settings.listLock);
            settings.subscriptions.insert(settings.subscriptions.end(), items.begin(), items.end());
        } else {
            const auto found = keys.find(keyHash);
            if (found == keys.end() || key != found->second->name)
                continue;
            ApplyKeyValue(settings, *found->second, value);
            if (keyHash == IntervalKey && settings.interval == 0)
                settings.interval = 15;
        }
    }

    if (parsed.haveAccounts) {
        RegisterStoredChannels(std::move(parsed.channels));
    } else {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2081;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        // With its default group's entry, as a new tab's channel: a group re-apply stores the
        // live list only under an existing entry, and would otherwise load an empty list.
        GetChannelManager().RegisterChannel(channel, GroupLines{{std::string(), {}}});
    }

    if (settings.settingsApplied)
        return;
    settings.settingsApplied = 1;
    ApplyExportTemplateText(settings, exportTemplates);
    if (haveLanguage && languageValue >= 0 && languageValue <= 16)
        settings.language = languageValue;
    if (settings.language == 0 && !FileExists("data\\local.bin")) {
        const std::string locale = GetUserLocaleName();
        if (locale == "zh-CN")
            settings.language = 1;
        else if (locale == "zh-TW" || locale == "zh-HK" || locale == "zh-MO")
            settings.language = 2;
    }
    if (settings.AutoUpdateVPN && subscriptionUpdateStarter != nullptr)
        subscriptionUpdateStarter();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SetSettingsFilesOwned(bool owned)
{
    settingsFilesOwned = owned;
}

void SetCoreEventCallback(EngineEventCallback callback)
{
    coreEventCallback = callback;
}

void SetSpeedServerJsonWriter(std::string (*writer)(const SpeedServer& server))
{
    speedServerJsonWriter = writer;
}

void SetSubscriptionUpdateStarter(void (*starter)())
{
    subscriptionUpdateStarter = starter;
}

std::string BuildExportTemplateText(const AppSettings& settings)
{
    // Every field as Base64, which holds neither ',' nor ';': a template's text keeps all its
    // characters and can never shift the templates after it. The fourth, empty field makes an
    // older reader, which takes only three-field pieces, leave its templates as they are.
    std::string text = ExportTemplateMarker;
    text += ";";
    for (const ExportTemplate& entry : settings.exportTemplates) {
        text += Base64Encode(entry.name);
        text += entry.selected ? ",1," : ",0,";
        text += Base64Encode(std::string(entry.text, strnlen(entry.text, sizeof(entry.text))));
        text += ",;";
    }
    return text;
}

void ApplyExportTemplateText(AppSettings& settings, const std::string& text)
{
    std::vector<std::string> pieces;
    SplitString(text, pieces, ';');
    // Read from a damaged file, the pieces a damage cost stand as one LostPiece each run: those
    // after the last one are the last templates (the writer writes every template, and the text
    // ends after the last one's ';'), those between two such runs have no known place.
    const auto lost = std::find(pieces.begin(), pieces.end(), LostPiece);
    const std::size_t lostAt = static_cast<std::size_t>(lost - pieces.begin());
    const std::size_t tailAt =
        lost == pieces.end()
            ? pieces.size()
            : static_cast<std::size_t>(std::find(pieces.rbegin(), pieces.rend(), LostPiece).base() - pieces.begin());
    bool encoded = !pieces.empty() && pieces[0] == ExportTemplateMarker;
    if (lostAt == 0) {
        // The opening piece was lost too: the form of the pieces kept tells which it was.
        for (std::size_t i = tailAt; i < pieces.size() && !encoded; ++i)
            encoded = std::count(pieces[i].begin(), pieces[i].end(), ',') == 3 && pieces[i].back() == ',';
    }
    const std::size_t first = encoded ? 1 : 0;
    // The text ends with ';': its last piece is the empty one after it.
    const std::size_t tailCount = tailAt < pieces.size() ? pieces.size() - 1 - tailAt : 0;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        std::size_t index = i - first;
        if (i >= lostAt && i < tailAt)
            continue;
        if (i >= tailAt) {
            if (i - tailAt >= tailCount || tailCount > settings.exportTemplates.size())
                continue;
            index = settings.exportTemplates.size() - tailCount + (i - tailAt);
        }
        if (index >= settings.exportTemplates.size())
            continue;
        std::vector<std::string> parts;
        SplitString(pieces[i], parts, ',');
        std::string name;
        std::string templateText;
        if (encoded) {
            if (parts.size() != 4 || !parts[3].empty() || !IsCanonicalBase64(parts[0]) || !IsCanonicalBase64(parts[2]))
                continue;
            name = Base64Decode(parts[0]);
            templateText = Base64Decode(parts[2]);
        } else {
            // The form files were written in before: a ',' in a text made the piece unreadable.
            if (parts.size() != 3)
                continue;
            name = parts[0];
            templateText = parts[2];
        }
        ExportTemplate& entry = settings.exportTemplates[index];
        entry.name = std::move(name);
        entry.selected = parts[1] == "1" ? 1 : 0;
        CopyToArray(entry.text, sizeof(entry.text), templateText);
    }
}

std::string BuildChannelAccounts()
{
    std::string text;
    StringSink sink(text);
    WriteChannelAccounts(sink, nullptr);
    return text;
}

void ParseChannelAccounts(const std::string& text)
{
    ChannelAccountReader reader(nullptr);
    reader.Feed(text.data(), text.size());
    RegisterStoredChannels(reader.Finish());
}

namespace {

// Channel starts write these under the channel-map mutex; every other option is the
// interface thread's.
bool IsChannelOwnedKey(const SettingKey& key)
{
    return std::strcmp(key.name, "previousProxy") == 0 || std::strcmp(key.name, "systemProxySet") == 0;
}

}  // namespace

SettingsCopy CopySettingsRecords(AppSettings& settings)
{
    SettingsCopy copy;
    for (const SettingKey& key : SettingKeys)
        copy.values.push_back(IsChannelOwnedKey(key) ? std::string() : FormatKeyValue(settings, key));
    copy.exportTemplates = Base64Encode(BuildExportTemplateText(settings));
    {
        // The import job appends to the list on its own thread.
        std::lock_guard<std::mutex> lock(settings.listLock);
        copy.subscriptions = Base64Encode(FormatSubscriptionLines(settings.subscriptions));
    }
    return copy;
}

void WriteSettingsCopyText(AppSettings& settings, const SettingsCopy& copy, PlainSink& sink, WorkPool* pool)
{
    std::string text;
    GetChannelManager().LockChannels();
    std::size_t index = 0;
    for (const SettingKey& key : SettingKeys) {
        const bool copied = !IsChannelOwnedKey(key) && index < copy.values.size();
        AppendRecord(text, key.name, copied ? copy.values[index] : FormatKeyValue(settings, key));
        ++index;
    }
    GetChannelManager().UnlockChannels();
    AppendRecord(text, "Exportmodel", copy.exportTemplates);
    AppendRecord(text, "ChannelAccount", std::string());
    sink.Write(text);
    {
        // The channels are nearly all of the text: their Base64 is made as they are written.
        Base64Sink accounts(sink);
        WriteChannelAccounts(accounts, pool);
        accounts.Finish();
    }
    text.clear();
    AppendRecord(text, "subitem", copy.subscriptions);
    sink.Write(text);
}

void WriteSettingsText(AppSettings& settings, PlainSink& sink, WorkPool* pool)
{
    WriteSettingsCopyText(settings, CopySettingsRecords(settings), sink, pool);
}

std::string BuildSettingsText(AppSettings& settings)
{
    std::string text;
    StringSink sink(text);
    WriteSettingsText(settings, sink, nullptr);
    return text;
}

void ApplySettingsText(AppSettings& settings, const std::string& text)
{
    SettingsTextReader reader(nullptr, false);
    ParsedSettings parsed;
    reader.Feed(text.data(), text.size());
    reader.Finish(parsed);
    ApplyParsedSettings(settings, parsed);
}

void ReadSettingsFile(AppSettings& settings, const std::string& path)
{
    ApplyCipherPhraseOverrides();
    const std::string fullPath = MakeAbsolutePath(path);
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    ReadHold hold;
    FileOpening opening = OpenForReading(fullPath, hold);
    if (opening == FileOpening::Missing) {
        ApplySettingsText(settings, std::string());
        return;
    }
    std::string raw;
    if (opening == FileOpening::Opened) {
        // The file as this program writes it, read piece by piece while the node lines are
        // read on another thread; nothing is applied unless all of it deciphered. One thread
        // for the node lines: more of them only queue on the process heap. The arena's helpers
        // make the nodes' memory ready meanwhile; a node line is about 2.4 bytes of the file
        // per byte, and seldom under 250 bytes.
        WorkPool pool(1);
        NodeArena arena(static_cast<std::size_t>(FileSizeOf(fullPath) / 600));
        SettingsTextReader reader(&pool, true, &arena);
        reader.SetDeciphered();
        reader.SetKeyShapes(ShapeOfKey, TextValueFits);
        ParsedSettings parsed;
        if (ReadEncipheredSettings(fullPath, phrases, reader) && reader.Finish(parsed) && !parsed.damaged &&
            EndsWhole(parsed) && ReadHeadAgain(hold, phrases, parsed)) {
            hold.Close();
            if (parsed.damaged)
                KeepDamagedCopy(fullPath, parsed);
            ApplyParsedSettings(settings, parsed);
            return;
        }
        // Any other file: a plain text, Base64 with line breaks or blanks, one that does not
        // decipher, or one with any sign of damage, which is read again block by block.
        if (!ReadFileBytes(fullPath, raw))
            opening = FileOpening::Blocked;
    }
    // Moving an unreadable file aside needs it closed.
    hold.Close();
    if (opening == FileOpening::Blocked) {
        KeepFromOverwriting(fullPath);
        ApplySettingsText(settings, std::string());
        return;
    }

    // Trimmed where it is: a heavy user's file is a hundred megabytes, and a copy would double it.
    // Zeros after the text are what a power loss leaves where the file system had grown the file
    // but the data never reached the disk: not part of the text, but told. A file of nothing but
    // zeros holds no text, and is kept aside as unreadable.
    const std::string blanksAndZero(TrailingBlanks, sizeof(TrailingBlanks));  // its terminating zero too
    std::size_t contentEnd = raw.find_last_not_of(blanksAndZero);
    const bool zeroTail = contentEnd != std::string::npos && raw.find('\0', contentEnd + 1) != std::string::npos;
    if (!zeroTail)
        contentEnd = raw.find_last_not_of(TrailingBlanks);
    raw.resize(contentEnd == std::string::npos ? 0 : contentEnd + 1);
    // A file this program wrote, maybe damaged: every block that deciphers is read, and a wrong
    // key yields noise, which holds no record. Otherwise a plain settings text.
    const bool enciphered = !raw.empty() && (IsBase64Text(raw) || LooksLikeDamagedCipherText(raw));
    bool damaged = false;
    bool unreadable = false;
    std::string text;
    std::vector<DamagedSpan> spoiled;
    if (enciphered) {
        unreadable = !DecipherDamaged(std::move(raw), phrases, text, damaged, spoiled);
        std::string().swap(raw);
    } else {
        text = std::move(raw);
        // A text holds no NUL: such a file is something else, which a save must not replace.
        unreadable = text.find('\0') != std::string::npos;
    }
    ParsedSettings parsed;
    if (!unreadable) {
        ReadPlainText(text, enciphered, std::move(spoiled), parsed);
        if (!enciphered)
            MakeValuesUtf8(parsed);
        damaged = damaged || (enciphered && !EndsWhole(parsed));
        // Something that holds not one key of ours is no settings text, whatever made it: read
        // as defaults, the next save would replace it.
        unreadable = parsed.knownKeyCount == 0 && text.find_first_not_of(TrailingBlanks) != std::string::npos;
    }
    if (unreadable) {
        KeepUnreadableFile(fullPath);
        parsed = ParsedSettings();
    } else if (damaged || parsed.damaged) {
        KeepDamagedCopy(fullPath, parsed);
    } else if (zeroTail) {
        KeepDamagedCopy(fullPath, parsed, true);
    }
    ApplyParsedSettings(settings, parsed);
}

bool WriteSettingsCopyFile(AppSettings& settings, const SettingsCopy& copy, const std::string& path)
{
    ApplyCipherPhraseOverrides();

    // The engine keeps its own copy of the server list; it takes ours on every save.
    if (speedServerJsonWriter != nullptr) {
        std::vector<std::shared_ptr<SpeedServer>> servers;
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            servers = settings.speedServers;
        }
        for (const auto& server : servers)
            Engine().ReplaceServer(server->url, speedServerJsonWriter(*server));
    }
    Engine().DeleteServer("AA");

    const CipherPassPhrases phrases = GetCipherPassPhrases();
    const std::string fullPath = MakeAbsolutePath(path);
    const std::string tempPath = TempPathFor(fullPath);
    bool written = false;
    bool uncopied = false;
    bool tempInUse = false;
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        if (!settingsFilesOwned || protectedPaths.count(fullPath) != 0)
            return false;
        if (uncopiedPaths.count(fullPath) != 0) {
            // Room may have been made since: the damaged file is copied aside before it is replaced.
            uncopied = !CopyWhole(fullPath, UnusedAsideName(fullPath));
            if (!uncopied)
                uncopiedPaths.erase(fullPath);
        }
        WorkPool pool;
        written = !uncopied && WriteEncipheredSettings(
                                   tempPath, phrases,
                                   [&settings, &copy, &pool](PlainSink& sink) {
                                       WriteSettingsCopyText(settings, copy, sink, &pool);
                                   },
                                   &tempInUse);
        if (uncopied || tempInUse) {
            // Nothing was written; the box below tells why. A temporary file another program is
            // saving through is that save's, and stays.
        } else if (!written) {
            // A full disk leaves it cut off: no save, and nothing to keep.
            DeleteFileA(tempPath.c_str());
        } else {
            // The user was told at start-up that the settings go to the temporary file only.
            if (tempOnlyPaths.count(fullPath) != 0)
                return false;
            if (ReplaceWithRetries(tempPath, fullPath))
                return true;
        }
    }
    // Told after the lock is released: the box waits for the user, and another save (the one at
    // shutdown) must not wait for it.
    char message[4 * MAX_PATH + 1024];
    if (uncopied)
        std::snprintf(message, sizeof(message), SettingsNotCopiedText, fullPath.c_str(), fullPath.c_str());
    else
        std::snprintf(message, sizeof(message),
                      written ? SettingsNotReplacedText : tempInUse ? SettingsTempInUseText : SettingsNotWrittenText,
                      tempPath.c_str(), fullPath.c_str(), tempPath.c_str(), fullPath.c_str());
    GetNotifier().ShowMessageBox(UnreadableSettingsCaption, message);
    return false;
}

bool WriteSettingsFile(AppSettings& settings, const std::string& path)
{
    return WriteSettingsCopyFile(settings, CopySettingsRecords(settings), path);
}

void LoadSettings(bool start, const std::string& path, AppSettings* target)
{
    if (!path.empty())
        ReadSettingsFile(target != nullptr ? *target : GetSettings(), path);
    else
        ReadSettingsFile(GetSettings(), "settings.txt");
    if (start)
        StartLoadedSettings();
}

void StartLoadedSettings()
{
    Engine().StartEngine(coreEventCallback);
    // Before any channel start may point the system proxy at a channel and remember what it
    // replaces: a proxy left on one of our ports by a run that ended without its shutdown.
    RecoverSystemProxyAtStart();
    GetChannelManager().MarkEngineStarted();
}

bool SaveSettingsCopy(const SettingsCopy& copy)
{
    GetChannelManager().WaitForChannelStarts(10000);
    return WriteSettingsCopyFile(GetSettings(), copy, "settings.txt");
}

void SaveSettings()
{
    SaveSettingsCopy(CopySettingsRecords(GetSettings()));
}
