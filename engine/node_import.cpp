#include "engine/node_import.h"

#include <cstdio>
#include <mutex>

#include "common/files.h"
#include "common/language_table.h"
#include "common/strings.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/node_text.h"
#include "engine/progress_sink.h"
#include "engine/shell_hooks.h"

namespace {

constexpr std::size_t MinimumImportText = 8;
constexpr std::size_t MinimumLine = 5;
constexpr std::size_t MinimumLinkList = 11;
constexpr std::size_t MaxObjectText = 2599;
constexpr int ImportTimeoutMs = 120000;
constexpr int ImportMessageText = 32;
constexpr int ImportCountText = 339;         // "读取到 %d 条数据."
constexpr int ImportUnreadCountText = 447;   // the count, then the lines that were not read
const char* const MainProgress = "mainprogress";

void DropEnclosingQuotes(std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
}

// The engine answers links one per 0x07-separated piece, or one per line.
std::vector<std::string> ExtractLines(const std::string& text)
{
    std::string answer;
    if (EngineBinding* engine = GetEngine()) answer = engine->Extracter(text, 3, std::string());
    std::vector<std::string> lines;
    SplitString(answer, lines, answer.find('\x07') != std::string::npos ? '\x07' : '\n');
    return lines;
}

// The object texts of a non-link line, asked of the engine; none for a short answer.
std::vector<std::string> ObjectTextsOf(const std::string& line)
{
    std::string answer;
    if (EngineBinding* engine = GetEngine()) answer = engine->GetProxyMap(line);
    if (answer.size() < MinimumLinkList) return {};
    if (answer.front() == '[' && answer.back() == ']') answer = answer.substr(1, answer.size() - 2);
    return CutObjectTexts(answer);
}

// A record of no items would never finish: it stood at 0 % until its time-out, and no other
// batch of the program starts meanwhile. An import that found nothing has one item, done.
void StartImportProgress(ProgressSink& progress, std::size_t lines, const std::string& message,
                         std::int32_t channelId)
{
    progress.StartProgress(lines > 0 ? static_cast<int>(lines) : 1, MainProgress, message, 0, channelId,
                           ImportTimeoutMs);
    if (lines == 0) progress.UpdateProgressItem(100, MainProgress, 0, -1);
}

bool IsBlankLine(const std::string& line)
{
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::vector<std::string> CutObjectTexts(const std::string& answer)
{
    std::vector<std::string> objects;
    std::string piece;
    int depth = 0;
    bool overflow = false;
    for (char c : answer) {
        if (c == '{') ++depth;
        else if (c == '}') --depth;
        if (piece.size() < MaxObjectText) piece += c;
        else overflow = true;
        if (depth == 0 && piece.size() > 2) {
            if (!overflow && piece.back() != ',') objects.push_back(piece);
            piece.clear();
            overflow = false;
        }
    }
    return objects;
}

std::string ImportCountMessage(std::int32_t taken, std::int32_t unread)
{
    // A language file's text with other placeholders is replaced by the built-in one on load.
    char message[512];
    if (unread == 0) std::snprintf(message, sizeof(message), GetText(ImportCountText), taken);
    else std::snprintf(message, sizeof(message), GetText(ImportUnreadCountText), taken, unread);
    return message;
}

std::int32_t ImportNodesFromText(std::string text, const ChannelPtr& channel,
                                 const std::string& source, bool addToEngine,
                                 std::int32_t* unreadLines)
{
    if (!channel || text.size() < MinimumImportText) return 0;
    if (text[1] == ':' && FileOrFolderExists(text)) {
        std::string contents;
        if (ReadFileBytes(text, contents) && !contents.empty()) text = contents;
    }
    DropEnclosingQuotes(text);

    const std::vector<std::string> lines = ExtractLines(text);
    ProgressSink& progress = GetProgressSink();
    StartImportProgress(progress, lines.size(), std::string(), channel->id);

    std::int32_t count = 0;
    std::string engineLinks;
    auto importOne = [&](const std::string& linkOrObject) {
        NodePtr node = CreateNodeFromLink(linkOrObject, channel.get(), source, true);
        if (node && !node->server.empty()) {
            engineLinks += linkOrObject + "\n";
            ++count;
        }
    };
    std::int32_t unread = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        progress.UpdateProgressItem(100, MainProgress, static_cast<int>(i), -1);
        const std::string& line = lines[i];
        const std::int32_t before = count;
        if (line.size() >= MinimumLine) {
            std::size_t scheme = line.find("://");
            if (scheme != std::string::npos && scheme <= 12) {
                importOne(line);
            } else {
                for (const std::string& object : ObjectTextsOf(line)) importOne(object);
            }
        }
        if (count == before && !IsBlankLine(line)) ++unread;
    }
    if (unreadLines != nullptr) *unreadLines = unread;

    if (count > 0) GetChannelManager().StartNodeLocationThread(channel);
    if (addToEngine && !engineLinks.empty())
        GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::move(engineLinks));
    return count;
}

void ImportNodesThread(std::string text, std::int32_t channelId, std::string schemeHint)
{
    ChannelPtr channel = FindChannel(channelId);
    if (!channel) return;
    DropEnclosingQuotes(text);

    const std::vector<std::string> lines = ExtractLines(text);
    ProgressSink& progress = GetProgressSink();
    StartImportProgress(progress, lines.size(), GetText(ImportMessageText), channel->id);

    const bool rewriteScheme = !schemeHint.empty() && schemeHint != "unknown";
    std::int32_t count = 0;
    std::string engineLinks;
    // Each node is made without the lock (the engine call may take long); only the append
    // holds the channel's mutex.
    auto importOne = [&](const std::string& linkOrObject) {
        NodePtr node = CreateNodeFromLink(linkOrObject, channel.get(), std::string(), false);
        if (!node) return;
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->nodes.push_back(node);
        }
        if (!node->server.empty()) {
            engineLinks += linkOrObject + "\n";
            ++count;
        }
    };
    // Every line the library handed over is one the user meant as a node: one that gives none
    // is counted, so that the user learns that something was left out.
    std::int32_t unread = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        progress.UpdateProgressItem(100, MainProgress, static_cast<int>(i), -1);
        const std::string& line = lines[i];
        const std::int32_t before = count;
        if (line.size() >= MinimumLine) {
            std::size_t scheme = line.find("://");
            if (scheme != std::string::npos && scheme < 12) {
                importOne(rewriteScheme ? schemeHint + line.substr(scheme) : line);
            } else {
                for (const std::string& object : ObjectTextsOf(line)) importOne(object);
            }
        }
        if (count == before && !IsBlankLine(line)) ++unread;
    }

    if (count > 0) GetChannelManager().StartNodeLocationThread(channel);
    if (!engineLinks.empty()) GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::move(engineLinks));

    const std::string message = ImportCountMessage(count, unread);
    if (!message.empty()) ShowToast(message);
}
