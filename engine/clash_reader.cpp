/*
 * Fills a ProxyNode from a clash-style JSON object. FillNodeFromLink has the engine turn the
 * node's link into JSON and hands it to FillNodeFromClashObject, which parses it, chooses a table
 * by the object's "type", clears the old protocol fields and applies the table row by row. A row
 * names the JSON paths to try, how to convert the value found, and the node field that receives
 * it. Input that is rejected leaves the node untouched, because the checks come before the first
 * write.
 */
#include "engine/clash_reader.h"

#include <cstring>

#include <rapidjson/document.h>

#include "common/fnv1a.h"
#include "engine/engine_binding.h"

namespace {

// The engine bounds one link at 64 KiB; its object form is of the same order. Anything far
// larger is not the answer for one node.
constexpr std::size_t kMaxObjectText = 256 * 1024;

using Json = rapidjson::Value;

// A row carries pointers for a text, a number and a flag field, in that order, and each macro sets
// the one that suits its kind. ApplyMember follows the pointer chosen by the kind alone, so a kind
// paired with the wrong pointer would dereference null.
#define M_TEXT(paths, member) ClashMember{paths, ClashValue::Text, &ProxyNode::member}
#define M_LIST(paths, member) ClashMember{paths, ClashValue::List, &ProxyNode::member}
#define M_NUMBER(paths, member) ClashMember{paths, ClashValue::Number, nullptr, &ProxyNode::member}
#define M_FLAG(paths, member) ClashMember{paths, ClashValue::Flag, nullptr, nullptr, &ProxyNode::member}

// vmess, vless and vmessAEAD share the transport: the core keeps each transport's settings in
// an "<network>-opts" object, and `extra` is the one member for the gRPC mode, KCP seed and
// QUIC key alike.
#define STREAM_MEMBERS                                                                             \
    M_TEXT("network", network), M_TEXT("kcp-opts.header-type|quic-opts.header-type", headerType),      \
        M_LIST("ws-opts.headers.Host|h2-opts.host|http-opts.headers.Host|kcp-opts.host|quic-opts.host", \
             host),                                                                                \
        M_LIST("ws-opts.path|h2-opts.path|http-opts.path|kcp-opts.path|quic-opts.path", path),       \
        M_TEXT("grpc-opts.grpc-service-name", serviceName),                                          \
        M_TEXT("grpc-opts.grpc-mode|kcp-opts.mode|quic-opts.mode", extra), M_TEXT("servername|sni", sni), \
        M_LIST("alpn", alpn), M_TEXT("client-fingerprint|fingerprint", fingerprint),                    \
        M_FLAG("skip-cert-verify", skipCertVerify)

// Used by the vless and vmessAEAD tables but not by plain vmess. Other protocols keep different
// settings in these three fields, such as the ssh private key in `publicKey`.
#define REALITY_MEMBERS                                                                            \
    M_TEXT("reality-opts.public-key", publicKey), M_TEXT("reality-opts.short-id", shortId),           \
        M_TEXT("reality-opts.spider-x", spiderX)

// Here `cipher` really is the cipher and `tls` is the word "tls" or empty. In the two tables that
// follow, the security choice moves to `cipher`, so code handling vmess and vmessAEAD cannot share
// these fields.
const ClashMember kVmess[] = {
    M_TEXT("uuid", uuid), M_NUMBER("alterId", alterId), M_TEXT("cipher", cipher),
    ClashMember{"tls", ClashValue::TlsWord, &ProxyNode::tls}, STREAM_MEMBERS,
};
// The VLESS field set: `cipher` holds the security choice and `tls` the encryption.
const ClashMember kVless[] = {
    M_TEXT("uuid", uuid), M_TEXT("flow", mtu), ClashMember{"tls", ClashValue::Security, &ProxyNode::cipher},
    M_TEXT("encryption", tls), REALITY_MEMBERS, STREAM_MEMBERS,
};
// vmess with the VLESS field set: the vmess cipher is its "encryption".
const ClashMember kVmessAead[] = {
    M_TEXT("uuid", uuid), M_NUMBER("alterId", alterId), M_TEXT("flow", mtu),
    ClashMember{"tls", ClashValue::Security, &ProxyNode::cipher}, M_TEXT("cipher", tls), REALITY_MEMBERS,
    STREAM_MEMBERS,
};
// The password goes to `tls`, as the writer expects. The "tls" member of the object is a separate
// switch and lands in `udpOverTcp`, while the gRPC mode goes to `publicKey`.
const ClashMember kTrojan[] = {
    M_TEXT("password", tls), M_TEXT("sni|servername", sni), M_TEXT("client-fingerprint|fingerprint", fingerprint),
    M_TEXT("ws-opts.path", path), M_TEXT("grpc-opts.grpc-service-name", serviceName), M_TEXT("network", network),
    M_FLAG("skip-cert-verify", skipCertVerify), M_TEXT("grpc-opts.grpc-mode", publicKey), M_LIST("alpn", alpn),
    M_FLAG("tls", udpOverTcp),
};
// The plug-in row gathers "plugin" and "plugin-opts" into one text in `shortId`, the form that
// AddShadowsocksPlugin takes apart.
const ClashMember kShadowsocks[] = {
    M_TEXT("cipher", tls), M_TEXT("password", cipher), ClashMember{"plugin", ClashValue::SsPlugin, &ProxyNode::shortId},
    M_FLAG("udp", udp), M_FLAG("udp-over-tcp|uot", udpOverTcp),
};
// Mirrors AddShadowsocksR field by field. Either name of the UDP-over-TCP switch is accepted,
// though the writer uses only "uot" for ssr.
const ClashMember kShadowsocksR[] = {
    M_TEXT("cipher", tls), M_TEXT("password", cipher), M_TEXT("obfs", publicKey), M_TEXT("obfs-param", shortId),
    M_TEXT("protocol", protocol), M_TEXT("protocol-param", spiderX), M_TEXT("group", extra), M_FLAG("udp", udp),
    M_FLAG("udp-over-tcp|uot", udpOverTcp),
};
const ClashMember kSnell[] = {
    M_TEXT("psk", publicKey), M_TEXT("obfs-opts.mode", shortId), M_TEXT("obfs-opts.host", spiderX), M_FLAG("udp", udp),
};
// The alternatives cover several spellings of one setting; "auth_str" is the one the writer
// produces.
const ClashMember kHysteria[] = {
    M_TEXT("sni|peer", sni), M_TEXT("obfs", publicKey), M_TEXT("auth-str|auth_str", shortId), M_TEXT("up", spiderX),
    M_TEXT("down", extra), M_TEXT("protocol", protocol), M_FLAG("skip-cert-verify", skipCertVerify), M_LIST("alpn", alpn),
};
const ClashMember kHysteria2[] = {
    M_TEXT("sni", sni), M_TEXT("obfs", publicKey), M_TEXT("obfs-password|obfs_password", cipher), M_TEXT("up", spiderX),
    M_TEXT("down", extra), M_TEXT("fingerprint", fingerprint), M_TEXT("password", shortId), M_LIST("alpn", alpn),
    M_FLAG("skip-cert-verify", skipCertVerify),
};
// Hyphen and underscore spellings are both accepted. The certificate switch is read from
// "skip-cert-verify" first, then from the "allow_insecure" that the writer produces.
const ClashMember kTuic[] = {
    M_TEXT("uuid|token", uuid), M_TEXT("password", cipher),
    M_TEXT("congestion-controller|congestion_controller", protocol), M_TEXT("sni", sni),
    M_FLAG("disable-sni|disable_sni", udpOverTcp), M_FLAG("skip-cert-verify|allow_insecure", skipCertVerify),
    M_TEXT("udp-relay-mode|udp_relay_mode", fingerprint), M_LIST("alpn", alpn),
};
// Peer settings are looked for in the first peer and then at the top level, so both the nested and
// the flat form are read. Further peers are ignored. The numeric settings go into text fields: an
// mtu of 1420 is stored as "1420".
const ClashMember kWireGuard[] = {
    M_TEXT("ipv6", protocol), M_TEXT("private-key", tls), M_TEXT("workers", sni), M_TEXT("mtu", mtu),
    M_TEXT("persistent-keepalive", alpn), M_LIST("dns", shortId), M_FLAG("udp", udp),
    M_FLAG("remote-dns-resolve", skipCertVerify), M_TEXT("peers.0.public-key|public-key", spiderX),
    M_TEXT("peers.0.pre-shared-key|pre-shared-key", extra), M_LIST("peers.0.reserved|reserved", host),
    M_LIST("peers.0.allowed-ips|allowed-ips", path),
};
// Host keys and algorithms come back as comma-separated text, the form AddSsh splits into arrays.
const ClashMember kSsh[] = {
    M_TEXT("username", uuid), M_TEXT("password", cipher), M_TEXT("private-key", publicKey),
    M_TEXT("private-key-passphrase", shortId), M_LIST("host-key", spiderX), M_LIST("host-key-algorithms", extra),
};
// Shared by the socks and http schemes, which take only a user name and a password besides the
// server, port and name set for every node.
const ClashMember kPlain[] = {
    M_TEXT("username", uuid), M_TEXT("password", cipher),
};

#undef M_TEXT
#undef M_LIST
#undef M_NUMBER
#undef M_FLAG
#undef STREAM_MEMBERS
#undef REALITY_MEMBERS

// The length is passed because a path segment ends at a '.' or '|' and not at a zero byte. The key
// refers to the caller's characters without copying them, which is enough for the lookup. A value
// that is not an object gives null, so a path running through a plain string just finds nothing.
const Json* Member(const Json& object, const char* name, std::size_t length)
{
    if (!object.IsObject()) return nullptr;
    auto found = object.FindMember(Json(name, static_cast<rapidjson::SizeType>(length)));
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// One '.'-separated path; a digit segment indexes an array.
const Json* FindPath(const Json& root, const char* path, std::size_t length)
{
    const Json* at = &root;
    std::size_t start = 0;
    // "peers.0.server" is 14 characters long: the segments start at 0, 6 and 8, and after the last
    // one start becomes 15, which ends the loop. A segment that is not found makes `at` null and
    // ends it early.
    while (at != nullptr && start <= length) {
        std::size_t end = start;
        while (end < length && path[end] != '.') ++end;
        const char* segment = path + start;
        const std::size_t size = end - start;
        // The segment counts as an index only when the current value is an array; on an object,
        // "0" is looked up as a member name.
        if (size > 0 && segment[0] >= '0' && segment[0] <= '9' && at->IsArray()) {
            std::size_t index = 0;
            for (std::size_t i = 0; i < size; ++i) index = index * 10 + static_cast<std::size_t>(segment[i] - '0');
            // An index past the end gives null, so an empty "peers" array acts like a missing one
            // and the next alternative is tried.
            at = index < at->Size() ? &(*at)[static_cast<rapidjson::SizeType>(index)] : nullptr;
        } else {
            at = Member(*at, segment, size);
        }
        start = end + 1;
    }
    return at;
}

// Tries the '|'-separated paths from left to right and returns the first that exists, even if its
// value is empty or null. With "uuid|token", an object holding an empty uuid and a filled token
// therefore gives the empty uuid.
const Json* FindFirst(const Json& root, const char* paths)
{
    const char* start = paths;
    while (*start != '\0') {
        const char* end = std::strchr(start, '|');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
        if (const Json* value = FindPath(root, start, length)) return value;
        if (end == nullptr) break;
        start = end + 1;
    }
    return nullptr;
}

// Whole numbers become decimal text, so a password written as 12345 without quotes is still read.
// A missing value, null, boolean, fraction, array or object gives empty text.
std::string ScalarText(const Json* value)
{
    if (value == nullptr) return std::string();
    if (value->IsString()) return std::string(value->GetString(), value->GetStringLength());
    if (value->IsInt64()) return std::to_string(value->GetInt64());
    // Reached only by whole numbers above the signed 64-bit range, as the smaller ones were
    // handled just before.
    if (value->IsUint64()) return std::to_string(value->GetUint64());
    return std::string();
}

// Joins an array with commas, so [1,2,3] becomes "1,2,3"; a single value is taken as it is, since
// settings such as a path may come in either form.
std::string ListText(const Json* value)
{
    if (value == nullptr || !value->IsArray()) return ScalarText(value);
    std::string text;
    for (const Json& item : value->GetArray()) {
        const std::string piece = ScalarText(&item);
        // Skipping empty items, and adding the comma only after earlier text, keeps stray commas
        // out: ["","h2"] gives "h2".
        if (piece.empty()) continue;
        if (!text.empty()) text += ',';
        text += piece;
    }
    return text;
}

// Accepts a boolean, the strings "true" and "1" in exactly that form, and a nonzero whole number.
// A missing member counts as off.
bool FlagValue(const Json* value)
{
    if (value == nullptr) return false;
    if (value->IsBool()) return value->GetBool();
    if (value->IsString()) return std::strcmp(value->GetString(), "true") == 0 || std::strcmp(value->GetString(), "1") == 0;
    if (value->IsInt64()) return value->GetInt64() != 0;
    return false;
}

// A number that fits the signed 32-bit member, else 0.
std::int32_t NumberValue(const Json* value)
{
    if (value == nullptr) return 0;
    // A JSON number is taken with its sign, while the text form below accepts digits only: -1 is
    // kept, but "-1" gives 0.
    if (value->IsInt()) return value->GetInt();
    if (!value->IsString()) return 0;
    std::int64_t number = 0;
    const char* text = value->GetString();
    if (*text == '\0') return 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return 0;
        number = number * 10 + (*text - '0');
        // Tested after each digit so that the 64-bit sum cannot overflow on long text:
        // "2147483648" gives 0.
        if (number > INT32_MAX) return 0;
    }
    return static_cast<std::int32_t>(number);
}

// The writer's plug-in text "name;key=value": obfs as "obfs-local;obfs=<mode>;obfs-host=<host>",
// v2ray-plugin with its tls word, mode, host and path.
std::string PluginText(const Json& object)
{
    // The length passed to Member must equal that of the literal, 6 for "plugin" and 11 for
    // "plugin-opts"; a wrong count would look up a different name.
    const std::string plugin = ScalarText(Member(object, "plugin", 6));
    if (plugin.empty()) return std::string();
    const Json* options = Member(object, "plugin-opts", 11);
    auto option = [options](const char* name) {
        return options != nullptr ? ScalarText(Member(*options, name, std::strlen(name))) : std::string();
    };
    std::string text;
    // Empty options are left out with their key. For plugin "obfs" with mode "http" and host
    // "a.com", the result is "obfs-local;obfs=http;obfs-host=a.com"; without a host it ends after
    // "http".
    auto add = [&text](const char* key, const std::string& value) {
        if (!value.empty()) text += std::string(";") + key + "=" + value;
    };
    if (plugin == "obfs" || plugin == "obfs-local" || plugin == "simple-obfs") {
        text = "obfs-local";
        add("obfs", option("mode"));
        add("obfs-host", option("host"));
        return text;
    }
    if (plugin == "v2ray-plugin") {
        text = "v2ray-plugin";
        if (options != nullptr && FlagValue(Member(*options, "tls", 3))) text += ";tls";
        add("mode", option("mode"));
        add("host", option("host"));
        add("path", option("path"));
        return text;
    }
    // A plug-in of another name keeps its name but loses its options.
    return plugin;
}

// Writes the field whether or not the member was found, so a missing one gives empty text or 0. If
// two rows of a table named the same field, the later row would win.
void ApplyMember(const Json& object, const ClashMember& member, ProxyNode& node)
{
    const Json* value = FindFirst(object, member.paths);
    switch (member.kind) {
    case ClashValue::Text: node.*member.text = ScalarText(value); break;
    case ClashValue::List: node.*member.text = ListText(value); break;
    case ClashValue::Number: node.*member.number = NumberValue(value); break;
    case ClashValue::Flag: node.*member.flag = FlagValue(value) ? 1 : 0; break;
    case ClashValue::TlsWord: node.*member.text = FlagValue(value) ? "tls" : ""; break;
    case ClashValue::Security: {
        // The presence of a reality-opts object decides before the tls flag is looked at, so an
        // object that has both becomes "reality". Without it, the flag gives "tls" or empty text.
        const Json* reality = Member(object, "reality-opts", 12);
        node.*member.text = reality != nullptr && reality->IsObject() ? "reality" : (FlagValue(value) ? "tls" : "");
        break;
    }
    // Works from the whole object, because the text needs both the plug-in name and its options;
    // the value found by the path is not used here.
    case ClashValue::SsPlugin: node.*member.text = PluginText(object); break;
    }
}

// Fields change meaning between protocols, so text left from an earlier one could pass for a
// setting of the new one: an old trojan `path` would become the allowed addresses of wireguard. A
// new protocol text field in ProxyNode has to be added to this list. The name, server, link and
// scheme are not cleared here.
void ClearProtocolTexts(ProxyNode& node)
{
    for (std::string ProxyNode::*text :
         {&ProxyNode::uuid, &ProxyNode::cipher, &ProxyNode::network, &ProxyNode::headerType, &ProxyNode::host,
          &ProxyNode::path, &ProxyNode::tls, &ProxyNode::sni, &ProxyNode::alpn, &ProxyNode::fingerprint,
          &ProxyNode::mtu, &ProxyNode::protocol, &ProxyNode::serviceName, &ProxyNode::publicKey,
          &ProxyNode::shortId, &ProxyNode::spiderX, &ProxyNode::extra, &ProxyNode::extra2})
        (node.*text).clear();
}

}  // namespace

// The answer points at a constant table that lives as long as the program, so the caller does not
// free it. `count` is set on each path, to 0 together with a null result for an unknown scheme.
// "hy2" has no entry; FillNodeFromClashObject renames it before asking.
const ClashMember* ClashFamilyMembers(const std::string& scheme, std::size_t& count)
{
    auto answer = [&count](const ClashMember* members, std::size_t size) {
        count = size;
        return members;
    };
// A macro, because the size must be taken from the array itself; once passed to a function as a
// pointer, its number of rows is lost.
#define FAMILY(table) answer(table, sizeof(table) / sizeof(table[0]))
    switch (Fnv1a64(scheme)) {
    case Fnv1a64("vmess"): return FAMILY(kVmess);
    case Fnv1a64("vless"): return FAMILY(kVless);
    case Fnv1a64("vmessAEAD"): return FAMILY(kVmessAead);
    case Fnv1a64("trojan"): return FAMILY(kTrojan);
    case Fnv1a64("ss"): return FAMILY(kShadowsocks);
    case Fnv1a64("ssr"): return FAMILY(kShadowsocksR);
    case Fnv1a64("snell"): return FAMILY(kSnell);
    case Fnv1a64("hysteria"): return FAMILY(kHysteria);
    case Fnv1a64("hysteria2"): return FAMILY(kHysteria2);
    case Fnv1a64("tuic"): return FAMILY(kTuic);
    case Fnv1a64("wireguard"): return FAMILY(kWireGuard);
    case Fnv1a64("ssh"): return FAMILY(kSsh);
    case Fnv1a64("socks"):
    case Fnv1a64("socks4"):
    case Fnv1a64("socks4a"):
    case Fnv1a64("socks5"):
    case Fnv1a64("socks5h"):
    case Fnv1a64("http"):
    case Fnv1a64("https"): return FAMILY(kPlain);
    default: break;
    }
#undef FAMILY
    count = 0;
    return nullptr;
}

// Returns false for empty, oversized or malformed text, for JSON with no usable object, and for an
// unknown or missing type. On success it replaces the scheme, server, port and protocol settings,
// but keeps a name the node already has.
bool FillNodeFromClashObject(const std::string& json, ProxyNode& node)
{
    if (json.empty() || json.size() > kMaxObjectText) return false;
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError()) return false;
    const Json* object = &document;
    // A list is accepted and its first element used; an empty list has no such element and is
    // refused below. `object` points into the document, which therefore has to stay alive until
    // the fields are filled.
    if (document.IsArray()) object = document.Empty() ? nullptr : &document[0];
    if (object == nullptr || !object->IsObject()) return false;

    std::string scheme = ScalarText(Member(*object, "type", 4));
    if (scheme == "hy2") scheme = "hysteria2";
    // The object says "vmess" for both variants, so the variant can only come from the node.
    // Without this line a vmessAEAD node would be filled from the vmess table, with its cipher and
    // security in the wrong fields.
    if (node.scheme == "vmessAEAD" && scheme == "vmess") scheme = node.scheme;
    std::size_t count = 0;
    const ClashMember* members = ClashFamilyMembers(scheme, count);
    // The last check before the node is changed; a new reason to refuse the input belongs above
    // this point.
    if (members == nullptr) return false;

    node.scheme = scheme;
    // A WireGuard object as the writer makes it names its server in the peer only.
    node.server = ScalarText(FindFirst(*object, "server|peers.0.server"));
    // A port that is missing or is not a number becomes 0; its range is not checked here.
    node.port = NumberValue(FindFirst(*object, "port|peers.0.port"));
    if (node.name.empty()) node.name = ScalarText(Member(*object, "name", 4));
    // Clearing has to come before the rows are applied, or it would wipe what they just stored.
    // The numbers and flags reset next serve the tables that have no row for them, such as
    // `alterId` outside vmess and vmessAEAD.
    ClearProtocolTexts(node);
    node.alterId = 0;
    node.udpOverTcp = 0;
    node.skipCertVerify = 0;
    for (std::size_t i = 0; i < count; ++i) ApplyMember(*object, members[i], node);
    return true;
}

// Returns false without touching the node when there is no engine or the link is empty. The link
// itself is only read, and an answer from the engine that is not a usable object is refused by
// FillNodeFromClashObject.
bool FillNodeFromLink(ProxyNode& node)
{
    EngineBinding* engine = GetEngine();
    if (engine == nullptr || node.link.empty()) return false;
    return FillNodeFromClashObject(engine->ProxyToJson(node.link), node);
}
