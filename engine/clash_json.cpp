/*
 * Builds the JSON object of one ProxyNode: NodeToClashJson chooses a builder from the scheme, the
 * builder fills a rapidjson document, and the document is written out as a string. The builders
 * share small helpers that copy names and values into the document's allocator, so the tree does
 * not depend on the node's strings. Node fields change meaning with the protocol: `tls` holds the
 * cipher of ss and ssr, the password of trojan and the private key of wireguard. The tables in
 * engine/clash_reader.cpp map such members back to fields, so a mapping changed here has to be
 * checked there too.
 */
#include "engine/clash_json.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/fnv1a.h"
#include "common/strings.h"
#include "engine/engine_binding.h"

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Clash configurations in the wild carry long host-key and address lists; the cut keeps one
// pathological piece from growing the document without bound.
constexpr std::size_t kMaxListPieceBytes = 8091;

// Empty text counts as blank too, because the search then finds nothing. Only the space character
// is skipped, so text made of a tab is not blank.
bool IsBlank(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// Passing the allocator makes rapidjson copy the characters; without it the value would only point
// at the caller's string. The explicit length keeps the whole string even if it holds a zero byte.
rapidjson::Value Text(const std::string& text, Allocator& allocator)
{
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Writes the member even when the value is empty, as "name":"". A builder that wants the member
// left out has to test the field before calling. AddMember does not look for an existing name, so
// adding one twice would put it in the object twice.
void AddStringMember(rapidjson::Value& object, const char* name, const std::string& value, Allocator& allocator)
{
    object.AddMember(Text(name, allocator), Text(value, allocator), allocator);
}

void AddBoolMember(rapidjson::Value& object, const char* name, bool value, Allocator& allocator)
{
    object.AddMember(Text(name, allocator), rapidjson::Value(value), allocator);
}

void AddIntMember(rapidjson::Value& object, const char* name, std::int32_t value, Allocator& allocator)
{
    object.AddMember(Text(name, allocator), rapidjson::Value(value), allocator);
}

// Only digits, and only a value that fits the signed 32-bit number the configuration expects;
// anything else leaves the member out rather than writing a number the reader would reject.
void AddNumberTextMember(rapidjson::Value& object, const char* name, const std::string& value,
                         Allocator& allocator)
{
    // The blank test comes first, so empty text leaves here whatever IsAllDigits answers for it.
    // Signs, decimal points and surrounding spaces are not digits, so "-1" and "1.5" are left out.
    if (IsBlank(value) || !IsAllDigits(value)) return;
    std::int64_t number = 0;
    for (char c : value) {
        number = number * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing however long the text
        // is, since the next step starts from at most 2147483647. "2147483647" is written,
        // "2147483648" is left out, and "0025" becomes 25.
        if (number > INT32_MAX) return;
    }
    AddIntMember(object, name, static_cast<std::int32_t>(number), allocator);
}

// Turns comma-separated text into an array of strings: "h2,http/1.1" becomes ["h2","http/1.1"].
// ListText in the reader joins such an array with commas again. Numbers stay strings here, so
// "1,2,3" gives ["1","2","3"].
rapidjson::Value ListValue(const std::string& value, Allocator& allocator)
{
    std::vector<std::string> pieces;
    SplitString(value, pieces, ',');
    rapidjson::Value list(rapidjson::kArrayType);
    for (std::string& piece : pieces) {
        // The limit applies to each piece, not to the whole list, and counts bytes: a piece of
        // 9000 bytes keeps its first 8091.
        if (piece.size() > kMaxListPieceBytes) piece.resize(kMaxListPieceBytes);
        list.PushBack(Text(piece, allocator), allocator);
    }
    return list;
}

void AddListMember(rapidjson::Value& object, const char* name, const std::string& value, Allocator& allocator)
{
    // Unlike AddStringMember, an empty list is left out altogether instead of being written as an
    // empty array.
    if (value.empty()) return;
    object.AddMember(Text(name, allocator), ListValue(value, allocator), allocator);
}

// These four members come first in the object, so each builder calls this before adding its own.
// AddWireGuard does not use it, because its server and port belong to a peer.
void AddCommonMembers(rapidjson::Value& object, const ProxyNode& node, const char* type, Allocator& allocator)
{
    AddStringMember(object, "name", node.name, allocator);
    AddStringMember(object, "type", type, allocator);
    AddStringMember(object, "server", node.server, allocator);
    AddIntMember(object, "port", node.port, allocator);
}

// The plug-in text is "name;key=value;key=value": read as a query string, the name becomes
// the value of a made-up first key.
void AddShadowsocksPlugin(rapidjson::Value& object, const ProxyNode& node, Allocator& allocator)
{
    if (IsBlank(node.shortId)) return;
    std::string query = node.shortId;
    ReplaceAll(query, ";", "&");
    std::unordered_map<std::string, std::string> values;
    // "obfs-local;obfs=http;obfs-host=a.com" is parsed as
    // "?pluginName=obfs-local&obfs=http&obfs-host=a.com". The name contains "obfs", so the object
    // gets plugin "obfs" with mode "http" and host "a.com" in plugin-opts.
    ParseQueryString("?pluginName=" + query, values);
    auto plugin = values.find("pluginName");
    if (plugin == values.end()) return;
    // An option the text does not carry is left out of plugin-opts; one that is present with an
    // empty value is still written.
    auto addIfPresent = [&](rapidjson::Value& options, const char* member, const char* key) {
        auto found = values.find(key);
        if (found != values.end()) AddStringMember(options, member, found->second, allocator);
    };
    rapidjson::Value options(rapidjson::kObjectType);
    if (plugin->second.find("obfs") != std::string::npos) {
        AddStringMember(object, "plugin", "obfs", allocator);
        addIfPresent(options, "host", "obfs-host");
        addIfPresent(options, "mode", "obfs");
    } else if (plugin->second.find("v2ray-plugin") != std::string::npos) {
        AddStringMember(object, "plugin", "v2ray-plugin", allocator);
        addIfPresent(options, "host", "host");
        addIfPresent(options, "mode", "mode");
        addIfPresent(options, "path", "path");
        if (node.shortId.find("tls") != std::string::npos)
            AddStringMember(options, "tls", "tls", allocator);
    } else {
        // A plug-in of another name is dropped whole. Nothing has been added to the object at this
        // point, so it does not end up with a plugin name that lacks its options.
        return;
    }
    object.AddMember("plugin-opts", options, allocator);
}

// The field names do not match their content here: the encryption method is in `tls` and the
// password in `cipher`. kShadowsocks in the reader uses the same placement.
void AddShadowsocks(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "ss", a);
    AddStringMember(o, "cipher", node.tls, a);
    AddStringMember(o, "password", node.cipher, a);
    AddBoolMember(o, "udp", node.udp != 0, a);
    // Both spellings of the UDP-over-TCP switch are written together, and neither appears when it
    // is off. The reader takes the first one it finds.
    if (node.udpOverTcp) {
        AddBoolMember(o, "udp-over-tcp", true, a);
        AddBoolMember(o, "uot", true, a);
    }
    AddShadowsocksPlugin(o, node, a);
}

// Cipher and password sit in the same fields as for ss, while `shortId` now holds the obfs
// parameter instead of the plug-in text. Optional members made only of spaces are left out.
void AddShadowsocksR(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "ssr", a);
    AddStringMember(o, "cipher", node.tls, a);
    AddStringMember(o, "password", node.cipher, a);
    AddBoolMember(o, "udp", node.udp != 0, a);
    if (node.udpOverTcp) AddBoolMember(o, "uot", true, a);
    if (!IsBlank(node.publicKey)) AddStringMember(o, "obfs", node.publicKey, a);
    if (!IsBlank(node.protocol)) AddStringMember(o, "protocol", node.protocol, a);
    if (!IsBlank(node.shortId)) AddStringMember(o, "obfs-param", node.shortId, a);
    if (!IsBlank(node.spiderX)) AddStringMember(o, "protocol-param", node.spiderX, a);
    if (!IsBlank(node.extra)) AddStringMember(o, "group", node.extra, a);
}

// The password is in `tls`, and udp is written as true whatever node.udp says. Transport options
// are added for "ws" and "grpc" only; another network name is still written, but without an
// options object.
void AddTrojan(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "trojan", a);
    AddStringMember(o, "password", node.tls, a);
    AddBoolMember(o, "udp", true, a);
    AddBoolMember(o, "skip-cert-verify", node.skipCertVerify != 0, a);
    if (!node.sni.empty()) AddStringMember(o, "sni", node.sni, a);
    if (!node.network.empty()) AddStringMember(o, "network", node.network, a);
    if (!node.fingerprint.empty()) AddStringMember(o, "client-fingerprint", node.fingerprint, a);
    AddListMember(o, "alpn", node.alpn, a);
    if (node.network == "ws") {
        rapidjson::Value options(rapidjson::kObjectType);
        AddStringMember(options, "path", node.path.empty() ? std::string("/") : node.path, a);
        EngineBinding* engine = GetEngine();
        rapidjson::Value headers(rapidjson::kObjectType);
        // A missing engine gives an empty User-Agent instead of a failure. Since the agent is
        // random, two calls for the same ws node can give different text, so the results should
        // not be compared to detect a changed node.
        AddStringMember(headers, "User-Agent", engine ? engine->RandUserAgent() : std::string(), a);
        // AddMember moves the value and leaves `headers` null, so the inner object must be
        // complete before it is attached. The same holds for `options` on the next line.
        options.AddMember("headers", headers, a);
        o.AddMember("ws-opts", options, a);
    } else if (node.network == "grpc") {
        rapidjson::Value options(rapidjson::kObjectType);
        AddStringMember(options, "grpc-service-name", node.serviceName, a);
        o.AddMember("grpc-opts", options, a);
    }
}

// Members other than alpn are written even when empty. The bandwidth texts are in `spiderX` for up
// and `extra` for down, the same as in hysteria2.
void AddHysteria(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "hysteria", a);
    AddListMember(o, "alpn", node.alpn, a);
    AddStringMember(o, "sni", node.sni, a);
    AddStringMember(o, "auth_str", node.shortId, a);
    AddStringMember(o, "obfs", node.publicKey, a);
    AddStringMember(o, "protocol", node.protocol, a);
    AddBoolMember(o, "skip-cert-verify", node.skipCertVerify != 0, a);
    AddStringMember(o, "down", node.extra, a);
    AddStringMember(o, "up", node.spiderX, a);
}

// The password is in `shortId` here, and `cipher` holds the obfs password, so the two are easily
// swapped when copying from another builder.
void AddHysteria2(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "hysteria2", a);
    AddStringMember(o, "obfs", node.publicKey, a);
    AddStringMember(o, "obfs-password", node.cipher, a);
    AddStringMember(o, "sni", node.sni, a);
    AddListMember(o, "alpn", node.alpn, a);
    AddBoolMember(o, "skip-cert-verify", node.skipCertVerify != 0, a);
    AddStringMember(o, "password", node.shortId, a);
    AddStringMember(o, "down", node.extra, a);
    AddStringMember(o, "up", node.spiderX, a);
    AddStringMember(o, "fingerprint", node.fingerprint, a);
}

// The congestion controller is kept in `protocol` and the UDP relay mode in `fingerprint`; each is
// left out when empty. The mix of hyphens and underscores in the member names is matched by kTuic,
// which accepts both spellings.
void AddTuic(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "tuic", a);
    AddStringMember(o, "uuid", node.uuid, a);
    AddStringMember(o, "password", node.cipher, a);
    AddBoolMember(o, "udp", true, a);
    if (!node.protocol.empty()) AddStringMember(o, "congestion-controller", node.protocol, a);
    if (!node.sni.empty()) AddStringMember(o, "sni", node.sni, a);
    AddListMember(o, "alpn", node.alpn, a);
    AddBoolMember(o, "allow_insecure", node.skipCertVerify != 0, a);
    // The node editor keeps the "disable SNI" choice of a tuic node in udpOverTcp.
    AddBoolMember(o, "disable_sni", node.udpOverTcp != 0, a);
    if (!node.fingerprint.empty()) AddStringMember(o, "udp_relay_mode", node.fingerprint, a);
}

// The private key is one string, while the host keys and their algorithms are comma-separated
// lists that become arrays.
void AddSsh(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "ssh", a);
    AddStringMember(o, "username", node.uuid, a);
    AddStringMember(o, "password", node.cipher, a);
    AddStringMember(o, "private-key", node.publicKey, a);
    AddStringMember(o, "private-key-passphrase", node.shortId, a);
    AddListMember(o, "host-key", node.spiderX, a);
    AddListMember(o, "host-key-algorithms", node.extra, a);
}

void AddSnell(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddCommonMembers(o, node, "snell", a);
    AddStringMember(o, "psk", node.publicKey, a);
    AddBoolMember(o, "udp", node.udp != 0, a);
    rapidjson::Value options(rapidjson::kObjectType);
    AddStringMember(options, "mode", node.shortId, a);
    AddStringMember(options, "host", node.spiderX, a);
    o.AddMember("obfs-opts", options, a);
}

// The server and port of the remote side go into the single entry of `peers`, which is why the
// reader also looks for them under "peers.0". `workers`, `mtu` and `persistent-keepalive` are
// typed as text in `sni`, `mtu` and `alpn`, and become JSON numbers only if they pass
// AddNumberTextMember.
void AddWireGuard(rapidjson::Value& o, const ProxyNode& node, Allocator& a)
{
    AddStringMember(o, "name", node.name, a);
    AddStringMember(o, "type", "wireguard", a);
    AddStringMember(o, "ip", node.server, a);
    AddStringMember(o, "ipv6", node.protocol, a);
    AddStringMember(o, "private-key", node.tls, a);
    AddNumberTextMember(o, "workers", node.sni, a);
    AddNumberTextMember(o, "mtu", node.mtu, a);
    AddNumberTextMember(o, "persistent-keepalive", node.alpn, a);
    AddStringMember(o, "dns", node.shortId, a);
    AddBoolMember(o, "udp", node.udp != 0, a);
    AddBoolMember(o, "remote-dns-resolve", node.skipCertVerify != 0, a);
    rapidjson::Value peer(rapidjson::kObjectType);
    AddStringMember(peer, "server", node.server, a);
    AddIntMember(peer, "port", node.port, a);
    AddStringMember(peer, "public-key", node.spiderX, a);
    AddStringMember(peer, "pre-shared-key", node.extra, a);
    AddListMember(peer, "reserved", node.host, a);
    AddListMember(peer, "allowed-ips", node.path, a);
    rapidjson::Value peers(rapidjson::kArrayType);
    peers.PushBack(peer, a);
    o.AddMember("peers", peers, a);
}

}  // namespace

// The document has to be made an object before a builder runs, because members can only be added
// to an object. The case labels are hashes computed at compile time, which lets a switch choose by
// text; the match is case-sensitive. "hy2" and "hysteria2" share a builder and both come out with
// type "hysteria2". The result is copied out because the buffer ends with the call.
std::string NodeToClashJson(const ProxyNode& node)
{
    rapidjson::Document document;
    document.SetObject();
    Allocator& a = document.GetAllocator();
    switch (Fnv1a64(node.scheme)) {
    case Fnv1a64("ss"): AddShadowsocks(document, node, a); break;
    case Fnv1a64("ssr"): AddShadowsocksR(document, node, a); break;
    case Fnv1a64("trojan"): AddTrojan(document, node, a); break;
    case Fnv1a64("hysteria"): AddHysteria(document, node, a); break;
    case Fnv1a64("hysteria2"):
    case Fnv1a64("hy2"): AddHysteria2(document, node, a); break;
    case Fnv1a64("tuic"): AddTuic(document, node, a); break;
    case Fnv1a64("ssh"): AddSsh(document, node, a); break;
    case Fnv1a64("snell"): AddSnell(document, node, a); break;
    case Fnv1a64("wireguard"): AddWireGuard(document, node, a); break;
    default: break;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
