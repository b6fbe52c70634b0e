#include "engine/node_import.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_set>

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

// In place: a copy of a pasted text of a hundred megabytes would double what the import holds.
void DropEnclosingQuotes(std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text.pop_back();
        text.erase(0, 1);
    }
}

bool IsLinkLine(std::string_view line, std::size_t lastSchemeEnd)
{
    const std::size_t scheme = line.find("://");
    return scheme != std::string_view::npos && scheme <= lastSchemeEnd;
}

struct ExtractedLines {
    std::vector<std::string> lines;  // the pieces found, at most one import's bound of them
    std::int64_t held = 0;           // the pieces the whole text held
    std::int64_t documentTooLarge = 0;  // the size of a configuration document left unread
};

// The engine answers links (and a document's proxies) one per 0x07-separated piece, or one per
// line. The answer is read where the library keeps it: only the pieces one import keeps are
// copied out; the rest are counted. A piece larger than any document the library reads is such
// a document, handed back unread: its size is kept to be told, not the piece.
ExtractedLines ExtractLines(const std::string& text)
{
    ExtractedLines out;
    std::string_view answer;
    if (EngineBinding* engine = GetEngine()) answer = engine->ExtracterInPlace(text, 3, std::string());
    const char separator = answer.find('\x07') != std::string_view::npos ? '\x07' : '\n';
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find(separator, start);
        if (end == std::string_view::npos) end = answer.size();
        const std::string_view piece = answer.substr(start, end - start);
        if (piece.size() > static_cast<std::size_t>(kMaxDocumentBytes) && !IsLinkLine(piece, 12)) {
            // The whole text, as the user sees its size, when the document is the text (the
            // library drops blanks around it, and reads no more than its input bound of it).
            const std::size_t lead = text.find_first_not_of(" \t\r\n");
            const bool whole = lead != std::string::npos && text.compare(lead, piece.size(), piece.data(), piece.size()) == 0;
            out.documentTooLarge = static_cast<std::int64_t>(whole ? text.size() : piece.size());
        } else if (!piece.empty()) {
            ++out.held;
            if (static_cast<std::int64_t>(out.lines.size()) < kMaxImportLinks) out.lines.emplace_back(piece);
        }
        start = end + 1;
    }
    return out;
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

// Where the library ends a link and what it takes for a scheme (proxycore/core/extract.cpp).
bool EndsLink(unsigned char c)
{
    return c <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == 0x7F;
}

bool IsSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
           c == '.';
}

// The longest link the library reads.
constexpr std::size_t kMaxRepeatLink = 64 * 1024;

bool IsBlankLine(std::string_view line)
{
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The non-blank lines of the text that gave no node, counted over the text itself: a line the
// library's extraction passed over (a copied "server:port:user:password") is as unread as one
// it handed back that gave none. The pieces come back in the order of the text and, unless
// the library decoded them from a base64 body, as written there; decoded pieces cannot be
// traced to lines, and then each piece that gave no node counts as one line. `gave` tells
// for each piece whether it gave a node; `cut`, that the bound left pieces out, whose lines are
// not counted here but told by the cut message.
struct PieceSpan {
    std::size_t begin, end, piece;
};
// Where the pieces stand in the text, in order; `asWritten` false when one of them is not there
// as written (decoded from a base64 body, or a document's proxy).
struct PieceSpans {
    std::vector<PieceSpan> spans;
    bool asWritten = true;
};

PieceSpans LocatePieces(const std::string& text, const std::vector<std::string>& pieces)
{
    PieceSpans out;
    out.spans.reserve(pieces.size());
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < pieces.size() && out.asWritten; ++i) {
        if (IsBlankLine(pieces[i])) continue;
        const std::size_t at = text.find(pieces[i], cursor);
        if (at == std::string::npos) {
            out.asWritten = false;
        } else {
            out.spans.push_back({at, at + pieces[i].size(), i});
            cursor = at + pieces[i].size();
        }
    }
    return out;
}

// When the bound cut the text, no line past the last kept piece is counted, and none at all
// when the pieces cannot be traced to lines: the rest of a pasted text of a hundred megabytes
// is let go before the nodes are made.
void ForgetUncountedText(std::string& text, const PieceSpans& located, bool cut)
{
    if (!cut) return;
    text.resize(located.asWritten && !located.spans.empty() ? located.spans.back().end : 0);
    text.shrink_to_fit();
}

std::int32_t CountUnreadLines(const std::string& text, const std::vector<std::string>& pieces,
                              const PieceSpans& located, const std::vector<char>& gave, bool cut)
{
    const std::vector<PieceSpan>& spans = located.spans;
    std::int32_t unread = 0;
    if (!located.asWritten) {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (!gave[i] && !IsBlankLine(pieces[i])) ++unread;
        return unread;
    }
    // Repeats are handed back once: a line whose link came earlier is no unread line. The
    // links of such a line are found as the library finds them, by their "://" and what
    // surrounds it, without asking the library for each line.
    std::unordered_set<std::string_view> given;
    bool givenFilled = false;
    auto repeatsGiven = [&](std::string_view line) {
        if (!givenFilled) {
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (gave[i]) given.insert(pieces[i]);
            givenFilled = true;
        }
        if (given.empty()) return false;
        for (std::size_t at = line.find("://"); at != std::string_view::npos; at = line.find("://", at + 3)) {
            std::size_t end = at + 3;
            while (end < line.size() && !EndsLink(static_cast<unsigned char>(line[end]))) ++end;
            std::size_t first = at;
            while (first > 0 && at - first < 16 && IsSchemeChar(line[first - 1])) --first;
            if (end - first > kMaxRepeatLink) continue;
            // Text glued to the front of a scheme is no part of it: every start is tried.
            for (std::size_t s = first; s < at; ++s)
                if (given.count(line.substr(s, end - s))) return true;
        }
        return false;
    };
    const std::size_t stop = cut && !spans.empty() ? spans.back().end : text.size();
    std::size_t next = 0;  // the first span that may reach the line
    for (std::size_t lineStart = 0; lineStart < text.size() && lineStart <= stop;) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        bool covered = false;
        bool read = false;
        while (next < spans.size() && spans[next].end <= lineStart) ++next;
        for (std::size_t q = next; q < spans.size() && spans[q].begin < lineEnd; ++q) {
            covered = true;
            if (gave[spans[q].piece]) read = true;
        }
        if (!read && !IsBlankLine(line) && (covered || !repeatsGiven(line))) ++unread;
        lineStart = lineEnd + 1;
    }
    return unread;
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

std::string LinksCutMessage(const char* chineseSource, const char* englishSource, std::int64_t held,
                            std::int64_t kept)
{
    const std::string all = std::to_string(held);
    const std::string first = std::to_string(kept);
    return std::string(chineseSource) + u8"含有 " + all + u8" 个链接，超出一次导入的上限，只保留了前 " + first +
           u8" 个。\n" + englishSource + " held " + all + " links, more than one import takes; only the first " +
           first + " were kept.";
}

std::string ImportCutMessage(std::int64_t held, std::int64_t kept)
{
    return LinksCutMessage(u8"文本", "The text", held, kept);
}

std::string DocumentTooLargeMessage(std::int64_t bytes)
{
    char size[64];
    std::snprintf(size, sizeof(size), "%.1f MB (%lld bytes)", static_cast<double>(bytes) / (1024.0 * 1024.0),
                  static_cast<long long>(bytes));
    const std::string bound = std::to_string(kMaxDocumentBytes / (1024 * 1024)) + " MB";
    return std::string(u8"文本中的配置文档有 ") + size + u8"，超过一次导入的上限 " + bound +
           u8"，没有导入。\nThe configuration document in the text is " + size + ", more than the " + bound +
           " one import reads; it was not imported.";
}

std::string ImportCountMessage(std::int32_t taken, std::int32_t unread, std::int64_t held,
                               std::int64_t documentTooLarge)
{
    // A language file's text with other placeholders is replaced by the built-in one on load.
    char message[512];
    if (unread == 0) std::snprintf(message, sizeof(message), GetText(ImportCountText), taken);
    else std::snprintf(message, sizeof(message), GetText(ImportUnreadCountText), taken, unread);
    std::string text = message;
    if (held > kMaxImportLinks) text += "\n" + ImportCutMessage(held, kMaxImportLinks);
    if (documentTooLarge > 0) text += "\n" + DocumentTooLargeMessage(documentTooLarge);
    return text;
}

std::int32_t ImportNodesFromText(std::string text, const ChannelPtr& channel,
                                 const std::string& source, bool addToEngine,
                                 std::int32_t* unreadLines, std::int64_t* heldLinks)
{
    if (!channel || text.size() < MinimumImportText) return 0;
    if (text[1] == ':' && FileOrFolderExists(text)) {
        std::string contents;
        if (ReadFileBytes(text, contents) && !contents.empty()) text = contents;
    }
    DropEnclosingQuotes(text);

    const ExtractedLines extracted = ExtractLines(text);
    const std::vector<std::string>& lines = extracted.lines;
    const bool cut = extracted.held > static_cast<std::int64_t>(lines.size());
    const PieceSpans located = LocatePieces(text, lines);
    ForgetUncountedText(text, located, cut);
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
    std::vector<char> gave(lines.size(), 0);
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
        gave[i] = count != before;
    }
    // A document too large to read is told as such, never as lines that could not be read.
    if (unreadLines != nullptr)
        *unreadLines = extracted.documentTooLarge > 0 ? 0 : CountUnreadLines(text, lines, located, gave, cut);
    if (heldLinks != nullptr) *heldLinks = extracted.held;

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

    const ExtractedLines extracted = ExtractLines(text);
    const std::vector<std::string>& lines = extracted.lines;
    const bool cut = extracted.held > static_cast<std::int64_t>(lines.size());
    const PieceSpans located = LocatePieces(text, lines);
    ForgetUncountedText(text, located, cut);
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
    // Every line the user pasted is meant as a node: one that gives none is counted, so that
    // the user learns that something was left out.
    std::vector<char> gave(lines.size(), 0);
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
        gave[i] = count != before;
    }
    const std::int32_t unread =
        extracted.documentTooLarge > 0 ? 0 : CountUnreadLines(text, lines, located, gave, cut);

    if (count > 0) GetChannelManager().StartNodeLocationThread(channel);
    if (!engineLinks.empty()) GetChannelManager().StartAddNodeThread(GetChannelEngineKey(*channel), std::move(engineLinks));

    const std::string message = ImportCountMessage(count, unread, extracted.held, extracted.documentTooLarge);
    if (!message.empty()) ShowToast(message);
}
