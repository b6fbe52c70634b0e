#pragma once
// Share links and clash-style proxies. A proxy is held as a clash-style object (Value): the
// link parser fills one, the link builder and the configuration exports read one, so that
// every family is described in one vocabulary.
#include <string>
#include <string_view>

#include "proxycore/core/value.h"

namespace proxycore {

// Links longer than this are refused: no share link of a real server comes near it.
constexpr size_t kMaxLinkLength = 64 * 1024;

// The scheme of a share link that this library reads ("vmess", "ss", ...), lower case, or the
// empty text. Only the part before "://" counts.
std::string LinkScheme(std::string_view link);
bool IsKnownScheme(std::string_view lowerScheme);

// A share link (or a clash-style JSON object of one proxy, or a chain of links joined by
// "|^") to a clash-style proxy; false when the text is none of these or lacks a server.
// A chain answers its last hop, which is the server the traffic leaves from.
bool ParseProxyLink(std::string_view link, Value* proxy);

// A line "type,host,user,password,port" as the import button promises it, for the plain
// families such a line can describe (socks4, socks4a, socks5, http, https); user and password
// may be empty. Blanks around a field are not part of it.
bool ParseProxyLine(std::string_view line, Value* proxy);

// Brings a clash-style object from a configuration or the program into the form the builders
// read: lower-case type, "hy2" as "hysteria2", port as a number, a WireGuard peer's server on
// top. False when it names no known type or has no server and port.
bool NormalizeProxy(Value* proxy);

// The share link of a clash-style proxy; the compact JSON object itself for the families
// without a link form (ssh, snell, wireguard). Empty when the type is unknown.
std::string BuildProxyLink(const Value& proxy);

// The engine node text: one record of key 0x08 value pairs, the fields the program reads.
std::string BuildNodeText(const Value& proxy);

}  // namespace proxycore
