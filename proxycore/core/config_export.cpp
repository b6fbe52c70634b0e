/*
 * Turns a text of proxy links, one per line, into a whole client configuration: YAML for clash,
 * JSON for sing-box and v2ray. Each export first runs UniqueProxies, which parses the lines,
 * splits chains into hops and gives every proxy a distinct name; a converter for the client then
 * maps each proxy to that client's vocabulary or rejects it. The list order matters: a hop comes
 * before the hop that goes through it, so the exporters can tell from what they have already kept
 * whether a later hop may stay. The outcome goes into the caller's template if that parses to an
 * object, otherwise into a small built-in configuration.
 */
#include "proxycore/core/config_export.h"

#include <map>
#include <set>

#include "proxycore/core/extract.h"
#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"
#include "proxycore/core/value.h"

namespace proxycore {

namespace {

// Port of the clash and sing-box listeners when the caller gives none or one outside 1 to 65535.
// The v2ray export has its own default.
constexpr int kDefaultMixedPort = 7890;

// One proxy of an export. A chain's hops are exported one by one, each later hop reaching its
// server through the hop before it (`via`); only a chain's last hop is offered for selection.
struct ExportProxy {
  // The parsed proxy. Its "name" has already been made unique, so it can serve as a key and as a
  // tag.
  Value proxy;
  // Unique name of the hop before this one; empty for a first hop and for a proxy that is not in a
  // chain.
  std::string via;
  // A proxy alone on its line is its own last hop, so it is selectable too.
  bool selectable = true;
};

// The proxies of a link list, with names made unique as every configuration requires.
std::vector<ExportProxy> UniqueProxies(std::string_view links) {
  std::vector<ExportProxy> out;
  // Shared by all lines and all hops, so a hop can't take the name of a proxy from another line
  // either.
  std::set<std::string> names;
  // Three proxies named "A" become "A", "A (2)" and "A (3)". insert() both tests and reserves a
  // name, so the loop runs on while the candidate is taken, also when a link already carried the
  // literal name "A (2)". The final name is returned so that the next hop can refer to it.
  auto unique = [&](Value* proxy) {
    std::string base = proxy->GetText("name");
    std::string name = base;
    for (int n = 2; !names.insert(name).second; ++n) name = base + " (" + std::to_string(n) + ")";
    proxy->SetText("name", name);
    return name;
  };
  for (std::string_view line : SplitView(links, '\n')) {
    line = Trim(line);
    if (line.empty()) continue;
    std::vector<Value> hops;
    bool complete = true;
    size_t start = 0;
    // A line that starts like an object is parsed as one proxy and not searched for "|^", so that
    // pair of characters inside one of its strings doesn't split it.
    if (line[0] == '{' || line[0] == ',') {
      Value proxy;
      complete = ParseProxyLink(line, &proxy);
      // Pushed even when parsing failed; the check on complete below then drops the whole line.
      hops.push_back(std::move(proxy));
    } else {
      for (;;) {
        // "|^" stands between the hops of a chain. For "a|^b" sep is 1, the first hop is the one
        // character before it, and start moves to 3, where "b" begins. With no further separator
        // the rest of the line is the last hop.
        size_t sep = line.find("|^", start);
        Value proxy;
        if (!ParseProxyLink(line.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start),
                            &proxy)) {
          complete = false;  // a chain with a broken hop would leak traffic past it
          break;
        }
        hops.push_back(std::move(proxy));
        if (sep == std::string_view::npos) break;
        start = sep + 2;
      }
    }
    if (!complete || hops.empty()) continue;
    std::string previous;
    for (size_t i = 0; i < hops.size(); ++i) {
      ExportProxy entry;
      entry.proxy = std::move(hops[i]);
      // via must be set before unique() overwrites previous. If "A" is already taken, a chain of
      // "A" and "B" gives "A (2)" with no via, then "B" via "A (2)": the link uses the final name,
      // not the one in the source text.
      entry.via = previous;
      entry.selectable = i + 1 == hops.size();
      previous = unique(&entry.proxy);
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// Text that is not a number from 1 to 65535, such as "70000" or an empty port, gives the fallback,
// so the result always fits a port field.
int PortOr(std::string_view text, int fallback) {
  int64_t port = 0;
  return ParseInt(text, 1, 65535, &port) ? static_cast<int>(port) : fallback;
}

Value StringList(const std::vector<std::string>& items) {
  Value list = Value::MakeArray();
  for (const std::string& item : items) list.Append(Value::String(item));
  return list;
}

// Reads a field that may hold a list or one text with commas: "h2, http/1.1" gives two trimmed
// entries and empty pieces are dropped. Array items are taken as they are, and nested objects or
// arrays among them are skipped. A null pointer gives an empty list, so callers can pass the
// result of Find directly.
std::vector<std::string> ListTexts(const Value* v) {
  std::vector<std::string> out;
  if (!v) return out;
  if (v->IsScalar()) {
    for (std::string_view piece : SplitView(v->Text(), ',')) {
      if (!Trim(piece).empty()) out.emplace_back(Trim(piece));
    }
  }
  for (const Value& item : v->Items()) {
    if (item.IsScalar()) out.push_back(item.Text());
  }
  return out;
}

// ---- clash ----

// The clash vocabulary for the families the program names differently.
bool ToClashProxy(Value* proxy) {
  std::string type = proxy->GetText("type");
  if (type == "socks" || type == "socks5" || type == "socks5h") {
    proxy->SetText("type", "socks5");
  } else if (type == "https") {
    // Clash describes an HTTPS proxy as an http proxy with TLS switched on, so the flag must be
    // set together with the new type.
    proxy->SetText("type", "http");
    proxy->Set("tls", Value::Bool(true));
  } else if (type == "socks4" || type == "socks4a") {
    return false;  // clash cores have no SOCKS4 client
  }
  // Types not named above pass with their keys untouched.
  return true;
}

// Accepts only letters, digits, '-', '_' and '.', so text with a space, ':' or '#', which mean
// something in YAML, goes to the quoted form. Empty text is not plain either: unquoted it would
// read as null.
bool IsPlainKey(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

void WriteScalar(const Value& v, std::string* out) {
  // IsPlainKey must come first, since it rules out empty text before Text()[0] is read. A string
  // that starts with a digit or equals one of these words keeps its quotes, otherwise a YAML
  // reader could change its type: the password "12345" stays a string, while a numeric port 443 is
  // written bare.
  if (v.kind() == Value::Kind::String && IsPlainKey(v.Text()) && !(v.Text()[0] >= '0' && v.Text()[0] <= '9') &&
      v.Text() != "true" && v.Text() != "false" && v.Text() != "null" && v.Text() != "yes" && v.Text() != "no" &&
      v.Text() != "on" && v.Text() != "off" && v.Text() != "y" && v.Text() != "n") {
    out->append(v.Text());
  } else {
    out->append(ToJson(v));  // JSON is YAML's double-quoted form and its flow collections
  }
}

void WriteKey(const std::string& key, std::string* out) {
  if (IsPlainKey(key)) {
    out->append(key);
  } else {
    out->append(ToJson(Value::String(key)));
  }
}

// Writes an object or array in block style; each line it starts begins with indent spaces, which
// the array branch relies on. A scalar passed in directly writes nothing. flowItems puts each
// array element on one line as JSON.
void WriteYaml(const Value& v, int indent, bool flowItems, std::string* out) {
  std::string pad(static_cast<size_t>(indent), ' ');
  if (v.IsObject()) {
    for (const auto& member : v.Members()) {
      out->append(pad);
      WriteKey(member.first, out);
      out->push_back(':');
      const Value& child = member.second;
      // Only containers with content move to the following lines. An empty one must be written as
      // {} or [] on the key's own line, because a key with nothing after it reads as null.
      if ((child.IsObject() && !child.Members().empty()) || (child.IsArray() && !child.Items().empty())) {
        out->push_back('\n');
        // A list may sit at its key's own indent in YAML, since "- " marks it, while a nested
        // object has to go two deeper. Lists under a "proxies" key, at any depth, get one-line
        // items; for lists of plain names this changes nothing.
        WriteYaml(child, child.IsArray() ? indent : indent + 2, member.first == "proxies", out);
      } else {
        out->push_back(' ');
        if (child.IsObject()) out->append("{}");
        else if (child.IsArray()) out->append("[]");
        else WriteScalar(child, out);
        out->push_back('\n');
      }
    }
  } else if (v.IsArray()) {
    for (const Value& item : v.Items()) {
      out->append(pad);
      out->append("- ");
      // Items without content take the inline path too, which guarantees that the nested text
      // below is never empty.
      if (item.IsScalar() || item.IsNull() || flowItems || (item.Items().empty() && item.Members().empty())) {
        if (item.IsObject() || item.IsArray()) out->append(ToJson(item));
        else WriteScalar(item, out);
        out->push_back('\n');
      } else {
        // The first member goes on the "- " line, the rest below it.
        std::string nested;
        // The nested text is indented by indent + 2, and cutting that many characters removes just
        // the padding of its first line, whose place "- " takes. At indent 0, "  name: A" and "
        // type: select" become "- name: A" and "  type: select", so both keys stay aligned.
        WriteYaml(item, indent + 2, false, &nested);
        out->append(nested.substr(static_cast<size_t>(indent) + 2));
      }
    }
  }
}

// ---- sing-box ----

Value SingboxTls(const Value& proxy, bool always) {
  // Callers decide whether TLS applies, so the block is enabled without a look at the proxy's own
  // "tls" key; trojan, for one, may not carry it.
  Value tls = Value::MakeObject();
  tls.Set("enabled", Value::Bool(true));
  // "servername" wins over "sni". With neither, server_name is left out rather than written empty.
  std::string sni = proxy.GetText("servername");
  if (sni.empty()) sni = proxy.GetText("sni");
  if (!sni.empty()) tls.SetText("server_name", sni);
  if (proxy.GetBool("skip-cert-verify")) tls.Set("insecure", Value::Bool(true));
  std::vector<std::string> alpn = ListTexts(proxy.Find("alpn"));
  if (!alpn.empty()) tls.Set("alpn", StringList(alpn));
  std::string fp = proxy.GetText("client-fingerprint");
  const Value* reality = proxy.Find("reality-opts");
  // The sing-box reality client needs uTLS, so the block is written for reality even without a
  // fingerprint, with "chrome" filled in. Without reality it appears only if the proxy names a
  // fingerprint.
  if (!fp.empty() || reality) {
    Value utls = Value::MakeObject();
    utls.Set("enabled", Value::Bool(true));
    utls.SetText("fingerprint", fp.empty() ? "chrome" : fp);
    tls.Set("utls", std::move(utls));
  }
  if (reality) {
    Value r = Value::MakeObject();
    r.Set("enabled", Value::Bool(true));
    r.SetText("public_key", reality->GetText("public-key"));
    r.SetText("short_id", reality->GetText("short-id"));
    tls.Set("reality", std::move(r));
  }
  (void)always;
  return tls;
}

void SingboxTransport(const Value& proxy, Value* out) {
  std::string network = proxy.GetText("network");
  Value t = Value::MakeObject();
  // Clash can also mark an HTTP upgrade as "ws" with the flag v2ray-http-upgrade, so the network
  // name alone doesn't settle the type.
  if (network == "ws" || network == "httpupgrade") {
    const Value* ws = proxy.Find("ws-opts");
    bool upgrade = network == "httpupgrade" || (ws && ws->GetBool("v2ray-http-upgrade"));
    t.SetText("type", upgrade ? "httpupgrade" : "ws");
    // Missing ws-opts or an empty path both give "/".
    std::string path = ws ? ws->GetText("path") : std::string();
    t.SetText("path", path.empty() ? "/" : path);
    if (ws) {
      if (const Value* headers = ws->Find("headers")) {
        std::string host = headers->GetText("Host");
        if (!host.empty()) {
          // The host goes to different places: a field of its own for httpupgrade, a Host header
          // for ws.
          if (upgrade) {
            t.SetText("host", host);
          } else {
            Value h = Value::MakeObject();
            h.SetText("Host", host);
            t.Set("headers", std::move(h));
          }
        }
      }
    }
  } else if (network == "grpc") {
    t.SetText("type", "grpc");
    const Value* grpc = proxy.Find("grpc-opts");
    t.SetText("service_name", grpc ? grpc->GetText("grpc-service-name") : std::string());
  } else if (network == "h2" || network == "http") {
    t.SetText("type", "http");
    // Hosts lie directly in h2-opts, but under headers in http-opts; both may be one text or a
    // list.
    const Value* opts = proxy.Find(network == "h2" ? "h2-opts" : "http-opts");
    if (opts) {
      std::vector<std::string> hosts =
          ListTexts(network == "h2" ? opts->Find("host") : (opts->Find("headers") ? opts->Find("headers")->Find("Host") : nullptr));
      if (!hosts.empty()) t.Set("host", StringList(hosts));
      std::vector<std::string> paths = ListTexts(opts->Find("path"));
      // The sing-box path is a single text, so of a list such as "/a", "/b" only "/a" is used.
      if (!paths.empty()) t.SetText("path", paths[0]);
    }
  } else {
    // Plain TCP ends here, before the Set below, so the outbound gets no transport entry at all.
    return;
  }
  out->Set("transport", std::move(t));
}

// Builds the outbound in a local value and hands it over only at the end, so *out is untouched
// when the result is false and the proxy has to be left out.
bool ToSingboxOutbound(const Value& proxy, Value* out) {
  std::string type = proxy.GetText("type");
  Value o = Value::MakeObject();
  // The fields that every type shares. The tag is the unique name, which the selector's list and
  // the "detour" of a later hop refer to.
  auto start = [&](std::string_view t) {
    o.SetText("type", t);
    o.SetText("tag", proxy.GetText("name"));
    o.SetText("server", proxy.GetText("server"));
    o.Set("server_port", Value::Number(proxy.GetInt("port")));
  };
  if (type == "vmess" || type == "vless" || type == "trojan") {
    start(type);
    if (type == "trojan") {
      o.SetText("password", proxy.GetText("password"));
    } else {
      o.SetText("uuid", proxy.GetText("uuid"));
    }
    if (type == "vmess") {
      std::string cipher = proxy.GetText("cipher");
      // An empty cipher lets the client choose.
      o.SetText("security", cipher.empty() ? "auto" : cipher);
      o.Set("alter_id", Value::Number(proxy.GetInt("alterId")));
    }
    if (type == "vless" && !proxy.GetText("flow").empty()) o.SetText("flow", proxy.GetText("flow"));
    // Trojan runs over TLS by definition, so it gets the block even when the proxy has no "tls"
    // key.
    if (proxy.GetBool("tls") || type == "trojan") o.Set("tls", SingboxTls(proxy, true));
    SingboxTransport(proxy, &o);
  } else if (type == "ss") {
    start("shadowsocks");
    o.SetText("method", proxy.GetText("cipher"));
    o.SetText("password", proxy.GetText("password"));
    std::string plugin = proxy.GetText("plugin");
    if (!plugin.empty()) {
      const Value* opts = proxy.Find("plugin-opts");
      std::string text;
      // The plugin has another name here, and its options become one text with ';' between them:
      // mode http and host h give "obfs=http;obfs-host=h".
      if (plugin == "obfs") {
        o.SetText("plugin", "obfs-local");
        if (opts) text = "obfs=" + opts->GetText("mode") + (opts->Has("host") ? ";obfs-host=" + opts->GetText("host") : "");
      } else if (plugin == "v2ray-plugin") {
        o.SetText("plugin", "v2ray-plugin");
        if (opts) {
          text = "mode=" + opts->GetText("mode");
          if (opts->Has("host")) text += ";host=" + opts->GetText("host");
          if (opts->Has("path")) text += ";path=" + opts->GetText("path");
          // tls is a bare word without a value in this option text, and may be stored as a boolean
          // or as the text "tls". A full result looks like "mode=websocket;host=h;path=/p;tls".
          if (opts->GetBool("tls") || opts->GetText("tls") == "tls") text += ";tls";
        }
      } else {
        // A server behind a plugin that can't be expressed is rejected, not exported as if it had
        // none.
        return false;
      }
      o.SetText("plugin_opts", text);
    }
  } else if (type == "hysteria") {
    start("hysteria");
    int64_t up = 0, down = 0;
    // Speeds may carry a unit, so only the leading digits count: for "100 Mbps" the first other
    // character is at 3, which leaves "100". For plain "100" the search finds nothing and substr
    // keeps the whole text.
    ParseInt(proxy.GetText("up").substr(0, proxy.GetText("up").find_first_not_of("0123456789")), 0, 100000, &up);
    ParseInt(proxy.GetText("down").substr(0, proxy.GetText("down").find_first_not_of("0123456789")), 0, 100000, &down);
    // Speeds that are absent, zero or start with no digit fall back to 10 up and 50 down.
    o.Set("up_mbps", Value::Number(up > 0 ? up : 10));
    o.Set("down_mbps", Value::Number(down > 0 ? down : 50));
    if (!proxy.GetText("obfs").empty()) o.SetText("obfs", proxy.GetText("obfs"));
    if (!proxy.GetText("auth-str").empty()) o.SetText("auth_str", proxy.GetText("auth-str"));
    o.Set("tls", SingboxTls(proxy, true));
  } else if (type == "hysteria2") {
    start("hysteria2");
    o.SetText("password", proxy.GetText("password"));
    if (!proxy.GetText("obfs").empty()) {
      // hysteria2 takes obfs as an object with type and password, whereas hysteria above takes a
      // single text.
      Value obfs = Value::MakeObject();
      obfs.SetText("type", proxy.GetText("obfs"));
      obfs.SetText("password", proxy.GetText("obfs-password"));
      o.Set("obfs", std::move(obfs));
    }
    o.Set("tls", SingboxTls(proxy, true));
  } else if (type == "tuic") {
    start("tuic");
    o.SetText("uuid", proxy.GetText("uuid"));
    o.SetText("password", proxy.GetText("password"));
    if (!proxy.GetText("congestion-controller").empty()) o.SetText("congestion_control", proxy.GetText("congestion-controller"));
    if (!proxy.GetText("udp-relay-mode").empty()) o.SetText("udp_relay_mode", proxy.GetText("udp-relay-mode"));
    o.Set("tls", SingboxTls(proxy, true));
  } else if (type == "socks" || type == "socks4" || type == "socks4a" || type == "socks5" || type == "socks5h") {
    start("socks");
    // All of the SOCKS names share one outbound type and differ only in version; "socks", "socks5"
    // and "socks5h" all mean 5.
    o.SetText("version", type == "socks4" ? "4" : (type == "socks4a" ? "4a" : "5"));
    // The username decides whether credentials are written; a password without one is dropped.
    if (!proxy.GetText("username").empty()) {
      o.SetText("username", proxy.GetText("username"));
      o.SetText("password", proxy.GetText("password"));
    }
  } else if (type == "http" || type == "https") {
    start("http");
    if (!proxy.GetText("username").empty()) {
      o.SetText("username", proxy.GetText("username"));
      o.SetText("password", proxy.GetText("password"));
    }
    if (type == "https" || proxy.GetBool("tls")) o.Set("tls", SingboxTls(proxy, true));
  } else if (type == "ssh") {
    start("ssh");
    o.SetText("user", proxy.GetText("username"));
    if (!proxy.GetText("password").empty()) o.SetText("password", proxy.GetText("password"));
    if (!proxy.GetText("private-key").empty()) o.SetText("private_key", proxy.GetText("private-key"));
  } else if (type == "wireguard") {
    start("wireguard");
    std::vector<std::string> addresses;
    // The outbound wants prefixes, so each single address gets the full length of its family: 32
    // bits for IPv4, 128 for IPv6.
    if (!proxy.GetText("ip").empty()) addresses.push_back(proxy.GetText("ip") + "/32");
    if (!proxy.GetText("ipv6").empty()) addresses.push_back(proxy.GetText("ipv6") + "/128");
    o.Set("local_address", StringList(addresses));
    o.SetText("private_key", proxy.GetText("private-key"));
    std::string publicKey = proxy.GetText("public-key");
    const Value* peers = proxy.Find("peers");
    // The key may be on the proxy itself or in its peer list; the proxy's own key wins, and of the
    // peers only the first is looked at.
    if (publicKey.empty() && peers && !peers->Items().empty()) publicKey = peers->Items()[0].GetText("public-key");
    o.SetText("peer_public_key", publicKey);
    // An MTU that is absent or zero is left out, so the client's default applies.
    if (proxy.GetInt("mtu") > 0) o.Set("mtu", Value::Number(proxy.GetInt("mtu")));
  } else {
    return false;  // ssr and snell have no sing-box outbound
  }
  *out = std::move(o);
  return true;
}

// ---- v2ray ----

bool V2rayStream(const Value& proxy, Value* out) {
  Value s = Value::MakeObject();
  std::string network = proxy.GetText("network");
  // No network named means plain TCP. It is set explicitly because an unknown name is refused
  // below, and empty text would otherwise be refused with it.
  if (network.empty()) network = "tcp";
  if (network == "ws") {
    s.SetText("network", "ws");
    Value ws = Value::MakeObject();
    const Value* opts = proxy.Find("ws-opts");
    std::string path = opts ? opts->GetText("path") : std::string();
    ws.SetText("path", path.empty() ? "/" : path);
    if (opts && opts->Find("headers") && !opts->Find("headers")->GetText("Host").empty()) {
      Value headers = Value::MakeObject();
      headers.SetText("Host", opts->Find("headers")->GetText("Host"));
      ws.Set("headers", std::move(headers));
    }
    s.Set("wsSettings", std::move(ws));
  } else if (network == "grpc") {
    s.SetText("network", "grpc");
    Value grpc = Value::MakeObject();
    const Value* opts = proxy.Find("grpc-opts");
    grpc.SetText("serviceName", opts ? opts->GetText("grpc-service-name") : std::string());
    s.Set("grpcSettings", std::move(grpc));
  } else if (network == "h2") {
    // The names cross here: clash's h2 is v2ray's "http" transport, while clash's http, in the
    // next branch, is plain "tcp" with a header that imitates an HTTP request.
    s.SetText("network", "http");
    Value http = Value::MakeObject();
    const Value* opts = proxy.Find("h2-opts");
    std::vector<std::string> hosts = ListTexts(opts ? opts->Find("host") : nullptr);
    if (!hosts.empty()) http.Set("host", StringList(hosts));
    http.SetText("path", opts && !opts->GetText("path").empty() ? opts->GetText("path") : "/");
    s.Set("httpSettings", std::move(http));
  } else if (network == "http") {
    s.SetText("network", "tcp");
    const Value* opts = proxy.Find("http-opts");
    Value request = Value::MakeObject();
    std::vector<std::string> paths = ListTexts(opts ? opts->Find("path") : nullptr);
    // The request takes a list of paths, so the default is a list holding "/" as well.
    request.Set("path", StringList(paths.empty() ? std::vector<std::string>{"/"} : paths));
    const Value* headers = opts ? opts->Find("headers") : nullptr;
    std::vector<std::string> hosts = ListTexts(headers ? headers->Find("Host") : nullptr);
    if (!hosts.empty()) {
      Value h = Value::MakeObject();
      h.Set("Host", StringList(hosts));
      request.Set("headers", std::move(h));
    }
    Value header = Value::MakeObject();
    header.SetText("type", "http");
    header.Set("request", std::move(request));
    Value tcp = Value::MakeObject();
    tcp.Set("header", std::move(header));
    s.Set("tcpSettings", std::move(tcp));
  } else if (network == "tcp") {
    s.SetText("network", "tcp");
  } else {
    // The caller then drops the whole proxy, since a stream of another kind could not talk to the
    // server.
    return false;  // transports this configuration does not describe
  }
  std::string type = proxy.GetText("type");
  const Value* reality = proxy.Find("reality-opts");
  std::string sni = proxy.GetText("servername");
  if (sni.empty()) sni = proxy.GetText("sni");
  // Tested before TLS because "security" holds one value: a proxy with reality-opts and "tls" set
  // must come out as reality.
  if (reality) {
    s.SetText("security", "reality");
    Value r = Value::MakeObject();
    r.SetText("serverName", sni);
    r.SetText("publicKey", reality->GetText("public-key"));
    r.SetText("shortId", reality->GetText("short-id"));
    // Reality always gets a fingerprint, "chrome" if none is named, while the TLS branch writes
    // one only when the proxy has it.
    r.SetText("fingerprint", proxy.GetText("client-fingerprint").empty() ? "chrome" : proxy.GetText("client-fingerprint"));
    if (!reality->GetText("spider-x").empty()) r.SetText("spiderX", reality->GetText("spider-x"));
    s.Set("realitySettings", std::move(r));
  } else if (proxy.GetBool("tls") || type == "trojan" || type == "https") {
    s.SetText("security", "tls");
    Value tls = Value::MakeObject();
    if (!sni.empty()) tls.SetText("serverName", sni);
    if (proxy.GetBool("skip-cert-verify")) tls.Set("allowInsecure", Value::Bool(true));
    std::vector<std::string> alpn = ListTexts(proxy.Find("alpn"));
    if (!alpn.empty()) tls.Set("alpn", StringList(alpn));
    if (!proxy.GetText("client-fingerprint").empty()) tls.SetText("fingerprint", proxy.GetText("client-fingerprint"));
    s.Set("tlsSettings", std::move(tls));
  } else {
    s.SetText("security", "none");
  }
  *out = std::move(s);
  return true;
}

// The ciphers that pass into a v2ray export, compared by exact spelling; a shadowsocks proxy with
// another one is left out.
bool IsV2rayShadowsocksMethod(const std::string& m) {
  return m == "aes-128-gcm" || m == "aes-256-gcm" || m == "chacha20-poly1305" || m == "chacha20-ietf-poly1305" ||
         m == "aes-128-cfb" || m == "aes-256-cfb" || m == "chacha20" || m == "chacha20-ietf" || m == "none" ||
         m == "plain";
}

// The tag comes from the caller, not from the proxy's name, because v2ray routing goes by tag
// prefixes. As in the sing-box converter, *out is written only on success.
bool ToV2rayOutbound(const Value& proxy, const std::string& tag, Value* out) {
  std::string type = proxy.GetText("type");
  Value o = Value::MakeObject();
  o.SetText("tag", tag);
  Value settings = Value::MakeObject();
  Value server = Value::MakeObject();
  // Address and port are common to all types, but the finished server object is nested
  // differently: vmess and vless put it in "vnext" with a user list, the others in "servers". It
  // is moved there, so nothing may be added to it afterwards.
  server.SetText("address", proxy.GetText("server"));
  server.Set("port", Value::Number(proxy.GetInt("port")));
  if (type == "vmess" || type == "vless") {
    o.SetText("protocol", type);
    Value user = Value::MakeObject();
    user.SetText("id", proxy.GetText("uuid"));
    if (type == "vmess") {
      user.Set("alterId", Value::Number(proxy.GetInt("alterId")));
      std::string cipher = proxy.GetText("cipher");
      user.SetText("security", cipher.empty() ? "auto" : cipher);
    } else {
      // VLESS has no encryption of its own, and v2ray wants that stated explicitly.
      user.SetText("encryption", "none");
      if (!proxy.GetText("flow").empty()) user.SetText("flow", proxy.GetText("flow"));
    }
    Value users = Value::MakeArray();
    users.Append(std::move(user));
    server.Set("users", std::move(users));
    Value vnext = Value::MakeArray();
    vnext.Append(std::move(server));
    settings.Set("vnext", std::move(vnext));
  } else if (type == "trojan") {
    o.SetText("protocol", "trojan");
    server.SetText("password", proxy.GetText("password"));
    Value servers = Value::MakeArray();
    servers.Append(std::move(server));
    settings.Set("servers", std::move(servers));
  } else if (type == "ss") {
    std::string method = proxy.GetText("cipher");
    // A proxy that needs a plugin is refused along with unknown ciphers, because this outbound has
    // no place to describe one.
    if (!IsV2rayShadowsocksMethod(method) || !proxy.GetText("plugin").empty()) return false;
    // Two names for one cipher; the export uses the shorter.
    if (method == "chacha20-ietf-poly1305") method = "chacha20-poly1305";
    o.SetText("protocol", "shadowsocks");
    server.SetText("method", method);
    server.SetText("password", proxy.GetText("password"));
    Value servers = Value::MakeArray();
    servers.Append(std::move(server));
    settings.Set("servers", std::move(servers));
  } else if (type == "socks" || type == "socks5" || type == "socks5h" || type == "http" || type == "https") {
    o.SetText("protocol", type == "http" || type == "https" ? "http" : "socks");
    // Without a username the "users" entry is absent, which means no login.
    if (!proxy.GetText("username").empty()) {
      Value user = Value::MakeObject();
      user.SetText("user", proxy.GetText("username"));
      user.SetText("pass", proxy.GetText("password"));
      Value users = Value::MakeArray();
      users.Append(std::move(user));
      server.Set("users", std::move(users));
    }
    Value servers = Value::MakeArray();
    servers.Append(std::move(server));
    settings.Set("servers", std::move(servers));
  } else {
    return false;  // the v2ray client knows no other of these families
  }
  o.Set("settings", std::move(settings));
  Value stream;
  // Of the SOCKS and HTTP family only https gets stream settings, which is where its TLS is
  // described.
  if (type != "socks" && type != "socks5" && type != "socks5h" && type != "http") {
    if (!V2rayStream(proxy, &stream)) return false;
    o.Set("streamSettings", std::move(stream));
  }
  *out = std::move(o);
  return true;
}

// False for blank text, for invalid JSON and for JSON that is not an object. An array, for
// example, has been stored in *out by then, so callers assign root afresh before they build the
// default configuration.
bool ParseTemplate(std::string_view text, Value* out) {
  if (Trim(text).empty()) return false;
  return ParseJson(Trim(text), out) && out->IsObject();
}

}  // namespace

// Meant for an object or array root; a bare scalar gives empty text.
std::string ToYaml(const Value& root) {
  std::string out;
  WriteYaml(root, 0, false, &out);
  return out;
}

std::string ExportClash(std::string_view links, std::string_view port, std::string_view templateText) {
  Value proxies = Value::MakeArray();
  std::vector<std::string> names;
  // Names of the proxies kept so far. If the first hop of a chain is socks4 it is rejected and
  // never enters this set, so the second hop is skipped, and so on to the chain's end.
  std::set<std::string> exported;
  for (ExportProxy& entry : UniqueProxies(links)) {
    // A hop whose way in was left out is left out too: it would otherwise connect directly.
    if (!ToClashProxy(&entry.proxy) || (!entry.via.empty() && !exported.count(entry.via))) continue;
    exported.insert(entry.proxy.GetText("name"));
    // Makes clash open the connection to this server through the named proxy.
    if (!entry.via.empty()) entry.proxy.SetText("dialer-proxy", entry.via);
    if (entry.selectable) names.push_back(entry.proxy.GetText("name"));
    // The move empties entry.proxy, so its name has to be read before this point.
    proxies.Append(std::move(entry.proxy));
  }
  Value root;
  // Unlike the other two exports this template is YAML. If it is blank, broken or not an object,
  // the default configuration below is built instead.
  if (!Trim(templateText).empty() && ParseYaml(templateText, &root) && root.IsObject()) {
    // The template's groups gain every exported proxy; its rules and settings stay.
    Value groups = root.Find("proxy-groups") ? *root.Find("proxy-groups") : Value::MakeArray();
    Value newGroups = Value::MakeArray();
    for (const Value& group : groups.Items()) {
      Value g = group;
      // Works on a copy, since groups are read while the new list grows. A group with "use" draws
      // its members from providers and is passed on unchanged.
      if (g.IsObject() && !g.Has("use")) {
        // A group whose "proxies" is missing or not a list starts from an empty one; existing
        // members keep their place in front of the added names.
        Value list = g.Find("proxies") && g.Find("proxies")->IsArray() ? *g.Find("proxies") : Value::MakeArray();
        for (const std::string& name : names) list.Append(Value::String(name));
        g.Set("proxies", std::move(list));
      }
      newGroups.Append(std::move(g));
    }
    // An empty port leaves the template's own setting alone; one that can't be parsed sets the
    // default.
    if (!port.empty()) root.Set("mixed-port", Value::Number(PortOr(port, kDefaultMixedPort)));
    // Replaces the template's proxies, whereas the groups above were extended.
    root.Set("proxies", std::move(proxies));
    if (root.Has("proxy-groups")) root.Set("proxy-groups", std::move(newGroups));
    return ToYaml(root);
  }
  root = Value::MakeObject();
  root.Set("mixed-port", Value::Number(PortOr(port, kDefaultMixedPort)));
  root.Set("allow-lan", Value::Bool(false));
  root.SetText("mode", "rule");
  root.SetText("log-level", "info");
  root.Set("proxies", std::move(proxies));
  Value group = Value::MakeObject();
  group.SetText("name", "Proxy");
  group.SetText("type", "select");
  Value members = StringList(names);
  // Offers a direct connection and keeps the group from being empty when no proxy could be
  // exported.
  members.Append(Value::String("DIRECT"));
  group.Set("proxies", std::move(members));
  Value groups = Value::MakeArray();
  groups.Append(std::move(group));
  root.Set("proxy-groups", std::move(groups));
  Value rules = Value::MakeArray();
  // Sends all traffic to the group; the name must match the one set above.
  rules.Append(Value::String("MATCH,Proxy"));
  root.Set("rules", std::move(rules));
  return ToYaml(root);
}

std::string ExportSingbox(std::string_view links, std::string_view port, std::string_view templateText) {
  Value outbounds = Value::MakeArray();
  std::vector<std::string> tags;
  std::set<std::string> exported;
  for (const ExportProxy& entry : UniqueProxies(links)) {
    Value o;
    if (!ToSingboxOutbound(entry.proxy, &o) || (!entry.via.empty() && !exported.count(entry.via))) continue;
    exported.insert(entry.proxy.GetText("name"));
    // Makes sing-box dial this server through the outbound with that tag.
    if (!entry.via.empty()) o.SetText("detour", entry.via);
    if (entry.selectable) tags.push_back(entry.proxy.GetText("name"));
    outbounds.Append(std::move(o));
  }
  Value selector = Value::MakeObject();
  selector.SetText("type", "selector");
  selector.SetText("tag", "proxy");
  Value members = StringList(tags);
  // Refers to an outbound tagged "direct". The default configuration adds it below; a template has
  // to bring its own.
  members.Append(Value::String("direct"));
  selector.Set("outbounds", std::move(members));
  Value root;
  // With a template only the outbounds change: its listeners stay, and port is not applied.
  if (ParseTemplate(templateText, &root)) {
    Value all = Value::MakeArray();
    // The selector goes first because sing-box uses the first outbound when a template's route
    // names no final one.
    all.Append(std::move(selector));
    for (const Value& o : outbounds.Items()) all.Append(o);
    if (const Value* old = root.Find("outbounds")) {
      for (const Value& o : old->Items()) {
        // Tags must be unique, so a "proxy" outbound in the template gives way to the new
        // selector. This also lets an earlier export serve as a template.
        if (o.GetText("tag") != "proxy") all.Append(o);
      }
    }
    root.Set("outbounds", std::move(all));
    return ToJson(root);
  }
  root = Value::MakeObject();
  Value log = Value::MakeObject();
  log.SetText("level", "info");
  root.Set("log", std::move(log));
  Value inbound = Value::MakeObject();
  inbound.SetText("type", "mixed");
  inbound.SetText("tag", "mixed-in");
  // Listens on the loopback address only, so other machines can't use the proxy.
  inbound.SetText("listen", "127.0.0.1");
  inbound.Set("listen_port", Value::Number(PortOr(port, kDefaultMixedPort)));
  Value inbounds = Value::MakeArray();
  inbounds.Append(std::move(inbound));
  root.Set("inbounds", std::move(inbounds));
  Value all = Value::MakeArray();
  all.Append(std::move(selector));
  for (const Value& o : outbounds.Items()) all.Append(o);
  Value direct = Value::MakeObject();
  direct.SetText("type", "direct");
  direct.SetText("tag", "direct");
  all.Append(std::move(direct));
  root.Set("outbounds", std::move(all));
  Value route = Value::MakeObject();
  // Must equal the selector's tag, so that traffic no rule matches goes through the chosen proxy.
  route.SetText("final", "proxy");
  root.Set("route", std::move(route));
  return ToJson(root);
}

std::string ExportV2ray(std::string_view links, std::string_view listen, std::string_view templateText) {
  Value outbounds = Value::MakeArray();
  // Counts only the selectable proxies that were kept, and so numbers them without gaps: of three
  // links whose second is rejected, the first gets "proxy" and the third "proxy-2". Hop numbers
  // are used up even when the hop is rejected.
  int count = 0;
  int hops = 0;
  std::map<std::string, std::string> tagOf;  // proxy name to outbound tag, for chains
  for (const ExportProxy& entry : UniqueProxies(links)) {
    Value o;
    // The balancer takes every tag that starts with "proxy"; inner hops of chains stay out.
    std::string tag = !entry.selectable ? "hop-" + std::to_string(++hops)
                      : count == 0      ? "proxy"
                                        : "proxy-" + std::to_string(count + 1);
    if (!ToV2rayOutbound(entry.proxy, tag, &o)) continue;
    // The outbound refers to its way in by tag, but via holds a name, hence the lookup.
    if (!entry.via.empty()) {
      auto it = tagOf.find(entry.via);
      if (it == tagOf.end()) continue;  // its way in could not be exported
      Value proxySettings = Value::MakeObject();
      proxySettings.SetText("tag", it->second);
      o.Set("proxySettings", std::move(proxySettings));
    }
    // Recorded only after both checks, so a later hop finds just those hops that are really in the
    // output.
    tagOf[entry.proxy.GetText("name")] = tag;
    if (entry.selectable) ++count;
    outbounds.Append(std::move(o));
  }
  Value direct = Value::MakeObject();
  direct.SetText("tag", "direct");
  direct.SetText("protocol", "freedom");
  direct.Set("settings", Value::MakeObject());
  Value root;
  bool fromTemplate = ParseTemplate(templateText, &root);
  if (fromTemplate) {
    if (const Value* old = root.Find("outbounds")) {
      for (const Value& o : old->Items()) {
        std::string tag = o.GetText("tag");
        // rfind with position 0 is a test for a prefix. Outbounds tagged "proxy" or "proxy-2" in
        // the template would clash with the new tags and are dropped; others, such as "direct",
        // are kept.
        if (tag != "proxy" && tag.rfind("proxy-", 0) != 0) outbounds.Append(o);
      }
    }
  } else {
    root = Value::MakeObject();
    Value log = Value::MakeObject();
    log.SetText("loglevel", "warning");
    root.Set("log", std::move(log));
    outbounds.Append(std::move(direct));
  }
  // A template keeps its listeners unless the caller asks for an address; then the whole list is
  // replaced by this one SOCKS listener.
  if (!fromTemplate || !listen.empty()) {
    std::string host = "127.0.0.1";
    int port = 10808;
    // The last colon separates the port, so colons inside the host don't matter. ":1080" keeps the
    // default host and sets port 1080; text without a colon changes neither, and a bad port keeps
    // 10808.
    size_t colon = listen.rfind(':');
    if (colon != std::string_view::npos) {
      if (colon > 0) host = std::string(listen.substr(0, colon));
      port = PortOr(listen.substr(colon + 1), port);
    }
    Value settings = Value::MakeObject();
    settings.SetText("auth", "noauth");
    settings.Set("udp", Value::Bool(true));
    Value inbound = Value::MakeObject();
    inbound.SetText("tag", "socks-in");
    inbound.SetText("listen", host);
    inbound.Set("port", Value::Number(port));
    inbound.SetText("protocol", "socks");
    inbound.Set("settings", std::move(settings));
    Value inbounds = Value::MakeArray();
    inbounds.Append(std::move(inbound));
    root.Set("inbounds", std::move(inbounds));
  }
  root.Set("outbounds", std::move(outbounds));
  if (count > 1) {
    // Several servers share the traffic through one balancer over every "proxy" tag.
    Value balancer = Value::MakeObject();
    // The rule below finds the balancer by this tag, so the two texts must agree.
    balancer.SetText("tag", "balance");
    Value selector = Value::MakeArray();
    selector.Append(Value::String("proxy"));
    balancer.Set("selector", std::move(selector));
    Value balancers = Value::MakeArray();
    balancers.Append(std::move(balancer));
    Value rule = Value::MakeObject();
    rule.SetText("type", "field");
    // Covers both kinds of traffic, so the rule applies to every connection.
    rule.SetText("network", "tcp,udp");
    rule.SetText("balancerTag", "balance");
    Value rules = Value::MakeArray();
    rules.Append(std::move(rule));
    Value routing = root.Find("routing") && root.Find("routing")->IsObject() ? *root.Find("routing") : Value::MakeObject();
    // routing starts as a copy of the template's, so its other settings survive, but its balancers
    // are replaced.
    routing.Set("balancers", std::move(balancers));
    // A template's own rules stay as they are; the rule for all traffic is added only when there
    // is no "rules" entry.
    if (!routing.Has("rules")) routing.Set("rules", std::move(rules));
    root.Set("routing", std::move(routing));
  }
  return ToJson(root);
}

}  // namespace proxycore
