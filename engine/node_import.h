#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.h"

// Turns a text holding proxy nodes (share links one per line, links inside other text,
// clash-style or JSON proxy lists, or a file name) into nodes of a channel, through the
// engine's extractor, link-list conversion and node description.

// Imports into the channel's live list and returns the count of nodes with a server. The
// caller holds the channel's mutex for the whole call. `source` becomes each link node's
// source; with `addToEngine` the new links are added to the running channel afterwards.
// A text whose second character is ':' and that names an existing file imports the file.
// `unreadLines`, when given, receives the count of non-blank lines of the text that gave no
// node; `heldLinks` the number of links the text held, of which one import keeps at most
// `kMaxImportLinks`.
std::int32_t ImportNodesFromText(std::string text, const ChannelPtr& channel,
                                 const std::string& source, bool addToEngine,
                                 std::int32_t* unreadLines = nullptr, std::int64_t* heldLinks = nullptr);

// One import keeps as many links as one subscription hands over: a paste of millions would
// outgrow a 32-bit program. The bound is one import's, not the list's.
constexpr std::int64_t kMaxImportLinks = 100000;
// The largest configuration document the library reads, as much as one download brings
// (proxycore/core/extract.h): a larger one comes back unread, and the import says so.
constexpr std::int64_t kMaxDocumentBytes = 32 * 1024 * 1024;

// The body of a background import into the channel with `channelId` (nothing when there is
// none). `schemeHint`, unless empty or "unknown", replaces the scheme of every link line.
// Takes the channel's mutex only to append each node.
void ImportNodesThread(std::string text, std::int32_t channelId, std::string schemeHint);

// What an import tells the user: the nodes it took and, when there are any, the lines that
// gave none; when the text held more links than one import keeps (`held`), that too; and the
// size of a configuration document too large to read (`documentTooLarge` bytes), when there
// was one.
std::string ImportCountMessage(std::int32_t taken, std::int32_t unread, std::int64_t held = 0,
                               std::int64_t documentTooLarge = 0);
// The word to the user when a configuration document is too large to read, with its size.
std::string DocumentTooLargeMessage(std::int64_t bytes);
// The word to the user when a text held more links than one import keeps: both numbers, in
// Chinese, then in English.
std::string ImportCutMessage(std::int64_t held, std::int64_t kept);
// The same word for any source of links ("订阅"/"The subscription", "文本"/"The text").
std::string LinksCutMessage(const char* chineseSource, const char* englishSource, std::int64_t held,
                            std::int64_t kept);

// Cuts the engine's link-list answer (brackets already dropped) into object texts by brace
// depth; a piece that is only a separator is dropped, an object longer than the piece limit
// (2599 characters) is dropped whole.
std::vector<std::string> CutObjectTexts(const std::string& answer);
