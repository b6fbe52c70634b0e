#include "proxycore/core/extract.h"

#include <deque>
#include <unordered_set>

#include "proxycore/core/proxy_link.h"
#include "proxycore/core/text_util.h"

namespace proxycore {

namespace {

// Base64 bodies inside base64 bodies are followed this deep and no deeper.
constexpr int kMaxNesting = 3;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// A link ends at a blank, a quote or markup; everything else (also '|' of chains) belongs to it.
bool EndsLink(unsigned char c) {
  return c <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == 0x7F;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '-' || c == '_' || c == '=';
}

bool IsKnownSchemeNoCase(std::string_view scheme) {
  char lower[20];
  if (scheme.size() > sizeof(lower)) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = scheme[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return IsKnownScheme(std::string_view(lower, scheme.size()));
}

bool IsPlainScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks" || scheme == "socks4" || scheme == "socks4a" ||
         scheme == "socks5" || scheme == "socks5h";
}

// A plain-proxy URL is a proxy only with an explicit port and no page path: this keeps the
// addresses of ordinary web pages out of the results.
bool IsProxyUrl(std::string_view link) {
  size_t sep = link.find("://");
  std::string_view rest = link.substr(sep + 3);
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?") != std::string_view::npos) return false;
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  size_t colon = rest.rfind(':');
  int64_t port = 0;
  return colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos &&
         ParseInt(rest.substr(colon + 1), 1, 65535, &port);
}

// Every hop of a chain must be a link of a known scheme with something after "://".
bool AcceptLink(std::string_view link) {
  if (link.size() > kMaxLinkLength) return false;
  size_t start = 0;
  for (;;) {
    size_t sep = link.find("|^", start);
    std::string_view hop = link.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    size_t colon = hop.find("://");
    if (colon == std::string_view::npos || colon == 0 || hop.size() <= colon + 3 ||
        !IsKnownSchemeNoCase(hop.substr(0, colon))) {
      return false;
    }
    if (IsPlainScheme(ToLowerAscii(hop.substr(0, colon))) && !IsProxyUrl(hop)) return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 2;
  }
}

bool MayHoldDocument(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  return t[0] == '{' || t[0] == '[' || (t.size() > 2 && t[0] == '-' && t[1] == ' ') ||
         t.find("proxies") != std::string_view::npos ||
         t.find("Proxy:") != std::string_view::npos;
}

void CollectProxies(const Value& list, std::vector<Value>* out) {
  for (const Value& item : list.Items()) {
    Value proxy = item;
    if (NormalizeProxy(&proxy)) out->push_back(std::move(proxy));
  }
}

std::vector<Value> ProxiesFromDocument(std::string_view text) {
  std::vector<Value> proxies;
  std::string_view t = Trim(text);
  if (t.empty()) return proxies;
  Value root;
  bool parsed = false;
  if (t[0] == '{' || t[0] == '[') parsed = ParseJson(t, &root);
  if (!parsed) parsed = ParseYaml(t, &root);
  if (!parsed) return proxies;
  if (root.IsArray()) {
    CollectProxies(root, &proxies);
  } else if (root.IsObject()) {
    const Value* list = root.Find("proxies");
    if (!list) list = root.Find("Proxy");  // the key of older clash versions
    if (list && list->IsArray()) {
      CollectProxies(*list, &proxies);
    } else if (root.Has("type") && root.Has("server")) {
      Value proxy = root;
      if (NormalizeProxy(&proxy)) proxies.push_back(std::move(proxy));
    }
  }
  return proxies;
}

class Extractor {
 public:
  void Scan(std::string_view text, int depth) {
    if (depth > kMaxNesting) return;
    if (MayHoldDocument(text) && !ProxiesFromDocument(text).empty()) {
      Add(Trim(text));
      return;
    }
    bool found = ScanLinks(text);
    if (!found) ScanBase64(text, depth);
  }

  const std::vector<std::string_view>& Pieces() const { return pieces_; }

 private:
  bool ScanLinks(std::string_view text) {
    bool found = false;
    size_t pos = 0;
    while ((pos = text.find("://", pos)) != std::string_view::npos) {
      size_t start = pos;
      while (start > 0 && pos - start < 16 && IsSchemeChar(text[start - 1])) --start;
      // Text glued to the front of a scheme ("1.vmess://", "nodevless://") is not part of it:
      // the longest known scheme that ends there counts.
      size_t schemeStart = std::string_view::npos;
      for (size_t s = start; s < pos; ++s) {
        if (IsKnownSchemeNoCase(text.substr(s, pos - s))) {
          schemeStart = s;
          break;
        }
      }
      size_t end = pos + 3;
      while (end < text.size() && !EndsLink(static_cast<unsigned char>(text[end]))) ++end;
      if (schemeStart != std::string_view::npos) {
        std::string_view link = text.substr(schemeStart, end - schemeStart);
        if (AcceptLink(link)) {
          Add(link);
          found = true;
        }
      }
      pos = end;
    }
    return found;
  }

  void ScanBase64(std::string_view text, int depth) {
    std::string_view t = Trim(text);
    bool whole = t.size() >= 8;
    for (char c : t) {
      if (!IsBase64Char(c) && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
        whole = false;
        break;
      }
    }
    // A body encoded as a whole; failing that, bodies encoded line by line and blocks standing
    // alone in a page are tried one by one.
    size_t before = pieces_.size();
    if (whole) {
      DecodeAndScan(t, depth);
      if (pieces_.size() != before) return;
    }
    size_t i = 0;
    while (i < t.size()) {
      while (i < t.size() && !IsBase64Char(t[i])) ++i;
      size_t start = i;
      while (i < t.size() && IsBase64Char(t[i])) ++i;
      if (i - start >= 16) DecodeAndScan(t.substr(start, i - start), depth);
    }
  }

  void DecodeAndScan(std::string_view block, int depth) {
    decodedBodies_.emplace_back();
    std::string& decoded = decodedBodies_.back();
    if (!Base64Decode(block, &decoded) || !LooksLikeText(decoded)) {
      decodedBodies_.pop_back();
      return;
    }
    bool nested = !decoded.empty();
    for (char c : decoded) {
      if (!IsBase64Char(c) && c != '\r' && c != '\n') {
        nested = false;
        break;
      }
    }
    if (decoded.find("://") == std::string::npos && !MayHoldDocument(decoded) && !nested) {
      decodedBodies_.pop_back();
      return;
    }
    Scan(decoded, depth + 1);
  }

  void Add(std::string_view piece) {
    if (seen_.insert(piece).second) pieces_.push_back(piece);
  }

  // Pieces are views into the text given or into decoded bodies kept here, so that a body of
  // a hundred thousand links costs no copy per link.
  std::vector<std::string_view> pieces_;
  std::unordered_set<std::string_view> seen_;
  std::deque<std::string> decodedBodies_;
};

}  // namespace

std::vector<std::string> ExtractPieces(std::string_view text) {
  Extractor extractor;
  extractor.Scan(text, 0);
  return std::vector<std::string>(extractor.Pieces().begin(), extractor.Pieces().end());
}

std::string ExtractJoined(std::string_view text, char separator) {
  Extractor extractor;
  extractor.Scan(text, 0);
  size_t size = 0;
  for (std::string_view piece : extractor.Pieces()) size += piece.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::string_view piece : extractor.Pieces()) {
    if (!out.empty()) out.push_back(separator);
    out.append(piece);
  }
  return out;
}

std::vector<Value> ProxiesFromLinkList(std::string_view text) {
  std::vector<Value> proxies;
  for (std::string_view line : SplitView(text, '\n')) {
    line = Trim(line);
    if (line.empty()) continue;
    Value proxy;
    if (ParseProxyLink(line, &proxy)) proxies.push_back(std::move(proxy));
  }
  return proxies;
}

std::vector<Value> ProxiesFromText(std::string_view text) {
  if (MayHoldDocument(text)) {
    std::vector<Value> proxies = ProxiesFromDocument(text);
    if (!proxies.empty()) return proxies;
  }
  std::vector<Value> proxies;
  for (const std::string& piece : ExtractPieces(text)) {
    Value proxy;
    if (ParseProxyLink(piece, &proxy)) {
      proxies.push_back(std::move(proxy));
    } else {
      for (Value& p : ProxiesFromDocument(piece)) proxies.push_back(std::move(p));
    }
  }
  return proxies;
}

}  // namespace proxycore
