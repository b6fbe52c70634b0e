#include "settings/settings_file.h"

#include <windows.h>

#include <algorithm>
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
#include "common/cipher_phrases.h"
#include "common/encoding.h"
#include "common/files.h"
#include "common/fnv1a.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/string_cipher.h"
#include "common/strings.h"
#include "engine/channel_manager.h"
#include "engine/deployment_settings.h"
#include "engine/engine_binding.h"
#include "engine/node_line.h"
#include "engine/notifier.h"
#include "engine/system_proxy_rules.h"

const char* const UnreadableSettingsCaption = "warning";
const char* const UnreadableSettingsText =
    "The settings file could not be deciphered. It was kept as \"%s\"; the program starts with "
    "default settings.";

namespace {

const char GroupMarker[] = "**groupname**";
const char ChannelMarker[] = "#channel#";
const char TempFileName[] = "settingstmp.txt";
// The settings tab is not a channel and is never stored.
constexpr int SettingsTabTitleText = 19;

EngineEventCallback coreEventCallback = nullptr;
std::string (*speedServerJsonWriter)(const SpeedServer&) = nullptr;
void (*subscriptionUpdateStarter)() = nullptr;

// Two saves may meet (the window message and the shutdown); one writes at a time.
std::mutex writeMutex;
// Files that failed to decipher and could not be moved aside: never overwritten. Guarded by
// writeMutex.
std::set<std::string> protectedPaths;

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

constexpr std::uint64_t DefaultLangKey = Fnv1a64("DefaultLang");
constexpr std::uint64_t IntervalKey = Fnv1a64("interval");
constexpr std::uint64_t ExportmodelKey = Fnv1a64("Exportmodel");
constexpr std::uint64_t ChannelAccountKey = Fnv1a64("ChannelAccount");
constexpr std::uint64_t SubitemKey = Fnv1a64("subitem");

// A number value passes the decimal test (digits, at most one inner '.'); its integer part
// must fit a signed 32-bit integer.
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
// and turn the rest into a line of its own, which can be taken for a key.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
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
// Channel records

// Channel and group names and the listen host stand between ',' separators and 0x08 group
// separators. A name holding either would split the record, so they are written in a form
// that cannot: ',' as the full-width comma, 0x08 as a blank.
std::string RecordName(const std::string& name)
{
    std::string safe;
    safe.reserve(name.size());
    for (char c : name) {
        if (c == ',')
            safe += "\xEF\xBC\x8C";
        else if (c == '\b')
            safe += ' ';
        else
            safe += c;
    }
    return safe;
}

void AppendNodeLines(std::string& record, const NodeList& nodes)
{
    std::string line;
    for (const NodePtr& node : nodes) {
        line.clear();
        SerializeNodeLine(*node, line);
        Base64EncodeAppend(line.data(), line.size(), record);
        record += '\b';
    }
}

void AppendChannelRecord(std::string& text, Channel& channel)
{
    const std::string name = GetChannelName(channel);
    const char* settingsTitle = GetText(SettingsTabTitleText);
    if (settingsTitle != nullptr && settingsTitle[0] != '\0' && name == settingsTitle)
        return;

    std::lock_guard<std::mutex> lock(channel.mutex);
    const std::string activeGroup = RecordName(channel.activeGroup);
    text += ",";
    text += ChannelMarker;
    text += ",";
    text += RecordName(name) + ",";
    text += std::to_string(channel.proxyMode) + ",";
    text += std::to_string(channel.failoverMode) + ",";
    text += RecordName(channel.listenHost) + ",";
    text += std::to_string(channel.port.load()) + ",";
    text += std::to_string(channel.extraPort.load()) + ",";
    text += channel.systemProxy.load() ? "1," : "0,";
    text += std::to_string(channel.selectedIndex) + ",";
    text += channel.autoSelect ? "1," : "0,";
    text += channel.accountFlag ? "1," : "0,";
    text += channel.nodeLock ? "1," : "0,";
    text += activeGroup + ",";
    text += Base64Encode(FormatSubscriptionLines(channel.subscriptions));
    text += ",";
    text += '\b';
    text += GroupMarker;
    text += '\b';
    text += activeGroup;
    text += '\b';
    AppendNodeLines(text, channel.nodes);
    for (const auto& group : channel.groups) {
        if (group.first == channel.activeGroup)
            continue;
        text += GroupMarker;
        text += '\b';
        text += RecordName(group.first);
        text += '\b';
        AppendNodeLines(text, group.second);
    }
}

// A number field of a channel record; the format always carries decimal numbers there, so
// anything else (a damaged file) keeps the field's default.
void ReadSignedField(const std::string& text, std::int32_t& field)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::int32_t magnitude = 0;
    if (!ReadIntValue(negative ? text.substr(1) : text, magnitude) || text.find('.') != std::string::npos)
        return;
    field = negative ? -magnitude : magnitude;
}

// SplitString's pieces as views into `text`: the channel-account text of a large file is tens
// of megabytes, and copying it piece by piece twice made up much of the load.
std::vector<std::string_view> SplitViews(std::string_view text, char delimiter)
{
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The group part of a channel record: 0x08-separated pieces in which each GroupMarker piece
// is followed by the group's name and then its Base64 node lines.
GroupLines ParseGroupPart(std::string_view part)
{
    GroupLines groups;
    const std::vector<std::string_view> pieces = SplitViews(part, '\b');
    std::vector<std::string>* lines = nullptr;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] == GroupMarker) {
            if (i + 1 >= pieces.size())
                break;
            groups.emplace_back(std::string(pieces[i + 1]), std::vector<std::string>());
            lines = &groups.back().second;
            ++i;  // the name is never read as a line or a marker
            continue;
        }
        if (lines == nullptr)
            continue;
        std::string line = Base64Decode(pieces[i]);
        if (line.size() > 10)
            lines->push_back(std::move(line));
    }
    return groups;
}

// ---------------------------------------------------------------------------------------------
// Files

// Writes and flushes to the disk before closing, so that the file that replaces the settings
// file is complete even when the system stops right after the replacement.
bool WriteFileFlushed(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 24));
        DWORD done = 0;
        ok = WriteFile(file, bytes.data() + written, chunk, &done, nullptr) != FALSE && done == chunk;
        written += done;
    }
    ok = FlushFileBuffers(file) != FALSE && ok;
    CloseHandle(file);
    return ok;
}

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
    if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH) == FALSE) {
        // Could not move it: then it must at least never be overwritten by this run.
        std::lock_guard<std::mutex> lock(writeMutex);
        protectedPaths.insert(path);
        shownName = GetFileName(path);
    }
    char message[1024];
    std::snprintf(message, sizeof(message), UnreadableSettingsText, shownName.c_str());
    GetNotifier().ShowMessageBox(UnreadableSettingsCaption, message);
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

// The file's bytes as they are; "" when it is missing or cannot be read.
std::string ReadFileText(const std::string& path)
{
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

EngineBinding& Engine()
{
    EngineBinding* engine = GetEngine();
    return engine != nullptr ? *engine : *BindEngine();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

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
    std::string text;
    for (const ExportTemplate& entry : settings.exportTemplates) {
        text += OneLine(entry.name);
        text += ",";
        text += entry.selected ? "1," : "0,";
        text += OneLine(std::string(entry.text, strnlen(entry.text, sizeof(entry.text))));
        text += ";";
    }
    return text;
}

void ApplyExportTemplateText(AppSettings& settings, const std::string& text)
{
    std::vector<std::string> pieces;
    SplitString(text, pieces, ';');
    for (std::size_t i = 0; i < pieces.size() && i < settings.exportTemplates.size(); ++i) {
        std::vector<std::string> parts;
        SplitString(pieces[i], parts, ',');
        if (parts.size() != 3)
            continue;
        ExportTemplate& entry = settings.exportTemplates[i];
        entry.name = parts[0];
        entry.selected = parts[1] == "1" ? 1 : 0;
        CopyToArray(entry.text, sizeof(entry.text), parts[2]);
    }
}

std::string BuildChannelAccounts()
{
    // One record at a time under its channel's lock. Building the records on several threads
    // was tried: under Wine the threads queue on the process heap and the save got slower.
    std::string text;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot())
        AppendChannelRecord(text, *channel);
    return text;
}

void ParseChannelAccounts(const std::string& text)
{
    const std::vector<std::string_view> views = SplitViews(text, ',');
    auto part = [&views](std::size_t index) { return std::string(views[index]); };
    if (views.size() <= 4)
        return;
    std::size_t i = 0;
    while (i < views.size()) {
        if (views[i] != ChannelMarker || i + 14 >= views.size()) {
            ++i;
            continue;
        }
        auto channel = std::make_shared<Channel>();
        SetChannelName(*channel, part(i + 1));
        ReadSignedField(part(i + 2), channel->proxyMode);
        ReadSignedField(part(i + 3), channel->failoverMode);
        SetChannelListenHost(*channel, part(i + 4));
        std::int32_t port = channel->port.load();
        ReadSignedField(part(i + 5), port);
        channel->port = port;
        std::int32_t extraPort = channel->extraPort.load();
        ReadSignedField(part(i + 6), extraPort);
        channel->extraPort = extraPort;
        if (part(i + 7) == "1")
            channel->systemProxy = 1;
        ReadSignedField(part(i + 8), channel->selectedIndex);
        channel->autoSelect = part(i + 9) == "1" ? 1 : 0;
        channel->accountFlag = part(i + 10) == "1" ? 1 : 0;
        channel->nodeLock = part(i + 11) == "1" ? 1 : 0;
        channel->activeGroup = part(i + 12);
        ParseSubscriptionLines(Base64Decode(part(i + 13)), channel->subscriptions);
        GroupLines groups = ParseGroupPart(views[i + 14]);
        channel->id = MakeChannelId();
        GetChannelManager().RegisterChannel(channel, std::move(groups));
        i += 15;
    }
}

std::string BuildSettingsText(AppSettings& settings)
{
    std::string text;
    // previousProxy and systemProxySet are written by channel starts under the channel-map
    // mutex; the other values only on the UI thread.
    GetChannelManager().LockChannels();
    for (const SettingKey& key : SettingKeys)
        AppendRecord(text, key.name, FormatKeyValue(settings, key));
    GetChannelManager().UnlockChannels();
    AppendRecord(text, "Exportmodel", Base64Encode(BuildExportTemplateText(settings)));
    {
        // The channels are nearly all of the text: encoded in place rather than copied.
        const std::string accounts = BuildChannelAccounts();
        text.reserve(text.size() + accounts.size() / 3 * 4 + 4096);
        AppendRecord(text, "ChannelAccount", std::string());
        Base64EncodeAppend(accounts.data(), accounts.size(), text);
    }
    AppendRecord(text, "subitem", Base64Encode(FormatSubscriptionLines(settings.subscriptions)));
    return text;
}

void ApplySettingsText(AppSettings& settings, const std::string& text)
{
    // Lines are views into the text: the channel line alone is most of a large file.
    const std::vector<std::string_view> lines = SplitViews(text, '\n');
    std::string key;
    std::uint64_t keyHash = 0;
    bool haveLanguage = false;
    std::int32_t languageValue = 0;
    std::string channelAccounts;
    std::string exportTemplates;
    const auto& keys = SettingKeysByHash();
    // The writer puts every value on the line right after its key. That line is the value even
    // when it begins with '#' (a phone format "###-####", say): read as a key it would lose
    // the value.
    bool valueExpected = false;
    for (std::string_view line : lines) {
        const bool blank = line.empty() || line[0] == '\r';
        if (!blank && line.back() == '\r')
            line.remove_suffix(1);
        if (valueExpected) {
            valueExpected = false;
            if (blank)
                continue;  // an empty value leaves the field as it is
        } else {
            if (blank)
                continue;
            if (line[0] == '#') {
                key.assign(line.substr(1));
                keyHash = Fnv1a64(key);
                valueExpected = true;
                continue;
            }
        }
        if (keyHash == DefaultLangKey) {
            haveLanguage = ReadIntValue(std::string(line), languageValue) || haveLanguage;
        } else if (keyHash == ExportmodelKey) {
            exportTemplates = Base64Decode(line);
        } else if (keyHash == ChannelAccountKey) {
            channelAccounts = Base64Decode(line);
        } else if (keyHash == SubitemKey) {
            ParseSubscriptionLines(Base64Decode(line), settings.subscriptions);
        } else {
            const auto found = keys.find(keyHash);
            if (found == keys.end() || key != found->second->name)
                continue;
            ApplyKeyValue(settings, *found->second, std::string(line));
            if (keyHash == IntervalKey && settings.interval == 0)
                settings.interval = 15;
        }
    }

    if (!channelAccounts.empty()) {
        ParseChannelAccounts(channelAccounts);
    } else {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2081;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        GetChannelManager().RegisterChannel(channel, GroupLines());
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

void ReadSettingsFile(AppSettings& settings, const std::string& path)
{
    ApplyCipherPhraseOverrides();
    const std::string fullPath = MakeAbsolutePath(path);
    std::string text = ReadFileText(fullPath);
    if (!text.empty() && IsBase64Text(text)) {
        const CipherPassPhrases phrases = GetCipherPassPhrases();
        std::string plain;
        bool deciphered = false;
        // The cipher leaves its output untouched on failure; a marker that no deciphered
        // settings text can be tells the two outcomes apart.
        plain.assign(1, '\0');
        AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, text, plain);
        // A wrong key passes the padding check now and then and yields noise; a settings text
        // always begins with its first record.
        deciphered = !(plain.size() == 1 && plain[0] == '\0') && (plain.empty() || StartsWith(plain, "\n#"));
        if (deciphered) {
            text = std::move(plain);
        } else {
            KeepUnreadableFile(fullPath);
            text.clear();
        }
    }
    ApplySettingsText(settings, text);
}

bool WriteSettingsFile(AppSettings& settings, const std::string& path)
{
    ApplyCipherPhraseOverrides();
    const std::string text = BuildSettingsText(settings);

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
    std::string cipherText;
    AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, text, cipherText);

    const std::string fullPath = MakeAbsolutePath(path);
    // Beside the target, so that the replacement is a rename within one folder.
    const std::string tempPath = FolderOf(fullPath) + TempFileName;
    std::lock_guard<std::mutex> lock(writeMutex);
    if (protectedPaths.count(fullPath) != 0)
        return false;
    if (!WriteFileFlushed(tempPath, cipherText))
        return false;
    // Read back into the cipher text's storage: it is not needed any more, and on a machine
    // where fresh memory is dear that spares a hundred megabytes for a large file.
    std::string readBack = std::move(cipherText);
    if (!ReadFileBytes(tempPath, readBack))
        readBack.clear();
    if (readBack.empty() || !IsBase64Text(readBack))
        return false;
    std::string plain;
    plain.assign(1, '\0');
    AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, readBack, plain);
    if (plain != text)
        return false;
    return MoveFileExA(tempPath.c_str(), fullPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void LoadSettings(bool start, const std::string& path, AppSettings* target)
{
    if (!path.empty())
        ReadSettingsFile(target != nullptr ? *target : GetSettings(), path);
    else
        ReadSettingsFile(GetSettings(), "settings.txt");
    if (!start)
        return;
    Engine().StartEngine(coreEventCallback);
    // Before any channel start may point the system proxy at a channel and remember what it
    // replaces: a proxy left on one of our ports by a run that ended without its shutdown.
    RecoverSystemProxyAtStart();
    GetChannelManager().MarkEngineStarted();
}

void SaveSettings()
{
    GetChannelManager().WaitForChannelStarts(10000);
    WriteSettingsFile(GetSettings(), "settings.txt");
}
