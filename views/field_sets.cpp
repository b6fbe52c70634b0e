/*
 * Describes the proxy editor's form for each proxy type as constant tables and draws whichever one
 * is chosen. FieldSetForType picks the table for a type, and DrawFieldSet walks its rows in order,
 * drops those whose condition fails for the node, places the rest and passes the node's member to
 * the matching widget. Rows name their value by a pointer to member, so edits land directly in the
 * ProxyNode given, and one member may mean different things in different tables. Row order is part
 * of the layout: a right-hand row joins the left-hand row drawn just before it, and the rows of
 * one region must stand together.
 */
#include "views/field_sets.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "common/fnv1a.h"
#include "common/language_table.h"

namespace {

// Each list opens with a single space as its blank entry. The spellings are more than captions:
// RowConditionHolds compares the node's network with these same words, so renaming one here
// without changing it there hides the rows that depend on it.
const char* const kNetworkItems[] = {" ", "tcp", "ws", "kcp", "http", "h2", "quic", "grpc", "httpupgrade"};
// "reality" is the value that brings in the public key, short id and spider rows of the vless
// table.
const char* const kSecurityItems[] = {" ", "none", "tls", "reality"};
const char* const kHeaderTypeItems[] = {" ", "none", "http", "srtp", "utp", "wechat-video", "dtls", "wireguard"};
const char* const kEncryptionItems[] = {" ", "none", "auto", "aes-128-gcm", "chacha20-poly1305"};
// Both "none" and the blank entry hide the key row; the two ciphers show it.
const char* const kQuicSecurityItems[] = {" ", "none", "aes-128-gcm", "chacha20-poly1305"};
const char* const kGrpcModeItems[] = {" ", "gun", "multi", "guna"};

// The count comes from the array itself, nine for kNetworkItems, so a new entry needs no second
// edit. This works on arrays only; on a pointer, sizeof would give the wrong number.
#define CHOICES(items) ChoiceList{items, sizeof(items) / sizeof(items[0])}
// Named objects and not temporaries, because the rows of the tables below keep their addresses.
const ChoiceList kNetwork = CHOICES(kNetworkItems);
const ChoiceList kSecurity = CHOICES(kSecurityItems);
const ChoiceList kHeaderType = CHOICES(kHeaderTypeItems);
const ChoiceList kEncryption = CHOICES(kEncryptionItems);
const ChoiceList kQuicSecurity = CHOICES(kQuicSecurityItems);
const ChoiceList kGrpcMode = CHOICES(kGrpcModeItems);
#undef CHOICES

using Line = RowLine;
using If = RowCondition;
// Row capacities are 16 bits wide; an editor capacity above 65535 would be cut by this cast.
constexpr std::uint16_t kText = static_cast<std::uint16_t>(EditorTextCapacity);
constexpr std::uint16_t kPassword = static_cast<std::uint16_t>(EditorPasswordCapacity);

// The builders fill EditorRow by position, so a field inserted into that struct has to be added at
// the same place in every builder here. Each one sets only the member pointer that its widget uses
// and leaves the other two null.
EditorRow Text(const char* label, const char* id, std::string ProxyNode::*member, Line line, If condition = If::Always,
               RowRegion region = RowRegion::Main)
{
    return EditorRow{label, RowWidget::Text, id, member, nullptr, nullptr, line, condition, kText, false,
                     nullptr, false, nullptr, region};
}
// The password rows of ss, ssr and trojan: 99 characters, no blanks.
EditorRow Password(const char* label, const char* id, std::string ProxyNode::*member)
{
    return EditorRow{label, RowWidget::Text, id, member, nullptr, nullptr, Line::Own, If::Always, kPassword, true,
                     nullptr, false, nullptr, RowRegion::Main};
}
// The row carries no range: DrawFieldSet chooses it by comparing the member with ProxyNode::port.
// Number rows have no condition either and are drawn for every node.
EditorRow Number(const char* label, const char* id, std::int32_t ProxyNode::*member, Line line,
                 RowRegion region = RowRegion::Main)
{
    return EditorRow{label, RowWidget::Number, id, nullptr, member, nullptr, line, If::Always, 0, false,
                     nullptr, false, nullptr, region};
}
// Keeps the address of the list, so the list must live as long as the row.
EditorRow Choice(const char* label, const char* id, std::string ProxyNode::*member, const ChoiceList& list,
                 bool large, Line line, If condition = If::Always)
{
    return EditorRow{label, RowWidget::Choice, id, member, nullptr, nullptr, line, condition, 0, false,
                     &list, large, nullptr, RowRegion::Main};
}
// Two check boxes share one row: the id field carries the caption of the first and secondLabel
// that of the second. The value is ProxyNode::alpn in each table that uses this builder.
EditorRow Alpn(const char* label, Line line, const char* h2 = " h2", const char* http11 = " http/1.1")
{
    return EditorRow{label, RowWidget::Alpn, h2, &ProxyNode::alpn, nullptr, nullptr, line, If::Always, 0, false,
                     nullptr, false, http11, RowRegion::Main};
}
// The id field holds the caption shown at the box. An empty label means that no text is drawn to
// its left.
EditorRow Flag(const char* label, const char* box, std::uint8_t ProxyNode::*member, Line line,
               RowRegion region = RowRegion::Main)
{
    return EditorRow{label, RowWidget::Flag, box, nullptr, nullptr, member, line, If::Always, 0, false,
                     nullptr, false, nullptr, region};
}

// Name, server and port of most sets, on lines of their own.
#define NAME_SERVER_PORT(nameLabel, serverLabel, portLabel)                                     \
    Text(nameLabel, "###name", &ProxyNode::name, Line::Own),                                      \
        Text(serverLabel, "###hostname", &ProxyNode::server, Line::Own),                          \
        Number(portLabel, "###Channelhttp", &ProxyNode::port, Line::Own)

// No row here has a condition, so the form looks the same for each network. `cipher` is the "scy"
// text and `tls` a free text, unlike in the vless table, where the two members hold the security
// choice and the encryption.
const EditorRow kVmessRows[] = {
    Text("ps", "###name", &ProxyNode::name, Line::Own),
    Text("id", "###id", &ProxyNode::uuid, Line::Own),
    Text("add", "###server", &ProxyNode::server, Line::Left),
    Number("port", "###port", &ProxyNode::port, Line::Right),
    Choice("net", "###Network", &ProxyNode::network, kNetwork, true, Line::Left),
    Text("scy", "###scy", &ProxyNode::cipher, Line::Right),
    Text("type", "###headerType", &ProxyNode::headerType, Line::Left),
    Text("host", "###host", &ProxyNode::host, Line::Right),
    Text("path", "###Path", &ProxyNode::path, Line::Left),
    Text("sni", "###sni", &ProxyNode::sni, Line::Right),
    Number("aid", "###aid", &ProxyNode::alterId, Line::Left),
    Text("fp", "###fp", &ProxyNode::fingerprint, Line::Right),
    Text("tls", "###tls", &ProxyNode::tls, Line::Left),
    Flag("AllowInsecure", "  allowInsecure", &ProxyNode::skipCertVerify, Line::Right),
    Alpn("alpn", Line::Own),
};

// vless and vmessAEAD: `cipher` holds the security choice, `tls` the encryption, `mtu` the
// flow, `extra2` the gRPC authority; `extra` is the one setting of the chosen transport.
const EditorRow kVlessRows[] = {
    Text("id", "###id", &ProxyNode::uuid, Line::Left),
    Text("remarks", "###name", &ProxyNode::name, Line::Right),
    Text("server", "###server", &ProxyNode::server, Line::Left),
    Number("port", "###port", &ProxyNode::port, Line::Right),
    Text("flow", "###flow", &ProxyNode::mtu, Line::Left),
    Text("encryption", "###encryption", &ProxyNode::tls, Line::Right, If::TypeVless),
    Choice("encryption", "###encryption", &ProxyNode::tls, kEncryption, false, Line::Right, If::TypeVmessAead),
    Choice("TLS", "###tls", &ProxyNode::cipher, kSecurity, false, Line::Left),
    Text("sni", "###sni", &ProxyNode::sni, Line::Right),
    Text("publicKey", "###publicKey", &ProxyNode::publicKey, Line::Left, If::Reality),
    Text("shordId", "###shordId", &ProxyNode::shortId, Line::Right, If::Reality),
    Text("spiderx", "###spiderX", &ProxyNode::spiderX, Line::Narrow, If::Reality),
    Text("fingerprint", "###fingerprint", &ProxyNode::fingerprint, Line::Left),
    Alpn("alpn", Line::Right),
    Choice("network", "###network", &ProxyNode::network, kNetwork, true, Line::Left),
    Text("method", "###method", &ProxyNode::extra, Line::Narrow, If::NetworkTcp),
    Choice("headerType", "###headerType", &ProxyNode::headerType, kHeaderType, true, Line::Right,
           If::NetworkKcpOrQuic),
    Text("seed", "###seed", &ProxyNode::extra, Line::Narrow, If::NetworkKcp),
    Text("host", "###Host", &ProxyNode::host, Line::Left, If::NetworkHostPath),
    Text("path", "###path", &ProxyNode::path, Line::Right, If::NetworkHostPath),
    Choice("quicSecurity", "###quicSecurity", &ProxyNode::protocol, kQuicSecurity, false, Line::Left,
           If::NetworkQuic),
    Text("key", "###key", &ProxyNode::extra, Line::Right, If::QuicKey),
    Text("serviceName", "###servicename", &ProxyNode::serviceName, Line::Right, If::NetworkGrpc),
    Choice("mode", "###mode", &ProxyNode::extra, kGrpcMode, false, Line::Left, If::NetworkGrpc),
    Text("authority", "###authority", &ProxyNode::extra2, Line::Right, If::NetworkGrpc),
    Text("ed", "###ed", &ProxyNode::extra, Line::Narrow, If::NetworkWs),
};

// trojan keeps its password in `tls`, the TLS switch in `udpOverTcp`, and the gRPC mode and
// authority in `publicKey` and `shortId`.
const EditorRow kTrojanRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Password("Password", "###password", &ProxyNode::tls),
    Text("Sni", "###SNI", &ProxyNode::sni, Line::Left),
    Text("Fingerprint", "###Fingerprint", &ProxyNode::fingerprint, Line::Right),
    Text("Path", "###Path", &ProxyNode::path, Line::Left),
    Text("ServiceName", "###servicename", &ProxyNode::serviceName, Line::Right),
    Choice("Network", "###Network", &ProxyNode::network, kNetwork, true, Line::Left),
    Flag("AllowInsecure", "  allowInsecure", &ProxyNode::skipCertVerify, Line::Right),
    Choice("quicSecurity", "###quicSecurity", &ProxyNode::protocol, kQuicSecurity, false, Line::Left,
           If::NetworkQuic),
    Text("key", "###key", &ProxyNode::extra, Line::Right, If::QuicKey),
    Choice("mode", "###mode", &ProxyNode::publicKey, kGrpcMode, false, Line::Left, If::NetworkGrpc),
    Text("authority", "###authority", &ProxyNode::shortId, Line::Right, If::NetworkGrpc),
    Alpn("Alpn", Line::Left),
    Flag("", "  tls", &ProxyNode::udpOverTcp, Line::Right),
};

// The password sits in `cipher`, the cipher name in `tls` and the plugin in `shortId`; code that
// reads these members has to know the type first. The second flag joins the line of the first.
const EditorRow kShadowsocksRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Password("Password", "###password", &ProxyNode::cipher),
    Text("Cipher", "###Cipher", &ProxyNode::tls, Line::Own),
    Text("Fingerprint", "###Fingerprint", &ProxyNode::fingerprint, Line::Own),
    Text("Plugin", "###Plugin", &ProxyNode::shortId, Line::Own),
    Flag("", " UDP", &ProxyNode::udp, Line::Own),
    Flag("", " UDP Over TCP ", &ProxyNode::udpOverTcp, Line::Same),
};

// Password and cipher sit in the same members as for ss. The obfs pair uses `publicKey` and
// `shortId`, the protocol parameter `spiderX` and the group `extra`. Group, UDP and UDP over TCP
// end up on one line: Left, Right, then Same.
const EditorRow kShadowsocksRRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Text("Cipher", "###Cipher", &ProxyNode::tls, Line::Own),
    Password("Password", "###password", &ProxyNode::cipher),
    Text("Obfs", "###Obfs", &ProxyNode::publicKey, Line::Left),
    Text("Obfs-param", "###param", &ProxyNode::shortId, Line::Right),
    Text("Protocol", "###Protocol", &ProxyNode::protocol, Line::Left),
    Text("Protocol param", "###param", &ProxyNode::spiderX, Line::Right),
    Text("Group", "###Group", &ProxyNode::extra, Line::Left),
    Flag("", " UDP", &ProxyNode::udp, Line::Right),
    Flag("", " UDP Over TCP ", &ProxyNode::udpOverTcp, Line::Same),
};

// The pre-shared key is in `publicKey`, the obfs mode in `shortId` and the obfs host in `spiderX`.
const EditorRow kSnellRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Text("Psk", "###psk", &ProxyNode::publicKey, Line::Own),
    Text("Obfs mode", "###Obfs", &ProxyNode::shortId, Line::Own),
    Text("Obfs host", "###Auth", &ProxyNode::spiderX, Line::Own),
    Flag("UDP", "  UDP", &ProxyNode::udp, Line::Own),
};

// The peer name is kept in `sni`. Both rates, in `spiderX` and `extra`, are text rows, so no
// numeric range is applied to them.
const EditorRow kHysteriaRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Text("Peer", "###Peer", &ProxyNode::sni, Line::Own),
    Text("Obfs", "###Obfs", &ProxyNode::publicKey, Line::Left),
    Text("Auth", "###Auth", &ProxyNode::shortId, Line::Right),
    Text("UP", "###UP", &ProxyNode::spiderX, Line::Left),
    Text("Down", "###Down", &ProxyNode::extra, Line::Right),
    Text("Protocol", "###Protocol", &ProxyNode::protocol, Line::Left),
    Flag("Insecure", "  insecure", &ProxyNode::skipCertVerify, Line::Right),
    Alpn("Alpn", Line::Own),
};

// Obfs, auth and the two rates use the same members as in the hysteria table; the obfs password is
// added in `cipher`. The insecure flag's label is a single space, which counts as a label and
// takes the labelled path in DrawFieldSet, unlike an empty one.
const EditorRow kHysteria2Rows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Text("Sni", "###Sni", &ProxyNode::sni, Line::Own),
    Text("Obfs", "###Obfs", &ProxyNode::publicKey, Line::Left),
    Text("Obfs Password", "###Password", &ProxyNode::cipher, Line::Right),
    Text("UP", "###UP", &ProxyNode::spiderX, Line::Left),
    Text("Down", "###Down", &ProxyNode::extra, Line::Right),
    Text("Fingerprint", "###Fingerprint", &ProxyNode::fingerprint, Line::Left),
    Text("Auth", "###Auth", &ProxyNode::shortId, Line::Right),
    Alpn("Alpn", Line::Left),
    Flag(" ", "  insecure", &ProxyNode::skipCertVerify, Line::Right),
};

// The password is in `cipher`, congestion control in `protocol`, the relay mode in `fingerprint`
// and the "disable sni" switch in `udpOverTcp`. The sni box is Narrow, a third of the field width,
// to leave room for the two flags that follow on its line.
const EditorRow kTuicRows[] = {
    NAME_SERVER_PORT("name", "server", "port"),
    Text("uuid", "###uuid", &ProxyNode::uuid, Line::Own),
    Text("password", "###password", &ProxyNode::cipher, Line::Own),
    Text("congestion control", "###control", &ProxyNode::protocol, Line::Own),
    Text("sni", "###sni", &ProxyNode::sni, Line::Narrow),
    Flag("", "  disable sni", &ProxyNode::udpOverTcp, Line::Same),
    Flag("", "  allowInsecure", &ProxyNode::skipCertVerify, Line::Same),
    Text("udp relay mode", "###udp_relay_mode", &ProxyNode::fingerprint, Line::Left),
    Alpn("alpn", Line::Right, "  h2"),
};

// The interface address and the peer address are one value of a WireGuard record: "IP" and
// the peer's "Server" both edit `server`.
const EditorRow kWireGuardRows[] = {
    Text("Name", "###name", &ProxyNode::name, Line::Own, If::Always, RowRegion::ServerSide),
    Text("IP", "###IP", &ProxyNode::server, Line::Own, If::Always, RowRegion::ServerSide),
    Text("IPV6", "###IPV6", &ProxyNode::protocol, Line::Own, If::Always, RowRegion::ServerSide),
    Text("PrivateKey", "###PrivateKey", &ProxyNode::tls, Line::Own, If::Always, RowRegion::ServerSide),
    Text("Dns", "###Dns", &ProxyNode::shortId, Line::Own, If::Always, RowRegion::ServerSide),
    Text("Workers", "###Workers", &ProxyNode::sni, Line::Left, If::Always, RowRegion::ServerSide),
    Text("MTU", "###MTU", &ProxyNode::mtu, Line::Right, If::Always, RowRegion::ServerSide),
    Text("Keepalive", "###Keepalive", &ProxyNode::alpn, Line::Narrow, If::Always, RowRegion::ServerSide),
    Flag("", " DnsResolve", &ProxyNode::skipCertVerify, Line::Same, RowRegion::ServerSide),
    Flag("", " UDP", &ProxyNode::udp, Line::Same, RowRegion::ServerSide),
    Text("Server", "###Server", &ProxyNode::server, Line::Own, If::Always, RowRegion::PeerSide),
    Number("Port", "###Channelhttp", &ProxyNode::port, Line::Own, RowRegion::PeerSide),
    Text("PublicKey", "###PublicKey", &ProxyNode::spiderX, Line::Own, If::Always, RowRegion::PeerSide),
    Text("PreSharedKey", "###PreSharedKey", &ProxyNode::extra, Line::Own, If::Always, RowRegion::PeerSide),
    Text("Reserved", "###Reserved", &ProxyNode::host, Line::Own, If::Always, RowRegion::PeerSide),
    Text("AllowedIPs", "###AllowedIPs", &ProxyNode::path, Line::Own, If::Always, RowRegion::PeerSide),
};

// The user name is in `uuid` and the password in `cipher`. The private key is stored in
// `publicKey` and its passphrase in `shortId`, so for this type a member named public holds a
// secret and must not be shown or logged as harmless.
const EditorRow kSshRows[] = {
    NAME_SERVER_PORT("Name", "Server", "Port"),
    Text("UserName", "###UserName", &ProxyNode::uuid, Line::Left),
    Text("Password", "###Password", &ProxyNode::cipher, Line::Right),
    Text("private key", "###private-key", &ProxyNode::publicKey, Line::Narrow),
    Text("passphrase", "###private-key-passphrase", &ProxyNode::shortId, Line::Narrow),
    Text("HostKey", "###HostKey", &ProxyNode::spiderX, Line::Narrow),
    Text("algorithms", "###host-key-algorithms", &ProxyNode::extra, Line::Narrow),
};

// No name row: a plain proxy is named by its address.
const EditorRow kPlainRows[] = {
    Text("Server", "###server", &ProxyNode::server, Line::Own),
    Number("Port", "###Channelhttp", &ProxyNode::port, Line::Own),
    Text("UserName", "###UserName", &ProxyNode::uuid, Line::Own),
    Text("Password", "###Password", &ProxyNode::cipher, Line::Own),
};

#undef NAME_SERVER_PORT

// Takes the row count from the array, so a row added to a table is drawn without a further edit.
#define SET(name, rows) FieldSet{name, rows, sizeof(rows) / sizeof(rows[0])}
const FieldSet kVmess = SET("vmess", kVmessRows);
// Also serves vmessAEAD; the two differ only in the encryption row, a free text for one and a
// choice for the other.
const FieldSet kVless = SET("vless", kVlessRows);
const FieldSet kTrojan = SET("trojan", kTrojanRows);
const FieldSet kShadowsocks = SET("ss", kShadowsocksRows);
const FieldSet kShadowsocksR = SET("ssr", kShadowsocksRRows);
const FieldSet kSnell = SET("snell", kSnellRows);
const FieldSet kHysteria = SET("hysteria", kHysteriaRows);
const FieldSet kHysteria2 = SET("hysteria2", kHysteria2Rows);
const FieldSet kTuic = SET("tuic", kTuicRows);
const FieldSet kWireGuard = SET("wireguard", kWireGuardRows);
const FieldSet kSsh = SET("ssh", kSshRows);
// Shared by the three socks types, http and https.
const FieldSet kPlain = SET("socks and http", kPlainRows);
#undef SET

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text == name) return true;
    }
    return false;
}

// Begins the WireGuard region of `region`: two child regions side by side, each with its title.
void BeginRegion(RowRegion region, const RowGeometry& geometry)
{
    // Half of the field width less 100, cut to whole pixels: 700 gives 300. The minimum of 10
    // keeps a small window from passing zero or a negative size, which ImGui would take as "use
    // the remaining space".
    const float width = std::max(10.0f, static_cast<float>(static_cast<int>((geometry.fieldWidth - 100.0f) / 2.0f)));
    const float height = std::max(10.0f, geometry.regionHeight);
    if (region == RowRegion::ServerSide) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 20.0f);
        ImGui::BeginChild("###leftpads", ImVec2(width, height), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::SeparatorText("Server");
    } else {
        // Continues the line of the server child, so that region must have been drawn and ended
        // just before. With a width of 300 the peer side starts 360 from the window's left edge.
        ImGui::SameLine(width + 60.0f);
        ImGui::BeginChild("###rightpadd", ImVec2(width, height), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::SeparatorText("Peer Option");
    }
    ImGui::Dummy(ImVec2(0.0f, 15.0f));
}

void EndRegion()
{
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    ImGui::Separator();
    // Needed for each BeginRegion whatever BeginChild returned; ImGui requires the pair even when
    // the child is clipped.
    ImGui::EndChild();
}

}  // namespace

// These hand out the same lists that the rows use, so an entry added above reaches the editor form
// and the other callers together.
const ChoiceList& NetworkChoices() { return kNetwork; }
const ChoiceList& SecurityChoices() { return kSecurity; }
const ChoiceList& HeaderTypeChoices() { return kHeaderType; }
const ChoiceList& EncryptionChoices() { return kEncryption; }
const ChoiceList& QuicSecurityChoices() { return kQuicSecurity; }
const ChoiceList& GrpcModeChoices() { return kGrpcMode; }

// Gives the table for a type name, or null for a type without a form. DrawFieldSet takes a
// reference, so the caller has to test the result first.
const FieldSet* FieldSetForType(const std::string& shownType)
{
    // Switches on a hash because C++ has no switch on strings. The labels are computed at compile
    // time, and two names with the same hash would stop the build as duplicate cases.
    switch (Fnv1a64(shownType)) {
    case Fnv1a64("vmess"): return &kVmess;
    case Fnv1a64("vless"):
    case Fnv1a64("vmessAEAD"): return &kVless;
    case Fnv1a64("trojan"): return &kTrojan;
    case Fnv1a64("ss"): return &kShadowsocks;
    case Fnv1a64("ssr"): return &kShadowsocksR;
    case Fnv1a64("snell"): return &kSnell;
    case Fnv1a64("hysteria"): return &kHysteria;
    case Fnv1a64("hysteria2"): return &kHysteria2;
    case Fnv1a64("tuic"): return &kTuic;
    case Fnv1a64("wireguard"): return &kWireGuard;
    case Fnv1a64("ssh"): return &kSsh;
    case Fnv1a64("socks5"):
    case Fnv1a64("socks4"):
    case Fnv1a64("socks4a"):
    case Fnv1a64("http"):
    case Fnv1a64("https"): return &kPlain;
    default: return nullptr;
    }
}

// Reads the node as it is at the moment of the call. DrawFieldSet asks before each row, so once
// the network or security box has written a new value, the rows below it follow.
bool RowConditionHolds(RowCondition condition, const ProxyNode& node, const std::string& shownType)
{
    const std::string& network = node.network;
    switch (condition) {
    case If::Always: return true;
    case If::TypeVless: return shownType == "vless";
    case If::TypeVmessAead: return shownType == "vmessAEAD";
    case If::Reality: return node.cipher == "reality";
    case If::NetworkTcp: return network == "tcp";
    case If::NetworkKcpOrQuic: return IsOneOf(network, {"kcp", "quic"});
    case If::NetworkKcp: return network == "kcp";
    // quic and grpc are left out because they have rows of their own; a network outside this list,
    // the blank one included, shows neither host nor path.
    case If::NetworkHostPath: return IsOneOf(network, {"tcp", "ws", "http", "h2", "httpupgrade", "kcp"});
    case If::NetworkQuic: return network == "quic";
    // The key belongs to a cipher: quic with "aes-128-gcm" shows it, quic with "none" or the blank
    // entry does not.
    case If::QuicKey: return network == "quic" && node.protocol != "none" && node.protocol != " ";
    case If::NetworkGrpc: return network == "grpc";
    case If::NetworkWs: return IsOneOf(network, {"ws", "httpupgrade"});
    }
    // Reached only by a value outside the enumeration, whose row stays hidden. Without a default
    // label the compiler can warn when a new condition is not handled above.
    return false;
}

// Draws the rows of `set` that apply and returns true when at least one widget reported a change
// in this frame. If `drawn` is given, it receives each drawn row with its field's rectangle; rows
// hidden by their condition leave no entry.
bool DrawFieldSet(AppWindow& app, std::int32_t& counter, const FieldSet& set, ProxyNode& node,
                  const std::string& shownType, const RowGeometry& geometry, std::vector<DrawnRow>* drawn)
{
    bool changed = false;
    // Tells whether the last drawn row was a Left one. Hidden rows do not touch it: with grpc the
    // rows between network and serviceName are skipped, so serviceName still joins the network's
    // line.
    bool previousLeft = false;
    bool firstOnRegion = true;
    RowRegion region = RowRegion::Main;
    for (std::size_t i = 0; i < set.count; ++i) {
        const EditorRow& row = set.rows[i];
        // Tested before the condition, so a region opens even if its first row is hidden.
        // BeginRegion treats whatever is not ServerSide as the peer side, so a table must not
        // return to Main rows after a region, and server rows have to precede peer rows.
        if (row.region != region) {
            if (region != RowRegion::Main) EndRegion();
            region = row.region;
            BeginRegion(region, geometry);
            previousLeft = false;
            firstOnRegion = true;
        }
        if (!RowConditionHolds(row.condition, node, shownType)) continue;

        // Inside a WireGuard region the columns are the region's own: its rows must stay within
        // the region, whose child window clips them.
        const float windowWidth = ImGui::GetWindowWidth();
        const bool inRegion = region != RowRegion::Main;
        // With a label column of 150, fields start at 170 in the main form. In a region 300 wide
        // they start at min(130, 100) = 100, so the labels cannot take more than a third of it.
        const float fieldX =
            inRegion ? std::min(geometry.labelColumn - 20.0f, windowWidth / 3.0f) : geometry.labelColumn + 20.0f;
        const float rightMargin = inRegion ? 10.0f : 50.0f;
        // The same region leaves 300 - 100 - 10 = 190 for the field, and its right half then
        // starts at 100 + 95 = 195.
        const float fieldWidth = inRegion ? std::max(10.0f, windowWidth - fieldX - rightMargin) : geometry.fieldWidth;
        // The width of Left, Narrow and Same fields. With a field width of 700 it is 233, so a
        // Left field from 170 ends near 403, ahead of the right half at 150 + 350 - 10 = 490.
        const float third = std::max(10.0f, fieldWidth / 3.0f);
        const float rightX = inRegion ? fieldX + fieldWidth / 2.0f : geometry.labelColumn + geometry.fieldWidth / 2.0f - 10.0f;
        float width = std::max(10.0f, windowWidth - fieldX - rightMargin);

        const bool sameLine = row.line == Line::Same || (row.line == Line::Right && previousLeft);
        // ImGui adds its item spacing before and after the dummy, so twice that amount is taken
        // off to make the gap 15: with a spacing of 4 the dummy is 7 high and 4 + 7 + 4 = 15. The
        // first row of a region needs no gap.
        if (!sameLine && !firstOnRegion) ImGui::Dummy(ImVec2(0.0f, 15.0f - ImGui::GetStyle().ItemSpacing.y * 2.0f));
        if (sameLine) ImGui::SameLine(0.0f, 20.0f);
        const bool hasLabel = row.label[0] != '\0';
        if (row.line == Line::Right) {
            if (hasLabel) {
                // Without a Left partner the row has a line to itself, and its label starts at the
                // left edge like those of the other rows.
                if (!sameLine) ImGui::SetCursorPosX(20.0f);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(row.label);
                ImGui::SameLine();
            }
            // A long label pushes the field to the right instead of being covered. If it ends at
            // 520 where the right half starts at 490, the field begins at 520, and the width is
            // recomputed so that its right edge stays at the margin.
            ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), rightX));
            width = std::max(10.0f, windowWidth - ImGui::GetCursorPosX() - rightMargin);
        } else if (row.line == Line::Same) {
            if (hasLabel) {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(row.label);
                ImGui::SameLine();
            }
            width = third;
        } else {
            if (hasLabel) {
                ImGui::SetCursorPosX(20.0f);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(row.label);
                ImGui::SameLine();
            }
            ImGui::SetCursorPosX(fieldX);
            // Own rows keep the full width; Left and Narrow rows shrink to a third so that
            // something can follow on the same line.
            if (row.line != Line::Own) width = third;
        }

        ImRect field;
        // The widget kind decides which member pointer is followed: text for Text, Choice and
        // Alpn, number for Number, flag for Flag. The others are null, so a row has to come from
        // the builder that matches its widget.
        switch (row.widget) {
        case RowWidget::Text: {
            changed |= EditorTextBox(app, counter, row.id, node.*row.text, width, row.capacity, row.noBlanks);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            break;
        }
        case RowWidget::Number: {
            // Member pointers can be compared, which is how the port is told from the other
            // number. That one, the vmess "aid", runs from 0 to the largest 32-bit value.
            const bool port = row.number == &ProxyNode::port;
            // A port outside 1..65535 is never stored: the link and the core could not use it.
            changed |= EditorNumberBox(counter, row.id, port ? GetText(30) : "aid", node.*row.number, width,
                                       port ? 1 : 0, port ? 65535 : INT32_MAX);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            break;
        }
        case RowWidget::Choice:
            changed |= EditorChoiceBox(counter, row.id, *row.choices, node.*row.text, width, row.largeList);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            break;
        case RowWidget::Alpn:
            // Two boxes are drawn here, so the last item's rectangle would cover only one; the
            // helper is given `field` to fill in instead.
            changed |= EditorAlpnPair(counter, row.id, row.secondLabel, node.*row.text, &field);
            break;
        case RowWidget::Flag:
            changed |= EditorFlagBox(counter, row.id, node.*row.flag);
            field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            break;
        }
        // Stores the address of the table's own row, which stays valid as long as the set's rows
        // do.
        if (drawn != nullptr) drawn->push_back(DrawnRow{&row, field});
        // Updated only here, after a row was really drawn; the early continue for hidden rows
        // depends on that.
        previousLeft = row.line == Line::Left;
        firstOnRegion = false;
    }
    // A region is otherwise ended only when the next one begins, so the last one is still open
    // here. Without this call its child window would stay unclosed and whatever the caller draws
    // next would land inside it.
    if (region != RowRegion::Main) EndRegion();
    return changed;
}
