/*
 * Turns a node into one line of separated fields and back. SerializeNodeLine appends the fields in
 * a fixed order and ParseNodeLine takes them by the same positions, so the two sequences must
 * change together. Reading first splits the line into views, then fills a new node whose defaults
 * survive where a number is rejected. The type, key and id are not in the line: they are made at
 * the end from the scheme, from the server and port, and by NextNodeId.
 */
#include "engine/node_line.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/strings.h"
#include "engine/node_arena.h"
#include "engine/node_names.h"
#include "engine/node_types.h"

namespace {

constexpr char FieldSeparator = '\x07';
// A line with 30 separators is still accepted: only the last field, the remarks, may be missing.
constexpr std::size_t MinimumFields = 31;
constexpr std::size_t FieldCount = 32;

void AppendText(std::string& out, const std::string& text)
{
    // Cleaning starts at the old end of `out`, so the separators written before this field stay
    // intact.
    std::size_t start = out.size();
    out += text;
    for (std::size_t i = start; i < out.size(); ++i)
        if (out[i] == '\x07' || out[i] == '\x08') out[i] = ' ';
}

// The text "%f" prints, without the C library's formatter, which is several times slower
// than the rest of a node line; to_chars rounds the same way.
void AppendFloat(std::string& out, float value)
{
    // Enough for the longest float: FLT_MAX in fixed form takes 39 digits, a point and 6 decimals,
    // 47 characters with a sign.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::fixed, 6);
    if (result.ec == std::errc()) {
        out.append(buffer, result.ptr);
        return;
    }
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    out += buffer;
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value)
{
    // A 64-bit value needs at most 20 characters, sign included, so the conversion result is used
    // unchecked.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendFlag(std::string& out, std::uint8_t value)
{
    out += value != 0 ? '1' : '0';
}

// Fields read as numbers: present, decimal, and within the field's range.
bool ReadInt32(const std::string& field, std::int32_t& value)
{
    if (!IsDecimalNumber(field)) return false;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    long long parsed = std::strtoll(field.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool ReadUint32(const std::string& field, std::uint32_t& value)
{
    if (!IsDecimalNumber(field)) return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(field.c_str(), nullptr, 10);
    // 4294967295 is accepted and 4294967296 refused, before the cast could wrap it to 0.
    if (errno == ERANGE || parsed > std::numeric_limits<std::uint32_t>::max()) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool ReadFloat(const std::string& field, float& value)
{
    if (!IsDecimalNumber(field)) return false;
    double parsed = std::strtod(field.c_str(), nullptr);
    // Tested as a double: too many digits come back as infinity, and converting a value too large
    // for a float is undefined.
    if (!std::isfinite(parsed) || parsed > FLT_MAX) return false;
    value = static_cast<float>(parsed);
    return true;
}

// A nonzero number such as "2" is stored as 1; text that is not a number leaves the flag as it
// was.
void ReadFlag(const std::string& field, std::uint8_t& value)
{
    if (!IsDecimalNumber(field)) return;
    value = std::strtod(field.c_str(), nullptr) != 0.0 ? 1 : 0;
}

void DecodeTrimmed(std::string_view field, std::string& text)
{
    Base64DecodeInto(field, text);
    TrimRight(text);
}

// Fields 22 to 24: a field that begins with a line feed counts as unset.
bool HasText(std::string_view field)
{
    return !field.empty() && field[0] != '\n';
}

}  // namespace

void SerializeNodeLine(ProxyNode& node, std::string& out)
{
    // This writes to the node itself, so the caller needs exclusive access to it even when it only
    // saves.
    for (char& c : node.network)
        if (c == '\n') c = '\0';
    // One allocation for the whole line: lines are written by the hundred thousand.
    const std::size_t base64Bytes = node.link.size() + node.displayName.size() + node.remarks.size();
    // Base64 turns 3 bytes into 4, so 300 bytes of link, display name and remarks count as 400.
    // The 256 is room for separators, numbers, flags, padding and the short texts not counted
    // here.
    out.reserve(out.size() + 256 + base64Bytes / 3 * 4 + node.scheme.size() + node.server.size() +
                node.location.country.size() + node.location.region.size() + node.location.city.size() +
                node.uuid.size() + node.cipher.size() + node.source.size() + node.network.size() +
                node.name.size() + node.speedServer.location.country.size() +
                node.speedServer.location.region.size() + node.speedServer.location.city.size());
    const char sep = FieldSeparator;
    // The place of each write is the field's index in ParseNodeLine: the scheme is f[0], the
    // remarks are f[31].
    AppendText(out, node.scheme); out += sep;
    AppendText(out, node.server); out += sep;
    AppendInteger(out, node.port); out += sep;
    AppendText(out, node.location.code); out += sep;
    AppendText(out, node.location.country); out += sep;
    AppendText(out, node.location.region); out += sep;
    AppendText(out, node.location.city); out += sep;
    AppendText(out, node.uuid); out += sep;
    AppendText(out, node.cipher); out += sep;
    AppendFloat(out, node.latency); out += sep;
    AppendFloat(out, node.jitter); out += sep;
    AppendFlag(out, node.active); out += sep;
    AppendText(out, node.source); out += sep;
    AppendText(out, node.location.ip); out += sep;
    AppendFloat(out, node.speedServer.downloadSpeed); out += sep;
    AppendFloat(out, node.speedServer.uploadSpeed); out += sep;
    AppendFlag(out, node.globalProxy); out += sep;
    AppendInteger(out, node.speedServer.location.resultTick); out += sep;
    AppendInteger(out, node.location.testTick); out += sep;
    AppendFlag(out, node.xrayWebtest); out += sep;
    // Base64 output cannot contain the separator, so these texts need no blanking by AppendText.
    Base64EncodeAppend(node.link.data(), node.link.size(), out); out += sep;
    Base64EncodeAppend(node.displayName.data(), node.displayName.size(), out); out += sep;
    AppendText(out, node.network); out += sep;
    AppendText(out, node.tls); out += sep;
    AppendText(out, node.name); out += sep;
    AppendText(out, node.speedServer.location.country); out += sep;
    AppendText(out, node.speedServer.location.region); out += sep;
    AppendText(out, node.speedServer.location.city); out += sep;
    AppendFlag(out, node.globalweb); out += sep;
    AppendFlag(out, node.deleteProtected); out += sep;
    AppendInteger(out, node.fragmentOnly); out += sep;
    // No separator follows the last field: 31 separators make 32 fields.
    Base64EncodeAppend(node.remarks.data(), node.remarks.size(), out);
}

NodePtr ParseNodeLine(const std::string& line)
{
    return ParseNodeLine(line, nullptr);
}

NodePtr ParseNodeLine(const std::string& line, NodeArena* arena)
{
    // The fields as views into the line: a settings file reads a hundred thousand lines, and
    // a text of its own per field cost more than the rest of the reading.
    std::string_view f[FieldCount];
    std::size_t fieldCount = 0;
    if (!line.empty()) {
        const std::string_view text(line);
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find(FieldSeparator, start);
            // Fields past the 32nd are counted but not kept, so a longer line is still read.
            if (fieldCount < FieldCount)
                f[fieldCount] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            ++fieldCount;
            if (end == std::string_view::npos)
                break;
            // After a separator at the very end, start equals the line's size: find fails and
            // substr gives one last empty field.
            start = end + 1;
        }
    }
    // Checked before a node is made, so a refused line takes neither arena memory nor an id.
    if (fieldCount < MinimumFields) return nullptr;

    NodePtr node = arena != nullptr ? arena->MakeNode() : std::make_shared<ProxyNode>();
    ProxyNode& n = *node;
    n.scheme.assign(f[0]);
    n.server.assign(f[1]);
    // The number readers call C functions that need a terminating NUL, which a view does not have,
    // hence the temporary string.
    ReadInt32(std::string(f[2]), n.port);
    n.location.code.assign(f[3]);
    n.location.country.assign(f[4]);
    n.location.region.assign(f[5]);
    n.location.city.assign(f[6]);
    n.uuid.assign(f[7]);
    n.cipher.assign(f[8]);
    ReadFloat(std::string(f[9]), n.latency);
    ReadFloat(std::string(f[10]), n.jitter);
    ReadFlag(std::string(f[11]), n.active);
    n.source.assign(f[12]);
    n.location.ip.assign(f[13]);
    ReadFloat(std::string(f[14]), n.speedServer.downloadSpeed);
    ReadFloat(std::string(f[15]), n.speedServer.uploadSpeed);
    ReadFlag(std::string(f[16]), n.globalProxy);
    ReadUint32(std::string(f[17]), n.speedServer.location.resultTick);
    ReadUint32(std::string(f[18]), n.location.testTick);
    // Unlike ReadFlag, this sets the flag for the exact text "1" alone; an empty or odd field
    // writes 0 instead of keeping the default.
    n.xrayWebtest = f[19] == "1" ? 1 : 0;
    DecodeTrimmed(f[20], n.link);
    DecodeTrimmed(f[21], n.displayName);

    // Built before the name is read, so remarks come from the user id alone; stored remarks
    // replace them below.
    if (n.displayName.empty()) BuildNodeDisplayName(n);

    if (HasText(f[22])) n.network.assign(f[22]);
    if (HasText(f[23])) n.tls.assign(f[23]);
    if (HasText(f[24])) n.name.assign(f[24]);
    if (!f[25].empty()) n.speedServer.location.country.assign(f[25]);
    if (!f[26].empty()) n.speedServer.location.region.assign(f[26]);
    if (!f[27].empty()) n.speedServer.location.city.assign(f[27]);
    if (!f[28].empty()) n.globalweb = f[28] == "1" ? 1 : 0;
    ReadFlag(std::string(f[29]), n.deleteProtected);
    ReadInt32(std::string(f[30]), n.fragmentOnly);
    // With 31 fields there is no f[31] to decode, and the remarks stay as they are at this point.
    if (fieldCount >= FieldCount) Base64DecodeInto(f[31], n.remarks);

    n.type = NodeTypeFromScheme(n.scheme);
    char port[16];
    const auto written = std::to_chars(port, port + sizeof port, n.port);
    // The key is "server:port", the same form CreateNodeFromLink makes. An 11-byte server with
    // port 443 needs 11 + 1 + 3 = 15 bytes.
    n.key.reserve(n.server.size() + 1 + (written.ptr - port));
    n.key = n.server;
    n.key += ':';
    n.key.append(port, written.ptr);
    n.id = NextNodeId();
    return node;
}
