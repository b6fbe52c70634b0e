// Share links of every family the program knows, read into clash-style proxies.
#include <algorithm>
#include <cstring>

#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"

namespace proxycore {

namespace {

// Turns one share link, JSON object or comma-separated line into a clash-style Value object.
// ParseProxyLink trims the text, deals with JSON and chains itself and hands a plain link to
// ParseSingleLink, which picks the family parser by the scheme that LinkScheme accepts from this
// table. The family parsers mostly share one path: SplitUrl cuts the link into views, ValidHost
// and ReadPort check the server, StartProxy writes the common keys and the parser adds its own.
// ApplyStream does the transport and TLS part for vmess, vless and trojan. The parsers build into
// a local object and move it out at the end, so a refused link leaves the caller's Value as it
// was.
const char* const kSchemes[] = {"vmess",  "vless",   "trojan",  "trojan-go", "ss",     "ssr",     "shadowsocks",
                                "shadowsocksr", "hysteria", "hysteria2", "hy2", "tuic", "socks", "socks4",
                                "socks4a", "socks5", "socks5h", "http", "https", "ssh", "snell", "wireguard", "wg"};

// The parts of scheme://userinfo@host:port/path?query#fragment, views into the link.
struct UrlParts {
  // These views own nothing: the text given to SplitUrl must outlive them. That matters where a
  // parser splits a rebuilt string instead of the caller's link.
  std::string_view scheme;
  std::string_view userinfo;
  // Tells "@host" (present but empty) from "host" (no user part), which an empty userinfo alone
  // could not.
  bool hasUserinfo = false;
  std::string_view host;
  std::string_view port;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

// Cuts `*text` at its first `mark` and answers what followed it (empty when there is none).
std::string_view CutAtFirst(std::string_view* text, char mark) {
  size_t at = text->find(mark);
  if (at == std::string_view::npos) return {};
  // The tail is taken before `*text` is shortened, as both are views of the same characters. The
  // mark itself ends up in neither part, and without a mark `*text` stays whole.
  std::string_view tail = text->substr(at + 1);
  *text = text->substr(0, at);
  return tail;
}

// Only cuts, and fails on a missing "://", an unclosed '[' or something other than ':' after ']'.
// Host and port may come out empty or malformed, so each caller checks them itself. On false the
// parts may be half filled.
bool SplitUrl(std::string_view link, UrlParts* parts) {
  size_t sep = link.find("://");
  if (sep == std::string_view::npos) return false;
  parts->scheme = link.substr(0, sep);
  std::string_view rest = link.substr(sep + 3);
  // The fragment goes first and the query second, so that a '?' in a display name starts no query
  // and an '@' or '/' in a query value cannot be taken for the end of the user part or the start
  // of the path.
  parts->fragment = CutAtFirst(&rest, '#');
  parts->query = CutAtFirst(&rest, '?');
  // The user part may hold '/' of a base64 text, so the last '@' ends it before the path
  // is looked for.
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    parts->userinfo = rest.substr(0, at);
    parts->hasUserinfo = true;
    rest = rest.substr(at + 1);
  }
  size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    parts->path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  // An IPv6 host in brackets keeps its colons: "[::1]:443" gives host "::1" without the brackets
  // and port "443". With no ":port" behind the bracket the port stays empty.
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    parts->host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      parts->port = rest.substr(1);
    }
  } else {
    // Without brackets the last ':' starts the port, so "example.org:443" gives "example.org" and
    // "443". No ':' leaves the port empty, and the caller decides whether a default exists.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      parts->host = rest;
    } else {
      parts->host = rest.substr(0, colon);
      parts->port = rest.substr(colon + 1);
    }
  }
  return true;
}

bool ValidHost(std::string_view host) {
  // 253 is the longest a DNS name can be in text form.
  if (host.empty() || host.size() > 253) return false;
  for (unsigned char c : host) {
    // The loop reads unsigned chars, so bytes from 0x80 up pass and a host in UTF-8 is not taken
    // for control characters. ':' passes as well, since IPv6 hosts arrive here without their
    // brackets.
    if (c <= 0x20 || c == '/' || c == '@' || c == '?' || c == '#' || c == '"' || c == '\\' || c == 0x7F) return false;
  }
  return true;
}

// A port text, or a port list "443,1000-2000" of which the first number counts.
bool ReadPort(std::string_view text, int64_t* port) {
  size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // "443,1000-2000" stops at the ',' and gives 443, while "443x" is refused. What follows the
  // first ',' or '-' is not checked.
  if (end != text.size() && text[end] != ',' && text[end] != '-') return false;
  return ParseInt(text.substr(0, end), 1, 65535, port);
}

// Decodes text that may be base64 (either alphabet) or already plain.
std::string MaybeBase64(std::string_view text) {
  std::string decoded;
  // Some plain words are valid base64 by chance, so the decoded bytes must also look like text
  // before they replace the original.
  if (Base64Decode(text, &decoded) && LooksLikeText(decoded)) return decoded;
  return std::string(text);
}

// Writes the four keys that every family has. The port is expected to be checked already, to lie
// in 1 to 65535.
Value StartProxy(std::string_view type, std::string_view name, std::string_view server, int64_t port) {
  Value proxy = Value::MakeObject();
  proxy.ReserveMembers(24);
  proxy.SetText("name", name);
  proxy.SetText("type", type);
  proxy.SetText("server", server);
  proxy.Set("port", Value::Number(port));
  return proxy;
}

std::string NameOr(std::string_view fragment, std::string_view server, int64_t port) {
  std::string name = UrlDecode(fragment, false);
  // A blank fragment counts as no name. A name that has other characters is returned with its
  // outer blanks kept. The fallback puts no brackets round IPv6: "::1" and 443 give "::1:443".
  if (!Trim(name).empty()) return name;
  return std::string(server) + ":" + std::to_string(port);
}

Value ListOf(std::string_view commaText) {
  Value list = Value::MakeArray();
  // Blank pieces are dropped, so "h2, ,http/1.1" gives a list of two.
  for (std::string_view piece : SplitView(commaText, ',')) {
    piece = Trim(piece);
    if (!piece.empty()) list.Append(Value::String(piece));
  }
  return list;
}

void SetIfNotEmpty(Value* proxy, std::string_view key, std::string_view text) {
  if (!text.empty()) proxy->SetText(key, text);
}

// A missing key and an empty value both come back as empty text. The parsers rely on this when
// they try one spelling of a key and then the next.
std::string Query(const QueryList& q, std::string_view key) {
  const std::string* v = FindQuery(q, key);
  return v ? *v : std::string();
}

bool QueryFlag(const QueryList& q, std::string_view key) {
  const std::string* v = FindQuery(q, key);
  return v && Value::String(*v).AsBool(false);
}

// The transport and TLS settings shared by vmess, vless and trojan.
struct StreamSettings {
  std::string network;     // tcp, ws, grpc, h2, http, httpupgrade, kcp, quic, ...
  std::string headerType;  // "http" turns tcp into the http transport
  // Written as a Host header for ws, httpupgrade and http, and as the host list for h2.
  std::string host;
  // Left empty it becomes "/" for ws, httpupgrade, h2 and http. For grpc it stands in for a
  // missing service name.
  std::string path;
  std::string serviceName;
  std::string mode;  // gRPC mode or the KCP seed, kept for the configuration exports
  std::string security;  // "tls", "reality" or empty
  // Goes out under the key the caller of ApplyStream names: "sni" for trojan, "servername" for
  // vless and vmess.
  std::string sni;
  std::string alpn;
  std::string fingerprint;
  std::string publicKey, shortId, spiderX;
  bool insecure = false;
};

// Sets "network" and "tls" in every case and the other keys only where the settings call for them.
// It takes no key away, so on a proxy that went through here before, older keys remain unless this
// call writes the same ones.
void ApplyStream(const StreamSettings& s, Value* proxy, std::string_view sniKey) {
  std::string network = ToLowerAscii(s.network.empty() ? "tcp" : s.network);
  // Has to come before "network" is written and before the options are chosen: tcp with header
  // type "http" must reach the http branch below and not be left as bare tcp.
  if (network == "tcp" && ToLowerAscii(s.headerType) == "http") network = "http";
  if (network == "websocket") network = "ws";
  proxy->SetText("network", network);
  std::string security = ToLowerAscii(s.security);
  // Any other text, "none" included, means no TLS. The server name, ALPN, client fingerprint and
  // skip-cert-verify are then left out even if the link gave them.
  bool tls = security == "tls" || security == "reality" || security == "xtls";
  proxy->Set("tls", Value::Bool(tls));
  if (tls) {
    SetIfNotEmpty(proxy, sniKey, s.sni);
    if (!s.alpn.empty()) proxy->Set("alpn", ListOf(s.alpn));
    SetIfNotEmpty(proxy, "client-fingerprint", s.fingerprint);
    proxy->Set("skip-cert-verify", Value::Bool(s.insecure));
    if (security == "reality") {
      Value reality = Value::MakeObject();
      reality.SetText("public-key", s.publicKey);
      reality.SetText("short-id", s.shortId);
      if (!s.spiderX.empty()) reality.SetText("spider-x", s.spiderX);
      proxy->Set("reality-opts", std::move(reality));
    }
  }
  // httpupgrade shares the ws-opts shape. Its own network name stays, and the flag set below marks
  // the options as well.
  if (network == "ws" || network == "httpupgrade") {
    Value opts = Value::MakeObject();
    opts.SetText("path", s.path.empty() ? "/" : s.path);
    if (!s.host.empty()) {
      Value headers = Value::MakeObject();
      headers.SetText("Host", s.host);
      opts.Set("headers", std::move(headers));
    }
    if (network == "httpupgrade") opts.Set("v2ray-http-upgrade", Value::Bool(true));
    proxy->Set("ws-opts", std::move(opts));
  } else if (network == "grpc") {
    Value opts = Value::MakeObject();
    // A link may carry the service name as the path, so the path is used when serviceName is
    // empty.
    opts.SetText("grpc-service-name", s.serviceName.empty() ? s.path : s.serviceName);
    if (!s.mode.empty()) opts.SetText("grpc-mode", s.mode);
    proxy->Set("grpc-opts", std::move(opts));
  } else if (network == "h2") {
    // In h2-opts the host is a list and the path a single text. The http branch below has it
    // differently: there the path and the Host header are both lists.
    Value opts = Value::MakeObject();
    if (!s.host.empty()) opts.Set("host", ListOf(s.host));
    opts.SetText("path", s.path.empty() ? "/" : s.path);
    proxy->Set("h2-opts", std::move(opts));
  } else if (network == "http") {
    Value opts = Value::MakeObject();
    Value paths = Value::MakeArray();
    paths.Append(Value::String(s.path.empty() ? "/" : s.path));
    opts.Set("path", std::move(paths));
    if (!s.host.empty()) {
      Value headers = Value::MakeObject();
      headers.Set("Host", ListOf(s.host));
      opts.Set("headers", std::move(headers));
    }
    proxy->Set("http-opts", std::move(opts));
  } else if (network != "tcp") {
    // Transports without a clash vocabulary (kcp, quic, xhttp) keep their parameters.
    Value opts = Value::MakeObject();
    SetIfNotEmpty(&opts, "host", s.host);
    SetIfNotEmpty(&opts, "path", s.path);
    SetIfNotEmpty(&opts, "header-type", s.headerType);
    SetIfNotEmpty(&opts, "mode", s.mode);
    // The key is built from the lower-case network name, as in "kcp-opts", and is left out when
    // the link gave none of the four parameters.
    if (!opts.Members().empty()) proxy->Set(network + "-opts", std::move(opts));
  }
}

// Expects lower-case text. When the cipher to be written fails this test, the vmess code stores
// "auto" in its place.
bool IsVmessCipher(std::string_view lower) {
  return lower == "auto" || lower == "aes-128-gcm" || lower == "chacha20-poly1305" || lower == "none" ||
         lower == "zero" || lower == "aes-128-cfb";
}

// vless://id@host:port?..., trojan://password@host:port?... and the query form of vmess.
bool ParseQueryLink(std::string_view type, std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  // These families have no default port here: a link without one is refused.
  if (!SplitUrl(link, &u) || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  QueryList q = ParseQuery(u.query);
  // The user part is decoded whole and not split at ':', so the trojan password "a:b" stays in one
  // piece.
  std::string user = UrlDecode(u.userinfo, false);
  if (user.empty()) return false;
  Value proxy = StartProxy(type, NameOr(u.fragment, u.host, port), u.host, port);
  StreamSettings s;
  s.network = Query(q, "type");
  // The transport may come as "type" or "network". "type" wins, and "network" is read only when it
  // is missing or empty.
  if (s.network.empty()) s.network = Query(q, "network");
  s.headerType = Query(q, "headerType");
  s.host = Query(q, "host");
  s.path = Query(q, "path");
  s.serviceName = Query(q, "serviceName");
  s.mode = Query(q, "mode");
  s.security = Query(q, "security");
  s.sni = Query(q, "sni");
  if (s.sni.empty()) s.sni = Query(q, "peer");
  s.alpn = Query(q, "alpn");
  s.fingerprint = Query(q, "fp");
  s.publicKey = Query(q, "pbk");
  s.shortId = Query(q, "sid");
  s.spiderX = Query(q, "spx");
  s.insecure = QueryFlag(q, "allowInsecure") || QueryFlag(q, "insecure");
  if (type == "trojan") {
    proxy.SetText("password", user);
    // A trojan link without "security" still means TLS: the protocol has no plain form.
    if (s.security.empty() || ToLowerAscii(s.security) == "none") s.security = "tls";
    ApplyStream(s, &proxy, "sni");
    proxy.Set("udp", Value::Bool(true));
  } else if (type == "vless") {
    proxy.SetText("uuid", user);
    SetIfNotEmpty(&proxy, "flow", Query(q, "flow"));
    ApplyStream(s, &proxy, "servername");
    proxy.Set("udp", Value::Bool(true));
  } else {
    // vmess in the query form: "encryption" or "security" may name the vmess cipher.
    proxy.SetText("uuid", user);
    // The result of ParseInt is ignored and 0 is the starting value, since a missing alterId does
    // not make the link invalid.
    int64_t alterId = 0;
    ParseInt(Query(q, "alterId"), 0, 65535, &alterId);
    proxy.Set("alterId", Value::Number(alterId));
    std::string cipher = ToLowerAscii(Query(q, "encryption"));
    std::string security = ToLowerAscii(s.security);
    // "encryption=tls" asks for TLS and names no cipher. With
    // "encryption=tls&security=aes-128-gcm" the cipher is cleared here, the next block takes
    // aes-128-gcm from "security" and empties it, and then security becomes "tls". The proxy ends
    // with cipher aes-128-gcm and TLS on.
    bool tlsByEncryption = cipher == "tls";
    if (tlsByEncryption) cipher.clear();
    // "none" is both a cipher name and the word for no TLS. In "security" it is read as no TLS, so
    // "security=none" without an encryption gives the cipher "auto" and tls false.
    if (IsVmessCipher(security) && security != "none") {
      if (cipher.empty() || !IsVmessCipher(cipher)) cipher = security;
      s.security.clear();
    }
    // Must follow the block above, which may just have emptied s.security. A "reality" or "tls"
    // given there is kept.
    if (tlsByEncryption && s.security.empty()) s.security = "tls";
    proxy.SetText("cipher", IsVmessCipher(cipher) ? cipher : "auto");
    ApplyStream(s, &proxy, "servername");
    proxy.Set("udp", Value::Bool(true));
  }
  *out = std::move(proxy);
  return true;
}

// The base64 JSON form of vmess, and the older base64 "cipher:id@host:port" form.
bool ParseVmess(std::string_view link, Value* out) {
  // The "://" is sure to be found, because LinkScheme has already accepted this link.
  std::string_view body = link.substr(link.find("://") + 3);
  // The fragment and query are cut off before decoding, as they stand outside the base64 text.
  std::string_view fragment = CutAtFirst(&body, '#');
  std::string_view query = CutAtFirst(&body, '?');
  std::string decoded;
  // "id@host:port" holds '@' and ':', which are in neither base64 alphabet, so such a body fails
  // to decode and the untouched link is read in the query form.
  if (!Base64Decode(body, &decoded)) return ParseQueryLink("vmess", link, out);
  std::string_view text = Trim(decoded);
  Value json;
  if (!text.empty() && text[0] == '{' && ParseJson(text, &json) && json.IsObject()) {
    std::string server = json.GetText("add");
    // A missing port reads as 0 and is refused by the range test on the next line.
    int64_t port = json.GetInt("port", 0);
    if (!ValidHost(server) || port < 1 || port > 65535) return false;
    std::string id = json.GetText("id");
    if (id.empty()) return false;
    Value proxy = StartProxy("vmess", "", server, port);
    std::string name = json.GetText("ps");
    // The name is taken from "ps", then from the fragment, then from server and port.
    if (Trim(name).empty()) name = NameOr(fragment, server, port);
    proxy.SetText("name", name);
    proxy.SetText("uuid", id);
    // A negative "aid" is stored as 0.
    proxy.Set("alterId", Value::Number(json.GetInt("aid", 0) < 0 ? 0 : json.GetInt("aid", 0)));
    std::string cipher = ToLowerAscii(json.GetText("scy"));
    proxy.SetText("cipher", IsVmessCipher(cipher) ? cipher : "auto");
    StreamSettings s;
    s.network = json.GetText("net");
    // In the JSON form "type" is the header type and "net" the transport. In the query form "type"
    // is the transport, so the two readers must not be merged key by key.
    s.headerType = json.GetText("type");
    s.host = json.GetText("host");
    s.path = json.GetText("path");
    // The JSON form has no service name key of its own that is read here, so for grpc the path
    // serves as one.
    if (ToLowerAscii(s.network) == "grpc") s.serviceName = s.path;
    const Value* tls = json.Find("tls");
    // "tls" may be a boolean or a text. True becomes "tls", false becomes empty, and a text goes
    // to ApplyStream as written. Without the key security stays empty, which means no TLS.
    if (tls) s.security = tls->kind() == Value::Kind::Bool ? (tls->AsBool() ? "tls" : "") : tls->Text();
    s.sni = json.GetText("sni");
    s.alpn = json.GetText("alpn");
    s.fingerprint = json.GetText("fp");
    s.insecure = json.GetBool("allowInsecure") || json.GetBool("skip-cert-verify");
    ApplyStream(s, &proxy, "servername");
    proxy.Set("udp", Value::Bool(true));
    *out = std::move(proxy);
    return true;
  }
  // cipher:uuid@host:port with options in the query (the form of some iOS clients).
  size_t at = text.rfind('@');
  size_t colon = text.find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) return false;
  std::string rebuilt = "vmess://" + std::string(text.substr(colon + 1));
  QueryList q = ParseQuery(query);
  std::string name = Query(q, "remarks");
  if (name.empty()) name = UrlDecode(fragment, false);
  Value proxy;
  // The shared reader checks the host, port and id and fills in defaults: the cipher "auto" and
  // the name "host:port". The lines below replace these with what this form says, and keep the
  // default name if neither "remarks" nor the fragment gives one.
  if (!ParseQueryLink("vmess", rebuilt, &proxy)) return false;
  std::string cipher = ToLowerAscii(text.substr(0, colon));
  proxy.SetText("cipher", IsVmessCipher(cipher) ? cipher : "auto");
  if (!Trim(name).empty()) proxy.SetText("name", name);
  StreamSettings s;
  std::string obfs = ToLowerAscii(Query(q, "obfs"));
  // "websocket" becomes ws, and an empty or "none" obfs becomes tcp. Any other word is passed on
  // as the network name.
  s.network = obfs == "websocket" ? "ws" : (obfs.empty() || obfs == "none" ? "tcp" : obfs);
  s.host = Query(q, "obfsParam");
  s.path = Query(q, "path");
  s.security = QueryFlag(q, "tls") ? "tls" : "";
  s.sni = Query(q, "peer");
  s.insecure = QueryFlag(q, "allowInsecure");
  // The second run of ApplyStream on this proxy. The first had no settings from this link's query,
  // so this one puts the real network and TLS values in place.
  ApplyStream(s, &proxy, "servername");
  *out = std::move(proxy);
  return true;
}

// SIP002 (base64 or percent-encoded user part, plug-in in the query) and the legacy form
// in which the whole "method:password@host:port" is base64.
bool ParseShadowsocks(std::string_view link, Value* out) {
  std::string_view body = link.substr(link.find("://") + 3);
  // The name is later taken from this fragment, since the rebuilt link does not carry it.
  std::string_view fragment = CutAtFirst(&body, '#');
  std::string whole;
  // Declared outside the branches because the views in `u` point into it until the end of the
  // function.
  std::string rebuilt;
  if (body.find('@') == std::string_view::npos) {
    // Standard base64 may hold '/', so the text up to '?' is tried before the text up to a
    // path '/'.
    std::string_view main = body.substr(0, body.find('?'));
    if (!Base64Decode(main, &whole) || !LooksLikeText(whole) || whole.find('@') == std::string::npos) {
      main = body.substr(0, body.find_first_of("?/"));
      // There is no test for '@' on this second try. If it is missing, SplitUrl finds no user part
      // and the hasUserinfo test below refuses the link.
      if (!Base64Decode(main, &whole) || !LooksLikeText(whole)) return false;
    }
    // `main` is a prefix of the body, so its length is where the undecoded rest starts. A body of
    // base64 text and "/?plugin=x" leaves "/?plugin=x", which goes behind the decoded
    // "method:password@host:port".
    std::string_view tail = body.substr(main.size());
    rebuilt = "ss://" + whole + std::string(tail);
  } else {
    rebuilt = "ss://" + std::string(body);
  }
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(rebuilt, &u) || !u.hasUserinfo || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  // A ':' means the user part is plain "method:password". Otherwise percent escapes are undone
  // first, as base64 padding may arrive as "%3D", and then base64 is tried.
  std::string user = u.userinfo.find(':') == std::string_view::npos ? MaybeBase64(UrlDecode(u.userinfo, false))
                                                                    : UrlDecode(u.userinfo, false);
  // Only the first ':' separates, so in "method:k1:k2" the password is "k1:k2". An empty method is
  // refused, an empty password is not.
  size_t colon = user.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  Value proxy = StartProxy("ss", NameOr(fragment, u.host, port), u.host, port);
  proxy.SetText("cipher", ToLowerAscii(user.substr(0, colon)));
  proxy.SetText("password", user.substr(colon + 1));
  proxy.Set("udp", Value::Bool(true));
  QueryList q = ParseQuery(u.query);
  std::string plugin = Query(q, "plugin");
  if (!plugin.empty()) {
    std::vector<std::string_view> parts = SplitView(plugin, ';');
    std::string pluginName(Trim(parts[0]));
    Value opts = Value::MakeObject();
    bool tls = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view part = Trim(parts[i]);
      size_t eq = part.find('=');
      // Without '=' `eq` is npos and substr gives the whole part, so a bare "tls" is a key with an
      // empty value.
      std::string_view key = part.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      if (key == "tls") {
        tls = true;
      } else if (key == "obfs" || key == "mode") {
        opts.SetText("mode", value);
      } else if (key == "obfs-host" || key == "host") {
        opts.SetText("host", value);
      } else if (key == "path" || key == "obfs-uri") {
        opts.SetText("path", value);
      } else if (key == "mux") {
        opts.Set("mux", Value::Bool(Value::String(value).AsBool(true)));
      }
    }
    // One order of options whatever order the link had, so that equal links read equal.
    Value ordered = Value::MakeObject();
    // Done before the copy below, so that the default mode takes its place in the fixed order too.
    if (pluginName.find("v2ray") != std::string::npos && !opts.Has("mode")) opts.SetText("mode", "websocket");
    for (const char* key : {"mode", "host", "path", "mux"}) {
      if (const Value* v = opts.Find(key)) ordered.Set(key, *v);
    }
    opts = std::move(ordered);
    // Any name that contains "obfs", such as "obfs-local" or "simple-obfs", becomes "obfs". A name
    // that matches neither family is kept as the link wrote it.
    if (pluginName.find("obfs") != std::string::npos) {
      proxy.SetText("plugin", "obfs");
    } else if (pluginName.find("v2ray") != std::string::npos) {
      proxy.SetText("plugin", "v2ray-plugin");
      // Added after the ordering, so it comes last. For the other plug-ins the tls option is not
      // carried over.
      if (tls) opts.Set("tls", Value::Bool(true));
    } else {
      proxy.SetText("plugin", pluginName);
    }
    proxy.Set("plugin-opts", std::move(opts));
  }
  if (QueryFlag(q, "uot") || QueryFlag(q, "udp-over-tcp")) proxy.Set("udp-over-tcp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

// ssr://base64(host:port:protocol:method:obfs:base64(password)/?obfsparam=..&remarks=..)
bool ParseShadowsocksR(std::string_view link, Value* out) {
  std::string_view body = link.substr(link.find("://") + 3);
  std::string decoded;
  if (!Base64Decode(body, &decoded)) return false;
  std::string_view text = decoded;
  std::string_view query;
  // "/?" is looked for first so that the '/' does not stay on the password field. The plain '?'
  // covers links that leave the slash out, and the cut below skips two characters or one to match.
  size_t question = text.find("/?");
  if (question == std::string_view::npos) question = text.find('?');
  if (question != std::string_view::npos) {
    query = text.substr(text[question] == '/' ? question + 2 : question + 1);
    text = text.substr(0, question);
  }
  // From the right: the password, obfs, method, protocol and port; the host is the rest,
  // which lets an IPv6 host keep its colons.
  std::string_view fields[5];
  // The fields end up as port, protocol, method, obfs and password in 0 to 4.
  // "2001:db8::1:8388:origin:aes-256-cfb:plain:cHc=" gives "cHc=" in 4 and "8388" in 0, and leaves
  // "2001:db8::1" as the host. Fewer than five colons refuse the link.
  for (int i = 4; i >= 0; --i) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    fields[i] = text.substr(colon + 1);
    text = text.substr(0, colon);
  }
  std::string_view host = text;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int64_t port = 0;
  if (!ValidHost(host) || !ParseInt(fields[0], 1, 65535, &port)) return false;
  QueryList q = ParseQuery(query);
  // Values in the query are base64 themselves. One that does not decode is taken as plain text,
  // and the password below gets the same treatment.
  auto b64 = [&](std::string_view key) {
    std::string v;
    std::string raw = Query(q, key);
    return Base64Decode(raw, &v) ? v : raw;
  };
  std::string password;
  if (!Base64Decode(fields[4], &password)) password = std::string(fields[4]);
  std::string name = b64("remarks");
  if (Trim(name).empty()) name = std::string(host) + ":" + std::to_string(port);
  Value proxy = StartProxy("ssr", name, host, port);
  proxy.SetText("cipher", ToLowerAscii(fields[2]));
  proxy.SetText("password", password);
  proxy.SetText("protocol", fields[1]);
  proxy.SetText("obfs", fields[3]);
  proxy.SetText("obfs-param", b64("obfsparam"));
  proxy.SetText("protocol-param", b64("protoparam"));
  std::string group = b64("group");
  if (!group.empty()) proxy.SetText("group", group);
  proxy.Set("udp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

bool ParseHysteria(std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  QueryList q = ParseQuery(u.query);
  Value proxy = StartProxy("hysteria", NameOr(u.fragment, u.host, port), u.host, port);
  // A port list is kept whole in "ports" while "port" holds its first number: "443,1000-2000"
  // gives port 443 and the full text beside it.
  if (u.port.find_first_of(",-") != std::string_view::npos) proxy.SetText("ports", u.port);
  // Here the query wins over the user part. ParseHysteria2 asks in the opposite order.
  std::string auth = Query(q, "auth");
  if (auth.empty()) auth = UrlDecode(u.userinfo, false);
  proxy.SetText("auth-str", auth);
  std::string up = Query(q, "upmbps");
  std::string down = Query(q, "downmbps");
  proxy.SetText("up", up.empty() ? Query(q, "up") : up);
  proxy.SetText("down", down.empty() ? Query(q, "down") : down);
  SetIfNotEmpty(&proxy, "protocol", Query(q, "protocol"));
  std::string obfs = Query(q, "obfsParam");
  if (obfs.empty() && ToLowerAscii(Query(q, "obfs")) != "xplus") obfs = Query(q, "obfs");
  SetIfNotEmpty(&proxy, "obfs", obfs);
  std::string sni = Query(q, "peer");
  if (sni.empty()) sni = Query(q, "sni");
  SetIfNotEmpty(&proxy, "sni", sni);
  std::string alpn = Query(q, "alpn");
  if (!alpn.empty()) proxy.Set("alpn", ListOf(alpn));
  proxy.Set("skip-cert-verify", Value::Bool(QueryFlag(q, "insecure")));
  *out = std::move(proxy);
  return true;
}

bool ParseHysteria2(std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host)) return false;
  // The port may be left out (443) or be a port-hopping list.
  if (u.port.empty()) {
    port = 443;
  } else if (!ReadPort(u.port, &port)) {
    return false;
  }
  QueryList q = ParseQuery(u.query);
  Value proxy = StartProxy("hysteria2", NameOr(u.fragment, u.host, port), u.host, port);
  if (u.port.find_first_of(",-") != std::string_view::npos) proxy.SetText("ports", u.port);
  // The whole user part is the password, with any ':' in it. The "auth" query key is read only
  // when the user part is empty.
  std::string auth = UrlDecode(u.userinfo, false);
  if (auth.empty()) auth = Query(q, "auth");
  proxy.SetText("password", auth);
  std::string obfs = Query(q, "obfs");
  // "none" is treated like a missing obfs. Otherwise obfs-password is written even when it is
  // empty.
  if (!obfs.empty() && ToLowerAscii(obfs) != "none") {
    proxy.SetText("obfs", obfs);
    proxy.SetText("obfs-password", Query(q, "obfs-password"));
  }
  SetIfNotEmpty(&proxy, "sni", Query(q, "sni"));
  std::string alpn = Query(q, "alpn");
  if (!alpn.empty()) proxy.Set("alpn", ListOf(alpn));
  proxy.Set("skip-cert-verify", Value::Bool(QueryFlag(q, "insecure")));
  // This is the pin of the server certificate, a different thing from the "client-fingerprint"
  // that ApplyStream writes.
  SetIfNotEmpty(&proxy, "fingerprint", Query(q, "pinSHA256"));
  SetIfNotEmpty(&proxy, "up", Query(q, "upmbps"));
  SetIfNotEmpty(&proxy, "down", Query(q, "downmbps"));
  proxy.Set("udp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

bool ParseTuic(std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  std::string user = UrlDecode(u.userinfo, false);
  if (user.empty()) return false;
  QueryList q = ParseQuery(u.query);
  Value proxy = StartProxy("tuic", NameOr(u.fragment, u.host, port), u.host, port);
  // The first ':' separates, so "ID:b:c" gives the uuid "ID" and the password "b:c".
  size_t colon = user.find(':');
  if (colon == std::string::npos) {
    proxy.SetText("token", user);  // TUIC version 4 knows only a token
  } else {
    proxy.SetText("uuid", user.substr(0, colon));
    proxy.SetText("password", user.substr(colon + 1));
  }
  // Both the underscore and the hyphen spelling are read, the underscore first. The relay mode
  // below works the same way.
  std::string cc = Query(q, "congestion_control");
  if (cc.empty()) cc = Query(q, "congestion-controller");
  SetIfNotEmpty(&proxy, "congestion-controller", cc);
  std::string relay = Query(q, "udp_relay_mode");
  if (relay.empty()) relay = Query(q, "udp-relay-mode");
  SetIfNotEmpty(&proxy, "udp-relay-mode", relay);
  std::string alpn = Query(q, "alpn");
  if (!alpn.empty()) proxy.Set("alpn", ListOf(alpn));
  SetIfNotEmpty(&proxy, "sni", Query(q, "sni"));
  proxy.Set("skip-cert-verify", Value::Bool(QueryFlag(q, "allow_insecure") || QueryFlag(q, "insecure")));
  if (QueryFlag(q, "disable_sni")) proxy.Set("disable-sni", Value::Bool(true));
  proxy.Set("udp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

// socks, socks4, socks4a, socks5, socks5h, http, https, ssh: scheme://[user[:pass]@]host:port.
// The user part may be base64 as some clients write socks links.
bool ParsePlain(std::string_view scheme, std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host)) return false;
  // Only http, https and ssh have a default port here. A socks link without one is refused.
  if (u.port.empty()) {
    if (scheme == "http") port = 80;
    else if (scheme == "https") port = 443;
    else if (scheme == "ssh") port = 22;
    else return false;
  } else if (!ParseInt(u.port, 1, 65535, &port)) {
    // Unlike ReadPort this takes a single number, so "1080,1090" is refused.
    return false;
  }
  Value proxy = StartProxy(scheme, NameOr(u.fragment, u.host, port), u.host, port);
  if (u.hasUserinfo) {
    // Split before decoding: an escaped ':' belongs to the user name or password.
    std::string name, password;
    size_t colon = u.userinfo.find(':');
    if (colon != std::string_view::npos) {
      name = UrlDecode(u.userinfo.substr(0, colon), false);
      password = UrlDecode(u.userinfo.substr(colon + 1), false);
    } else {
      // With no plain ':' the whole part may be base64: "dXNlcjpwYXNz" gives "user:pass", which is
      // then split. A text still without ':' is a user name with an empty password.
      std::string user = MaybeBase64(UrlDecode(u.userinfo, false));
      size_t c = user.find(':');
      name = user.substr(0, c);
      password = c == std::string::npos ? std::string() : user.substr(c + 1);
    }
    proxy.SetText("username", name);
    proxy.SetText("password", password);
  }
  if (scheme == "https") proxy.Set("tls", Value::Bool(true));
  // ssh gets no "udp" key at all, while http and https get an explicit false.
  if (scheme != "ssh") proxy.Set("udp", Value::Bool(scheme != "http" && scheme != "https"));
  *out = std::move(proxy);
  return true;
}

// wireguard://privatekey@host:port?publickey=..&address=..&mtu=..&reserved=..
bool ParseWireguard(std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  QueryList q = ParseQuery(u.query);
  Value proxy = StartProxy("wireguard", NameOr(u.fragment, u.host, port), u.host, port);
  proxy.SetText("private-key", UrlDecode(u.userinfo, false));
  std::string address = Query(q, "address");
  if (address.empty()) address = Query(q, "ip");
  for (std::string_view a : SplitView(address, ',')) {
    a = Trim(a);
    std::string_view ip = a.substr(0, a.find('/'));
    if (ip.empty()) continue;
    proxy.SetText(ip.find(':') == std::string_view::npos ? "ip" : "ipv6", ip);
  }
  std::string key = Query(q, "publickey");
  if (key.empty()) key = Query(q, "public-key");
  proxy.SetText("public-key", key);
  SetIfNotEmpty(&proxy, "pre-shared-key", Query(q, "presharedkey"));
  int64_t mtu = 0;
  // An mtu that is missing or outside 576 to 65535 is left out and does not refuse the link.
  if (ParseInt(Query(q, "mtu"), 576, 65535, &mtu)) proxy.Set("mtu", Value::Number(mtu));
  std::string reserved = Query(q, "reserved");
  // "1,2,3" is stored as a list of three texts, not of numbers.
  if (!reserved.empty()) proxy.Set("reserved", ListOf(reserved));
  proxy.Set("udp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

bool ParseSnell(std::string_view link, Value* out) {
  UrlParts u;
  int64_t port = 0;
  if (!SplitUrl(link, &u) || !ValidHost(u.host) || !ReadPort(u.port, &port)) return false;
  QueryList q = ParseQuery(u.query);
  Value proxy = StartProxy("snell", NameOr(u.fragment, u.host, port), u.host, port);
  std::string psk = UrlDecode(u.userinfo, false);
  // The key may stand in the user part or in the query, and the user part wins.
  if (psk.empty()) psk = Query(q, "psk");
  proxy.SetText("psk", psk);
  int64_t version = 0;
  // A version outside 1 to 5 is left out, and the link is still accepted.
  if (ParseInt(Query(q, "version"), 1, 5, &version)) proxy.Set("version", Value::Number(version));
  std::string obfs = Query(q, "obfs");
  if (!obfs.empty()) {
    Value opts = Value::MakeObject();
    opts.SetText("mode", obfs);
    SetIfNotEmpty(&opts, "host", Query(q, "obfs-host"));
    proxy.Set("obfs-opts", std::move(opts));
  }
  proxy.Set("udp", Value::Bool(true));
  *out = std::move(proxy);
  return true;
}

// Aliases meet here: "trojan-go" becomes trojan, "hy2" hysteria2 and "wg" wireguard. What reaches
// the last line is the socks schemes, http, https and ssh, since LinkScheme lets through nothing
// but the table. A scheme added to the table without a branch here would be read by ParsePlain.
bool ParseSingleLink(std::string_view link, Value* proxy) {
  std::string scheme = LinkScheme(link);
  if (scheme.empty()) return false;
  if (scheme == "vmess") return ParseVmess(link, proxy);
  if (scheme == "vless") return ParseQueryLink("vless", link, proxy);
  if (scheme == "trojan" || scheme == "trojan-go") return ParseQueryLink("trojan", link, proxy);
  if (scheme == "ss" || scheme == "shadowsocks") return ParseShadowsocks(link, proxy);
  if (scheme == "ssr" || scheme == "shadowsocksr") return ParseShadowsocksR(link, proxy);
  if (scheme == "hysteria") return ParseHysteria(link, proxy);
  if (scheme == "hysteria2" || scheme == "hy2") return ParseHysteria2(link, proxy);
  if (scheme == "tuic") return ParseTuic(link, proxy);
  if (scheme == "wireguard" || scheme == "wg") return ParseWireguard(link, proxy);
  if (scheme == "snell") return ParseSnell(link, proxy);
  return ParsePlain(scheme, link, proxy);
}

}  // namespace

// Compares exactly, so the caller has to lower-case the text first, as LinkScheme does.
bool IsKnownScheme(std::string_view lowerScheme) {
  for (const char* s : kSchemes) {
    if (lowerScheme == s) return true;
  }
  return false;
}

std::string LinkScheme(std::string_view link) {
  size_t sep = link.find("://");
  // The limit of 16 keeps a long text with a late "://" from being copied. The longest scheme in
  // the table, "shadowsocksr", has 12 characters.
  if (sep == std::string_view::npos || sep == 0 || sep > 16) return std::string();
  std::string scheme = ToLowerAscii(link.substr(0, sep));
  return IsKnownScheme(scheme) ? scheme : std::string();
}

bool ParseProxyLink(std::string_view link, Value* proxy) {
  link = Trim(link);
  // The program's import can hand over an object text with the ',' that separated it from
  // the one before.
  while (!link.empty() && link[0] == ',') link = Trim(link.substr(1));
  // The length is tested after trimming, so outer blanks and leading commas do not count towards
  // it.
  if (link.empty() || link.size() > kMaxLinkLength) return false;
  // JSON is handled before the chain test, because a "|^" inside one of its strings must not split
  // the object.
  if (link[0] == '{') {
    Value object;
    if (!ParseJson(link, &object) || !object.IsObject()) return false;
    if (!NormalizeProxy(&object)) return false;
    *proxy = std::move(object);
    return true;
  }
  size_t chain = link.rfind("|^");
  // rfind took the last "|^", so the rest holds no other and this calls itself only once:
  // "a|^b|^c" reads "c". The rest is trimmed again and may be a JSON object. An empty rest is
  // refused.
  if (chain != std::string_view::npos) return ParseProxyLink(link.substr(chain + 2), proxy);
  Value parsed;
  if (!ParseSingleLink(link, &parsed)) return false;
  *proxy = std::move(parsed);
  return true;
}

bool ParseProxyLine(std::string_view line, Value* proxy) {
  std::vector<std::string_view> fields = SplitView(Trim(line), ',');
  // Exactly five fields, empty ones included: "socks5,host,,,1080" is accepted, while a ',' inside
  // a password makes six and refuses the line.
  if (fields.size() != 5) return false;
  for (std::string_view& f : fields) f = Trim(f);
  const std::string type = ToLowerAscii(fields[0]);
  if (type != "socks4" && type != "socks4a" && type != "socks5" && type != "http" && type != "https") return false;
  std::string_view host = fields[1];
  // "[::1]" becomes "::1". A bracket still left after this makes the host invalid below.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int64_t port = 0;
  // A host with one ':' is a host with a port glued on, not an IPv6 address.
  const size_t colons = static_cast<size_t>(std::count(host.begin(), host.end(), ':'));
  // "host:80" has one ':' and is refused, while "::1" has two and passes.
  if (!ValidHost(host) || host.find_first_of("[]") != std::string_view::npos || colons == 1 ||
      !ParseInt(fields[4], 1, 65535, &port)) {
    return false;
  }
  Value parsed = StartProxy(type, NameOr(std::string_view(), host, port), host, port);
  // If either is given, both keys are written, one of them perhaps empty. The fields are taken as
  // they stand, without percent or base64 decoding.
  if (!fields[2].empty() || !fields[3].empty()) {
    parsed.SetText("username", fields[2]);
    parsed.SetText("password", fields[3]);
  }
  if (type == "https") parsed.Set("tls", Value::Bool(true));
  parsed.Set("udp", Value::Bool(type != "http" && type != "https"));
  *proxy = std::move(parsed);
  return true;
}

}  // namespace proxycore
