// Clash-style proxies written back as share links and as the engine node text.
#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"

namespace proxycore {

namespace {

// Left is a spelling met in input, right the one key the builders look up. NormalizeProxy moves
// the value over; when a proxy carries both, the right-hand one wins and the left is dropped. A
// new spelling needs only a row here, not a change in the builders.
const std::pair<const char*, const char*> kAliases[] = {
    {"auth_str", "auth-str"},           {"udp_relay_mode", "udp-relay-mode"}, {"allow_insecure", "skip-cert-verify"},
    {"disable_sni", "disable-sni"},     {"uot", "udp-over-tcp"},             {"obfs_password", "obfs-password"},
    {"congestion_controller", "congestion-controller"}, {"reduce_rtt", "reduce-rtt"}};

// Null gives an empty string, a scalar its own text, and a list its scalars joined by commas:
// ["h2", "http/1.1"] becomes "h2,http/1.1". Nested lists and objects are skipped.
std::string JoinList(const Value* list) {
  if (!list) return std::string();
  if (list->IsScalar()) return list->Text();
  std::string out;
  for (const Value& item : list->Items()) {
    if (!item.IsScalar()) continue;
    if (!out.empty()) out.push_back(',');
    out += item.Text();
  }
  return out;
}

// For settings that may be a string or a list where the link has room for a single value. Nested
// items before the first scalar are passed over.
std::string FirstOf(const Value* list) {
  if (!list) return std::string();
  if (list->IsScalar()) return list->Text();
  for (const Value& item : list->Items()) {
    if (item.IsScalar()) return item.Text();
  }
  return std::string();
}

// True for a flag written as a boolean, "true", "1" or the word of the flag itself ("tls").
bool FlagOf(const Value* v, std::string_view word) {
  if (!v) return false;
  // Only the value is lowered, so the word has to be passed in lower case: "TLS" matches "tls".
  if (v->IsScalar() && ToLowerAscii(v->Text()) == word) return true;
  return v->AsBool(false);
}

std::string HostPort(const Value& proxy) {
  std::string server = proxy.GetText("server");
  // A colon inside the server means an IPv6 literal, which needs brackets to keep its colons apart
  // from the port's: 2001:db8::1 with port 443 gives [2001:db8::1]:443.
  if (server.find(':') != std::string::npos) server = "[" + server + "]";
  // Port hopping of the hysteria families is written where the port stands.
  std::string ports = proxy.GetText("ports");
  // Only digits, commas and hyphens may stand in the port's place, as in "443,5000-6000". Text
  // with any other character is ignored and the single port is written.
  bool hopping = !ports.empty() && ports.find_first_not_of("0123456789,-") == std::string::npos;
  return server + ":" + (hopping ? ports : std::to_string(proxy.GetInt("port")));
}

// The name as the link's fragment; the name made up from server and port needs none.
std::string Fragment(const Value& proxy) {
  std::string name = proxy.GetText("name");
  std::string server = proxy.GetText("server");
  // Must match the spelling NormalizeProxy gives a nameless proxy, or made-up names would start to
  // appear in links.
  if (name.empty() || name == server + ":" + std::to_string(proxy.GetInt("port"))) return std::string();
  return "#" + QueryEscape(name);
}

// Collects query parameters and drops the empty ones, so builders can add every setting without
// testing it first. Text is either empty or begins with '?', which callers rely on when they
// append it directly. Keys go in unescaped and so must be plain literals.
class QueryBuilder {
 public:
  void Add(std::string_view key, std::string_view value) {
    if (value.empty()) return;
    // The text is empty only until the first kept value: an empty "host" followed by "sni" still
    // gives "?sni=...".
    text_.push_back(text_.empty() ? '?' : '&');
    text_.append(key);
    text_.push_back('=');
    text_ += QueryEscape(value);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Transport and TLS settings gathered from the nested option blocks into flat strings. An empty
// string stands for a setting that is absent.
struct Stream {
  std::string network, headerType, host, path, serviceName, mode, security, sni, alpn, fingerprint;
  std::string publicKey, shortId, spiderX;
  bool insecure = false;
};

// Flattens the option blocks for the vless, trojan and vmess builders. The ws, grpc, h2 and http
// blocks are read whenever present, whatever the network says, so their order matters: a later
// block overwrites the host or path of an earlier one.
Stream ReadStream(const Value& proxy) {
  Stream s;
  s.network = ToLowerAscii(proxy.GetText("network"));
  if (s.network.empty()) s.network = "tcp";
  if (const Value* ws = proxy.Find("ws-opts")) {
    s.path = ws->GetText("path");
    // The Host header takes precedence; a plain "host" inside ws-opts is only the fallback.
    if (const Value* headers = ws->Find("headers")) s.host = FirstOf(headers->Find("Host"));
    if (s.host.empty() && ws->Find("host")) s.host = ws->GetText("host");
    // The configuration marks HTTP upgrade as a flag on ws, while links name it as a network of
    // its own. The lookup by network name further down then uses the new name as well.
    if (ws->GetBool("v2ray-http-upgrade")) s.network = "httpupgrade";
  }
  if (const Value* grpc = proxy.Find("grpc-opts")) {
    s.serviceName = grpc->GetText("grpc-service-name");
    s.mode = grpc->GetText("grpc-mode");
  }
  if (const Value* h2 = proxy.Find("h2-opts")) {
    // All h2 hosts are kept, joined by commas, whereas the http block below keeps only its first
    // path.
    s.host = JoinList(h2->Find("host"));
    s.path = h2->GetText("path");
  }
  if (const Value* http = proxy.Find("http-opts")) {
    s.path = FirstOf(http->Find("path"));
    if (const Value* headers = http->Find("headers")) s.host = JoinList(headers->Find("Host"));
    s.headerType = "http";
  }
  // Catches other transports by name: network "xhttp" reads "xhttp-opts". The four handled above
  // are excluded because their blocks use other keys; reading them here would replace a ws host
  // found in the headers with a lookup of plain "host".
  if (const Value* other = proxy.Find(s.network + "-opts")) {
    if (s.network != "ws" && s.network != "grpc" && s.network != "h2" && s.network != "http") {
      s.host = other->GetText("host");
      s.path = other->GetText("path");
      s.headerType = other->GetText("header-type");
      s.mode = other->GetText("mode");
    }
  }
  const Value* reality = proxy.Find("reality-opts");
  std::string type = proxy.GetText("type");
  // A reality block decides the security ahead of the tls flag, so a proxy with both is written as
  // reality.
  if (reality && reality->IsObject()) {
    s.security = "reality";
    s.publicKey = reality->GetText("public-key");
    s.shortId = reality->GetText("short-id");
    s.spiderX = reality->GetText("spider-x");
  } else if (proxy.GetBool("tls") || type == "trojan") {
    // Trojan counts as TLS even without the flag. For other types without it, security stays empty
    // and the parameter is left out of the link.
    s.security = "tls";
  }
  s.sni = proxy.GetText("servername");
  if (s.sni.empty()) s.sni = proxy.GetText("sni");
  s.alpn = JoinList(proxy.Find("alpn"));
  s.fingerprint = proxy.GetText("client-fingerprint");
  s.insecure = proxy.GetBool("skip-cert-verify");
  return s;
}

// Writes the settings as query parameters for vless and trojan; vmess puts the same Stream into
// JSON instead.
void AddStream(const Stream& s, QueryBuilder* q) {
  std::string network = s.network;
  std::string headerType = s.headerType;
  // Links have no "http" network: it is written as tcp with an http header type.
  if (network == "http") {
    network = "tcp";
    headerType = "http";
  }
  q->Add("type", network);
  q->Add("headerType", headerType);
  q->Add("host", s.host);
  q->Add("path", s.path);
  q->Add("serviceName", s.serviceName);
  q->Add("mode", s.mode);
  q->Add("security", s.security);
  q->Add("sni", s.sni);
  q->Add("alpn", s.alpn);
  q->Add("fp", s.fingerprint);
  q->Add("pbk", s.publicKey);
  q->Add("sid", s.shortId);
  q->Add("spx", s.spiderX);
  if (s.insecure) q->Add("allowInsecure", "1");
}

// The link is base64 over a JSON object whose values are all text, port and alterId included. The
// name travels in "ps", so no fragment is added, and empty settings stay in the object, unlike in
// a query.
std::string BuildVmess(const Value& proxy) {
  Stream s = ReadStream(proxy);
  Value json = Value::MakeObject();
  json.SetText("v", "2");
  json.SetText("ps", proxy.GetText("name"));
  json.SetText("add", proxy.GetText("server"));
  json.SetText("port", std::to_string(proxy.GetInt("port")));
  json.SetText("id", proxy.GetText("uuid"));
  json.SetText("aid", std::to_string(proxy.GetInt("alterId")));
  std::string cipher = proxy.GetText("cipher");
  json.SetText("scy", cipher.empty() ? "auto" : cipher);
  std::string network = s.network;
  std::string headerType = s.headerType.empty() ? "none" : s.headerType;
  if (network == "http") {
    network = "tcp";
    headerType = "http";
  }
  json.SetText("net", network);
  json.SetText("type", headerType);
  json.SetText("host", s.host);
  // The object has no separate field for a grpc service name, so it takes the place of the path.
  json.SetText("path", network == "grpc" ? s.serviceName : s.path);
  json.SetText("tls", s.security == "tls" ? "tls" : "");
  json.SetText("sni", s.sni);
  json.SetText("alpn", s.alpn);
  json.SetText("fp", s.fingerprint);
  return "vmess://" + Base64Encode(ToJson(json));
}

// The user is the uuid for vless and the password for trojan. It is escaped because an '@' in a
// password would otherwise end the user part early.
std::string BuildVlessOrTrojan(const Value& proxy, std::string_view scheme, std::string_view user) {
  QueryBuilder q;
  if (scheme == "vless") {
    q.Add("encryption", "none");
    q.Add("flow", proxy.GetText("flow"));
  }
  AddStream(ReadStream(proxy), &q);
  return std::string(scheme) + "://" + QueryEscape(user) + "@" + HostPort(proxy) + q.Text() + Fragment(proxy);
}

std::string BuildShadowsocks(const Value& proxy) {
  // The cipher comes first, so a password containing colons can still be told apart at the first
  // one.
  std::string user = Base64Encode(proxy.GetText("cipher") + ":" + proxy.GetText("password"), true, false);
  QueryBuilder q;
  std::string plugin = proxy.GetText("plugin");
  if (!plugin.empty()) {
    const Value* opts = proxy.Find("plugin-opts");
    std::string text;
    // Builds the plugin's own option list, leaving out empty values: mode "http" and host
    // "example.com" give "obfs-local;obfs=http;obfs-host=example.com".
    auto add = [&](std::string_view key, const std::string& value) {
      if (!value.empty()) text += ";" + std::string(key) + "=" + value;
    };
    if (plugin == "obfs" || plugin == "obfs-local" || plugin == "simple-obfs") {
      text = "obfs-local";
      if (opts) {
        add("obfs", opts->GetText("mode"));
        add("obfs-host", opts->GetText("host"));
        add("obfs-uri", opts->GetText("path"));
      }
    } else if (plugin == "v2ray-plugin") {
      text = "v2ray-plugin";
      if (opts) {
        // This flag is a bare word without a value, so it does not go through add.
        if (FlagOf(opts->Find("tls"), "tls")) text += ";tls";
        add("mode", opts->GetText("mode"));
        add("host", opts->GetText("host"));
        add("path", opts->GetText("path"));
      }
    } else {
      text = plugin;
    }
    // The whole plugin text becomes one parameter. Add escapes it once, which keeps its ';' and
    // '=' from being read as part of the query.
    q.Add("plugin", text);
  }
  if (proxy.GetBool("udp-over-tcp")) q.Add("uot", "1");
  std::string query = q.Text();
  return "ss://" + user + "@" + HostPort(proxy) + (query.empty() ? "" : "/" + query) + Fragment(proxy);
}

// The colon-separated main part and the query are encoded together as one base64 text. Password,
// parameters, name and group are encoded on their own first, so separators inside them cannot
// split the record.
std::string BuildShadowsocksR(const Value& proxy) {
  std::string server = proxy.GetText("server");
  std::string main = server + ":" + std::to_string(proxy.GetInt("port")) + ":" + proxy.GetText("protocol") + ":" +
                     proxy.GetText("cipher") + ":" + proxy.GetText("obfs") + ":" +
                     Base64Encode(proxy.GetText("password"), true, false);
  std::string query = "/?obfsparam=" + Base64Encode(proxy.GetText("obfs-param"), true, false) +
                      "&protoparam=" + Base64Encode(proxy.GetText("protocol-param"), true, false) +
                      "&remarks=" + Base64Encode(proxy.GetText("name"), true, false) +
                      "&group=" + Base64Encode(proxy.GetText("group"), true, false);
  return "ssr://" + Base64Encode(main + query, true, false);
}

std::string BuildHysteria(const Value& proxy) {
  QueryBuilder q;
  q.Add("protocol", proxy.GetText("protocol"));
  q.Add("auth", proxy.GetText("auth-str"));
  q.Add("peer", proxy.GetText("sni"));
  if (proxy.GetBool("skip-cert-verify")) q.Add("insecure", "1");
  q.Add("upmbps", proxy.GetText("up"));
  q.Add("downmbps", proxy.GetText("down"));
  q.Add("alpn", JoinList(proxy.Find("alpn")));
  std::string obfs = proxy.GetText("obfs");
  if (!obfs.empty()) {
    q.Add("obfs", "xplus");
    q.Add("obfsParam", obfs);
  }
  return "hysteria://" + HostPort(proxy) + q.Text() + Fragment(proxy);
}

std::string BuildHysteria2(const Value& proxy) {
  QueryBuilder q;
  std::string obfs = proxy.GetText("obfs");
  // Unlike in BuildHysteria, obfs names the method and the password has its own key, written only
  // along with a method.
  if (!obfs.empty()) {
    q.Add("obfs", obfs);
    q.Add("obfs-password", proxy.GetText("obfs-password"));
  }
  q.Add("sni", proxy.GetText("sni"));
  if (proxy.GetBool("skip-cert-verify")) q.Add("insecure", "1");
  q.Add("alpn", JoinList(proxy.Find("alpn")));
  q.Add("pinSHA256", proxy.GetText("fingerprint"));
  q.Add("upmbps", proxy.GetText("up"));
  q.Add("downmbps", proxy.GetText("down"));
  std::string query = q.Text();
  return "hysteria2://" + QueryEscape(proxy.GetText("password")) + "@" + HostPort(proxy) +
         (query.empty() ? "" : "/" + query) + Fragment(proxy);
}

std::string BuildTuic(const Value& proxy) {
  QueryBuilder q;
  q.Add("congestion_control", proxy.GetText("congestion-controller"));
  q.Add("udp_relay_mode", proxy.GetText("udp-relay-mode"));
  q.Add("alpn", JoinList(proxy.Find("alpn")));
  q.Add("sni", proxy.GetText("sni"));
  if (proxy.GetBool("skip-cert-verify")) q.Add("allow_insecure", "1");
  if (proxy.GetBool("disable-sni")) q.Add("disable_sni", "1");
  // The presence of a uuid selects the uuid:password form; otherwise the token alone is the user.
  // The two halves are escaped separately so that the colon between them stays a separator.
  std::string user = proxy.Has("uuid") ? QueryEscape(proxy.GetText("uuid")) + ":" + QueryEscape(proxy.GetText("password"))
                                       : QueryEscape(proxy.GetText("token"));
  return "tuic://" + user + "@" + HostPort(proxy) + q.Text() + Fragment(proxy);
}

std::string BuildPlain(const Value& proxy, const std::string& type) {
  std::string scheme = type;
  // Clash's own names for the plain families.
  if (scheme == "http" && proxy.GetBool("tls")) scheme = "https";
  std::string user = proxy.GetText("username");
  std::string auth;
  // Without a username the whole user part, '@' included, is left out. With one, the colon is
  // written even if the password is empty.
  if (!user.empty()) auth = QueryEscape(user) + ":" + QueryEscape(proxy.GetText("password")) + "@";
  return scheme + "://" + auth + HostPort(proxy) + Fragment(proxy);
}

// Appends one key 0x08 value pair. The record's own separators may not appear inside a value.
void AppendField(std::string_view key, std::string_view value, std::string* out) {
  // Keys and values share one separator, so the record is a flat list: name, A, type, ss. Nothing
  // goes before the first key, which is why a new record must start from an empty string.
  if (!out->empty()) out->push_back('\x08');
  out->append(key);
  out->push_back('\x08');
  size_t at = out->size();
  out->append(value);
  // Only the value just appended is scanned, since the separators before it must survive. Each
  // forbidden character becomes a space.
  for (size_t i = at; i < out->size(); ++i) {
    char& c = (*out)[i];
    if (c == '\x07' || c == '\x08' || c == '\0') c = ' ';
  }
}

// The keys the program reads from a node text. Its reader tries every item as a key, values
// included, so a value spelled like one of these sets that field to the item after it.
bool IsReadKey(std::string_view text) {
  // Has to cover each key the reader knows, or a value spelled like the absent one goes unnoticed.
  // The filler key "fieldguard" must stay out of it.
  static const char* const kReadKeys[] = {"name",    "type",    "server", "port", "uuid", "cipher",          "alterId",
                                          "network", "remarks", "tls",    "udp",  "xudp", "skip-cert-verify"};
  for (const char* key : kReadKeys) {
    if (text == key) return true;
  }
  return false;
}

// Returns a reference so that BuildNodeText can keep views without copying. The static empty
// string gives a missing key something lasting to refer to; other results hold only while the
// proxy is left unchanged.
const std::string& TextOf(const Value& proxy, std::string_view key) {
  static const std::string kEmpty;
  const Value* v = proxy.Find(key);
  return v ? v->Text() : kEmpty;
}

}  // namespace

// Brings a proxy in place to the form the builders expect: canonical type, right-hand alias keys,
// trimmed server, numeric port and a name. On false the proxy may already be partly rewritten, so
// it should be discarded.
bool NormalizeProxy(Value* proxy) {
  if (!proxy->IsObject()) return false;
  std::string type = ToLowerAscii(Trim(proxy->GetText("type")));
  if (type == "hy2") type = "hysteria2";
  else if (type == "shadowsocks") type = "ss";
  else if (type == "shadowsocksr") type = "ssr";
  else if (type == "trojan-go") type = "trojan";
  else if (type == "wg") type = "wireguard";
  // Nothing has been changed up to this point, so an unknown type leaves the proxy as it was.
  if (!IsKnownScheme(type)) return false;
  proxy->SetText("type", type);
  for (const auto& alias : kAliases) {
    if (const Value* from = proxy->Find(alias.first)) {
      if (!proxy->Has(alias.second)) {
        // The copy is taken first because the source pointer leads into the same object that Set
        // is about to change.
        Value copy = *from;
        proxy->Set(alias.second, std::move(copy));
      }
      proxy->Remove(alias.first);
    }
  }
  std::string server = proxy->GetText("server");
  int64_t port = proxy->GetInt("port", 0);
  // A wireguard proxy may name its endpoint only in its peers. The first peer then supplies both
  // server and port, replacing a port given at the top level.
  if (type == "wireguard" && server.empty()) {
    const Value* peers = proxy->Find("peers");
    if (peers && !peers->Items().empty()) {
      server = peers->Items()[0].GetText("server");
      port = peers->Items()[0].GetInt("port", 0);
    }
  }
  server = std::string(Trim(server));
  // 253 characters is the longest DNS name. A missing port reads as 0 and is refused here too.
  if (server.empty() || server.size() > 253 || port < 1 || port > 65535) return false;
  proxy->SetText("server", server);
  proxy->Set("port", Value::Number(port));
  if (Trim(proxy->GetText("name")).empty()) proxy->SetText("name", server + ":" + std::to_string(port));
  return true;
}

// Types are compared exactly, so the proxy should have passed NormalizeProxy first. An empty
// result means that the type has no link form here.
std::string BuildProxyLink(const Value& proxy) {
  std::string type = proxy.GetText("type");
  if (type == "vmess") return BuildVmess(proxy);
  if (type == "vless") return BuildVlessOrTrojan(proxy, "vless", proxy.GetText("uuid"));
  if (type == "trojan") return BuildVlessOrTrojan(proxy, "trojan", proxy.GetText("password"));
  if (type == "ss") return BuildShadowsocks(proxy);
  if (type == "ssr") return BuildShadowsocksR(proxy);
  if (type == "hysteria") return BuildHysteria(proxy);
  if (type == "hysteria2") return BuildHysteria2(proxy);
  if (type == "tuic") return BuildTuic(proxy);
  // These are written as a JSON object in place of a link, a form ProxiesFromLinkList accepts
  // among its lines.
  if (type == "ssh" || type == "snell" || type == "wireguard") return ToJson(proxy);
  if (type == "socks" || type == "socks4" || type == "socks4a" || type == "socks5" || type == "socks5h" ||
      type == "http" || type == "https") {
    return BuildPlain(proxy, type);
  }
  return std::string();
}

// Writes the proxy as one flat record of key and value items, followed by guard records if some
// text value could be taken for a key. The views held here point into the proxy or at literals, so
// no text is copied before the output is built.
std::string BuildNodeText(const Value& proxy) {
  const std::string& type = TextOf(proxy, "type");
  bool plain = type == "socks" || type == "socks4" || type == "socks4a" || type == "socks5" || type == "socks5h" ||
               type == "http" || type == "https" || type == "ssh";
  std::string_view cipher;
  if (type == "vmess" || type == "ss" || type == "ssr") {
    cipher = TextOf(proxy, "cipher");
  } else if (type == "vless") {
    // Vless has no cipher of its own, so the field carries its security: reality first, then tls,
    // then none.
    cipher = proxy.Has("reality-opts") ? "reality" : (proxy.GetBool("tls") ? "tls" : "none");
  } else if (plain) {
    // For the plain families the password fills the cipher field as well as its own, and the
    // username goes into uuid.
    cipher = TextOf(proxy, "password");
  }
  // These types run over TLS by nature, so they are marked so even when the flag is missing.
  bool tls = proxy.GetBool("tls") || type == "trojan" || type == "hysteria" || type == "hysteria2" ||
             type == "tuic" || type == "https";
  const std::string& password = TextOf(proxy, "password");
  // The fields whose values are free text; the numbers and flags cannot be taken for keys.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"name", TextOf(proxy, "name")},    {"type", type},     {"server", TextOf(proxy, "server")},
      {"uuid", TextOf(proxy, plain ? "username" : "uuid")}, {"cipher", cipher}, {"network", TextOf(proxy, "network")}};
  std::string out;
  out.reserve(256);
  AppendField("name", texts[0].second, &out);
  AppendField("type", type, &out);
  AppendField("server", texts[2].second, &out);
  AppendField("port", std::to_string(proxy.GetInt("port")), &out);
  AppendField("uuid", texts[3].second, &out);
  AppendField("cipher", cipher, &out);
  AppendField("password", password, &out);
  AppendField("alterId", std::to_string(proxy.GetInt("alterId")), &out);
  AppendField("network", texts[5].second, &out);
  AppendField("tls", tls ? "true" : "false", &out);
  // UDP counts as enabled unless the proxy says otherwise, while the other flags default to off.
  AppendField("udp", proxy.GetBool("udp", true) ? "true" : "false", &out);
  AppendField("xudp", proxy.GetBool("xudp") ? "true" : "false", &out);
  AppendField("skip-cert-verify", proxy.GetBool("skip-cert-verify") ? "true" : "false", &out);

  // A value spelled like a key would move a field in the program's reading. Later records
  // overwrite earlier ones there, and a record of one filler pair and one field pair cannot
  // be misread: such records put every text field back.
  bool misreadable = IsReadKey(password);
  for (const auto& field : texts) misreadable = misreadable || IsReadKey(field.second);
  if (misreadable) {
    for (const auto& field : texts) {
      // Built in a string of its own so that AppendField puts no separator between the 0x07 and
      // the first key.
      std::string record;
      AppendField("fieldguard", "0", &record);
      AppendField(field.first, field.second, &record);
      out.push_back('\x07');
      out += record;
    }
    // The literal is split because a \x escape takes in every hex digit that follows: joined up,
    // the 'f' of fieldguard and the '0' would become part of the escapes before them.
    out += "\x07" "fieldguard\x08" "0\x08" "remarks\x08";
  }
  return out;
}

}  // namespace proxycore
