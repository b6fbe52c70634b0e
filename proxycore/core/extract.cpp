#include "proxycore/core/extract.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>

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
// addresses of ordinary web pages out of the results. A query means nothing to these families,
// and some clients write one after the port: it is read past.
bool IsProxyUrl(std::string_view link) {
  size_t sep = link.find("://");
  std::string_view rest = link.substr(sep + 3);
  size_t end = rest.find_first_of("#?");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) return false;
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  size_t colon = rest.rfind(':');
  int64_t port = 0;
  return colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos &&
         ParseInt(rest.substr(colon + 1), 1, 65535, &port);
}

// Every hop of a chain must be a link of a known scheme with something after "://". Its length
// is not judged here.
bool IsWellFormedLink(std::string_view link) {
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

// A line that means to be "type,host,user,password,port": it names a proxy family before its
// first comma. It is handed on whole, readable or not, so that an import can count the lines
// it could not read.
bool IsProxyLineCandidate(std::string_view line) {
  size_t comma = line.find(',');
  if (comma == std::string_view::npos || line.find("://") != std::string_view::npos) return false;
  std::string_view type = Trim(line.substr(0, comma));
  return !type.empty() && IsKnownSchemeNoCase(type);
}

bool MayHoldDocument(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  return t[0] == '{' || t[0] == '[' || (t.size() > 2 && t[0] == '-' && t[1] == ' ') ||
         t.find("proxies") != std::string_view::npos ||
         t.find("Proxy:") != std::string_view::npos;
}

// Above this size a document is read as a stream (StreamJsonProxyList): a whole tree of it
// would cost many times its text. Below it the whole tree also finds a lone proxy.
constexpr size_t kMaxTreeDocument = 1024 * 1024;

// The first characters of a configuration document: what an over-large text must show to be
// told as a document rather than searched for links.
bool LooksLikeDocument(std::string_view text) {
  std::string_view t = Trim(text);
  if (t.empty()) return false;
  if (t[0] == '{' || t[0] == '[' || (t.size() > 2 && t[0] == '-' && t[1] == ' ')) return true;
  for (const char* key : {"proxies:", "Proxy:"}) {
    size_t at = t.find(key);
    while (at != std::string_view::npos) {
      if (at == 0 || t[at - 1] == '\n') return true;
      at = t.find(key, at + 1);
    }
  }
  return false;
}

// Normalises each item and passes on those that name a proxy.
class NormalizingSink : public ProxyListSink {
 public:
  explicit NormalizingSink(ProxyTaker* taker) : taker_(taker) {}
  void Item(Value item) override {
    if (NormalizeProxy(&item)) taker_->Take(std::move(item));
  }
  void Restart() override { taker_->Restart(); }

 private:
  ProxyTaker* taker_;
};

// Hands the proxies of a configuration document to the taker; false when the text is no
// document this size may be (the taker then holds nothing of it).
bool TakeDocumentProxies(std::string_view text, ProxyTaker* taker) {
  std::string_view t = Trim(text);
  if (t.empty() || t.size() > kMaxDocumentBytes) return false;
  if (t.size() > kMaxTreeDocument) {
    NormalizingSink sink(taker);
    if ((t[0] == '{' || t[0] == '[') && StreamJsonProxyList(t, &sink)) return true;
    taker->Restart();
    if (StreamYamlProxyList(t, &sink)) return true;
    taker->Restart();
    return false;
  }
  Value root;
  bool parsed = false;
  if (t[0] == '{' || t[0] == '[') parsed = ParseJson(t, &root);
  if (!parsed) parsed = ParseYaml(t, &root);
  if (!parsed) return false;
  const Value* list = nullptr;
  if (root.IsArray()) {
    list = &root;
  } else if (root.IsObject()) {
    list = root.Find("proxies");
    if (!list) list = root.Find("Proxy");  // the key of older clash versions
    if (!list && root.Has("type") && root.Has("server")) {
      Value proxy = std::move(root);
      if (NormalizeProxy(&proxy)) taker->Take(std::move(proxy));
      return true;
    }
  }
  if (list) {
    for (const Value& item : list->Items()) {
      Value proxy = item;
      if (NormalizeProxy(&proxy)) taker->Take(std::move(proxy));
    }
  }
  return true;
}

class VectorTaker : public ProxyTaker {
 public:
  void Take(Value proxy) override { proxies.push_back(std::move(proxy)); }
  void Restart() override { proxies.clear(); }
  std::vector<Value> proxies;
};

std::vector<Value> ProxiesFromDocument(std::string_view text) {
  VectorTaker taker;
  TakeDocumentProxies(text, &taker);
  return std::move(taker.proxies);
}

// Each proxy of a document as a JSON object, one after another in one body with a line feed
// between them, so that the pieces are views into it.
class ObjectTaker : public ProxyTaker {
 public:
  void Take(Value proxy) override {
    size_t start = body.size();
    body += ToJsonBraceSafe(proxy);
    spans.emplace_back(start, body.size() - start);
    body.push_back('\n');
  }
  void Restart() override {
    body.clear();
    spans.clear();
  }
  std::string body;
  std::vector<std::pair<size_t, size_t>> spans;
};

class Extractor {
 public:
  // keepOverlong: a well-formed link longer than any reader takes is a piece too.
  explicit Extractor(bool keepOverlong) : keepOverlong_(keepOverlong) {}

  void Scan(std::string_view text, int depth) {
    if (depth > kMaxNesting) return;
    if (MayHoldDocument(text)) {
      if (Trim(text).size() > kMaxDocumentBytes) {
        // Not read: handed on whole, so that the import can tell the document and its size.
        if (LooksLikeDocument(text)) {
          Add(Trim(text));
          return;
        }
      } else if (AddDocumentProxies(text)) {
        return;
      }
    }
    if (!ScanLinks(text, depth)) ScanBase64(text, depth);
  }

  const std::vector<std::string_view>& Pieces() const { return pieces_; }

  // The decoded body that holds every piece, in order and each apart from the one before, or
  // nullptr. The joined answer can then be written over that body in place: on a body of
  // megabytes a second buffer of its size costs more than the joining itself.
  std::string* SoleBody() {
    if (pieces_.empty()) return nullptr;
    for (std::string& body : decodedBodies_) {
      uintptr_t begin = reinterpret_cast<uintptr_t>(body.data());
      uintptr_t end = begin + body.size();
      uintptr_t first = reinterpret_cast<uintptr_t>(pieces_[0].data());
      if (first < begin || first >= end) continue;
      uintptr_t next = begin;  // where the next piece may start at the earliest
      bool fits = true;
      for (std::string_view piece : pieces_) {
        uintptr_t at = reinterpret_cast<uintptr_t>(piece.data());
        if (at < next || at > end || piece.size() > end - at) {
          fits = false;
          break;
        }
        next = at + piece.size() + 1;  // room for the separator
      }
      return fits ? &body : nullptr;
    }
    return nullptr;
  }

 private:
  // Each proxy of a configuration document is a piece of its own, so that an import keeps and
  // counts a document's proxies as it does links.
  bool AddDocumentProxies(std::string_view text) {
    ObjectTaker taker;
    if (!TakeDocumentProxies(text, &taker) || taker.spans.empty()) return false;
    decodedBodies_.push_back(std::move(taker.body));
    const std::string& body = decodedBodies_.back();
    for (const auto& span : taker.spans) Add(std::string_view(body).substr(span.first, span.second));
    return true;
  }

  // Adds the links of the text in order. Base64 blocks standing between them (a page that
  // shows a few links and also a whole subscription body) are opened on the way.
  bool ScanLinks(std::string_view text, int depth) {
    bool found = false;
    size_t pos = 0;
    size_t gapStart = 0;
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
        if ((link.size() <= kMaxLinkLength || keepOverlong_) && IsWellFormedLink(link)) {
          ScanBlocks(text.substr(gapStart, schemeStart - gapStart), depth);
          Add(link);
          gapStart = end;
          found = true;
        }
      }
      pos = end;
    }
    if (found) ScanBlocks(text.substr(gapStart), depth);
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
    ScanBlocks(t, depth);
  }

  // The text between links, line by line: lines of the promised comma layout are pieces of
  // their own, and base64 blocks in the others are opened.
  void ScanBlocks(std::string_view t, int depth) {
    size_t lineStart = 0;
    while (lineStart < t.size()) {
      size_t lineEnd = t.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = t.size();
      std::string_view line = t.substr(lineStart, lineEnd - lineStart);
      if (IsProxyLineCandidate(line)) Add(Trim(line));
      else ScanLineBlocks(line, depth);
      lineStart = lineEnd + 1;
    }
  }

  void ScanLineBlocks(std::string_view t, int depth) {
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

  // Repeats are found through an open-addressing table of piece numbers: one allocation per
  // growth instead of a node per piece, which counts when a body holds 100,000 links.
  void Add(std::string_view piece) {
    if ((pieces_.size() + 1) * 2 > slots_.size()) Grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>()(piece) & mask;; i = (i + 1) & mask) {
      uint32_t slot = slots_[i];
      if (slot == 0) {
        pieces_.push_back(piece);
        slots_[i] = static_cast<uint32_t>(pieces_.size());
        return;
      }
      if (pieces_[slot - 1] == piece) return;
    }
  }

  void Grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 64 : slots_.size() * 2, 0);
    size_t mask = slots.size() - 1;
    for (size_t n = 0; n < pieces_.size(); ++n) {
      size_t i = std::hash<std::string_view>()(pieces_[n]) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = static_cast<uint32_t>(n + 1);
    }
    slots_.swap(slots);
  }

  // Pieces are views into the text given or into decoded bodies kept here, so that a body of
  // a hundred thousand links costs no copy per link.
  std::vector<std::string_view> pieces_;
  std::vector<uint32_t> slots_;  // piece number + 1, 0 for a free slot
  std::deque<std::string> decodedBodies_;
  bool keepOverlong_;
};

}  // namespace

std::vector<std::string> ExtractPieces(std::string_view text) {
  Extractor extractor(false);
  extractor.Scan(text, 0);
  return std::vector<std::string>(extractor.Pieces().begin(), extractor.Pieces().end());
}

std::string ExtractJoined(std::string_view text, char separator) {
  Extractor extractor(true);
  extractor.Scan(text, 0);
  if (std::string* body = extractor.SoleBody()) {
    // Every piece lies at or behind the place it is copied to, so nothing is overwritten
    // before it has been moved.
    char* base = &(*body)[0];
    size_t write = 0;
    for (std::string_view piece : extractor.Pieces()) {
      if (write > 0) base[write++] = separator;
      std::memmove(base + write, piece.data(), piece.size());
      write += piece.size();
    }
    body->resize(write);
    return std::move(*body);
  }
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

void TakeProxiesFromText(std::string_view text, ProxyTaker* taker) {
  if (MayHoldDocument(text)) {
    if (Trim(text).size() > kMaxDocumentBytes && LooksLikeDocument(text)) return;
    class Counting : public ProxyTaker {
     public:
      explicit Counting(ProxyTaker* to) : to_(to) {}
      void Take(Value proxy) override {
        ++taken;
        to_->Take(std::move(proxy));
      }
      void Restart() override {
        taken = 0;
        to_->Restart();
      }
      size_t taken = 0;

     private:
      ProxyTaker* to_;
    } counting(taker);
    if (TakeDocumentProxies(text, &counting) && counting.taken > 0) return;
  }
  for (const std::string& piece : ExtractPieces(text)) {
    Value proxy;
    if (ParseProxyLink(piece, &proxy) || ParseProxyLine(piece, &proxy)) {
      taker->Take(std::move(proxy));
    } else {
      for (Value& p : ProxiesFromDocument(piece)) taker->Take(std::move(p));
    }
  }
}

std::vector<Value> ProxiesFromText(std::string_view text) {
  VectorTaker taker;
  TakeProxiesFromText(text, &taker);
  return std::move(taker.proxies);
}

}  // namespace proxycore
