/*
 * Builds nodes from the engine's description of a share link. CreateNodeFromLink asks the engine,
 * lets ParseEngineNodeFields split the answer into records and items, and ApplyField stores each
 * known key. Only then are the key, id and cleaned name made, because they depend on the parsed
 * fields or on a usable answer.
 */
#include "engine/node_text.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/fnv1a.h"
#include "common/strings.h"
#include "engine/engine_binding.h"
#include "engine/node_names.h"

namespace {

// Records this short cannot hold a key and a value worth reading.
constexpr std::size_t MinimumRecordLength = 11;
constexpr std::size_t MinimumAnswerLength = 5;

// On failure `value` is untouched, so a bad port keeps the default or what an earlier record set.
bool ReadInt32(const std::string& text, std::int32_t& value)
{
    if (!IsDecimalNumber(text)) return false;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool IsTrue(const std::string& value)
{
    // The match is exact and case-sensitive: "True" or "yes" does not count.
    return value == "1" || value == "true";
}

void ApplyField(ProxyNode& node, const std::string& key, const std::string& value)
{
    // Keys are switched on by hash, computed at compile time for the labels; two labels with the
    // same hash would not compile.
    switch (Fnv1a64(key)) {
    case Fnv1a64("name"): node.name = value; break;
    case Fnv1a64("type"): node.scheme = value; break;
    case Fnv1a64("server"): node.server = value; break;
    case Fnv1a64("port"): ReadInt32(value, node.port); break;
    case Fnv1a64("uuid"): node.uuid = value; break;
    case Fnv1a64("cipher"): node.cipher = value; break;
    case Fnv1a64("alterId"): ReadInt32(value, node.alterId); break;
    case Fnv1a64("network"): node.network = value; break;
    case Fnv1a64("remarks"): node.remarks = value; break;
    // This flag and the three below are only ever raised: a later "0" does not undo an earlier
    // "1".
    case Fnv1a64("tls"): if (IsTrue(value)) node.tls = "tls"; break;
    case Fnv1a64("udp"): if (IsTrue(value)) node.udp = 1; break;
    case Fnv1a64("xudp"): if (IsTrue(value)) node.xudp = 1; break;
    case Fnv1a64("skip-cert-verify"): if (IsTrue(value)) node.skipCertVerify = 1; break;
    default: break;
    }
}

}  // namespace

void ParseEngineNodeFields(const std::string& text, ProxyNode& node)
{
    std::string body = text;
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']')
        body = body.substr(1, body.size() - 2);
    std::vector<std::string> records;
    SplitString(body, records, '\x07');
    std::vector<std::string> items;
    for (const std::string& record : records) {
        // "name", the 0x08 byte and a six-byte value make 11 bytes, just enough to be read.
        if (record.size() < MinimumRecordLength) continue;
        // The vector is reused, so items of the previous record must be gone before the next
        // split.
        items.clear();
        SplitString(record, items, '\x08');
        // Every item is tried as a key, values included, as the engine's records are read.
        for (std::size_t i = 0; i + 1 < items.size(); ++i) ApplyField(node, items[i], items[i + 1]);
    }
}

NodePtr CreateNodeFromLink(const std::string& link, Channel* channel, const std::string& source,
                           bool append)
{
    // Without an engine the answer stays empty and the length check below returns null.
    EngineBinding* engine = GetEngine();
    std::string answer = engine != nullptr ? engine->GetMapStr(link) : std::string();
    if (answer.size() < MinimumAnswerLength) return nullptr;
    NodePtr node = std::make_shared<ProxyNode>();
    ParseEngineNodeFields(answer, *node);
    node->link = link;
    node->source = source;
    node->key = node->server + ":" + std::to_string(node->port);
    node->id = NextNodeId();
    CleanNodeName(*node);
    // Appended last, so the list receives a finished node; the list and the caller then share the
    // same object.
    if (append && channel != nullptr) channel->nodes.push_back(node);
    return node;
}
