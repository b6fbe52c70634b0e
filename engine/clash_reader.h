#pragma once
// The inverse of engine/clash_json: a node's protocol members filled from the clash-style
// object that the engine reads out of its share link (EngineBinding::ProxyToJson). Which
// object member lands in which node member is one table per family (ClashFamilyMembers), the
// same vocabulary NodeToClashJson and BuildVlessLink write, so a node written to a link and
// read back keeps what the link can carry.
//
// Outside input: the engine's answer is parsed with a length bound and every value's kind is
// checked; a member of the wrong kind reads as empty. Safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/proxy_node.h"

// How one object member becomes a node member.
enum class ClashValue : std::uint8_t {
    Text,      // string, or a number written in decimal
    List,      // array of strings joined by ','; a string as it is
    Number,    // into an int32 member: a number or a digit string
    Flag,      // into a flag byte: true, "true" or "1"
    TlsWord,   // "tls" when the member is true
    Security,  // "reality" with a reality-opts object, "tls" when "tls" is true, else empty
    SsPlugin,  // the shadowsocks plug-in and its options as one "name;key=value" text
};

struct ClashMember {
    // Candidate paths, first present wins: '|' between candidates, '.' between the segments of
    // one (a digit segment indexes an array: "peers.0.port").
    const char* paths;
    ClashValue kind;
    std::string ProxyNode::*text = nullptr;
    std::int32_t ProxyNode::*number = nullptr;
    std::uint8_t ProxyNode::*flag = nullptr;
};

// The members of `scheme` (a node scheme: "vmess", "vmessAEAD", "vless", "ss", ...); null and 0
// for a scheme without an object form.
const ClashMember* ClashFamilyMembers(const std::string& scheme, std::size_t& count);

// Fills `node` from one clash-style object, or from the first object of an array of them:
// server, port and the family's protocol members (every protocol text is cleared first, so no
// value of another reading survives); the scheme becomes the object's type, except that a
// "vmessAEAD" node stays so, whose link the core reads as "vmess". The name is taken only
// when the node has none. False, and the node unchanged, for text that is no such object or
// whose type is unknown.
bool FillNodeFromClashObject(const std::string& json, ProxyNode& node);

// FillNodeFromClashObject on the engine's reading of the node's own link; false when the node
// has no link or the engine reads no proxy from it.
bool FillNodeFromLink(ProxyNode& node);
