// JSON and YAML readers into Value trees. Both build the tree with an explicit stack and a
// node budget, so neither deep nesting nor a huge document can exhaust the stack or memory.
#include <yaml.h>

#include <map>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "proxycore/core/value.h"

namespace proxycore {

namespace {

constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxNodes = 1000000;
// Text that aliases copy: a long anchored scalar must not be multiplied without limit.
constexpr size_t kMaxCopiedBytes = 16 * 1024 * 1024;

// The merge key of YAML ("<<: *defaults"): the members of the merged mapping (or of each
// mapping of a list) that the mapping does not set itself.
void MergeKeys(Value* object) {
  Value merged = *object->Find("<<");
  object->Remove("<<");
  std::vector<const Value*> sources;
  if (merged.IsObject()) sources.push_back(&merged);
  for (const Value& item : merged.Items()) {
    if (item.IsObject()) sources.push_back(&item);
  }
  for (const Value* source : sources) {
    for (const auto& member : source->Members()) {
      if (!object->Has(member.first)) object->AppendMember(member.first, member.second);
    }
  }
}

// Collects values into the tree under construction.
class TreeBuilder {
 public:
  bool Add(Value value) {
    if (++nodes_ > kMaxNodes) return false;
    if (stack_.empty()) {
      if (done_) return true;  // anything after the first document is ignored
      root_ = std::move(value);
      done_ = true;
      return true;
    }
    Frame& top = stack_.back();
    if (top.isObject) {
      if (top.expectKey) {
        // A key that is not a scalar (YAML allows it) counts by its text, which is empty.
        top.key = value.IsScalar() ? value.Text() : std::string();
        top.expectKey = false;
        return true;
      }
      top.value.AppendMember(std::move(top.key), std::move(value));
      top.key.clear();
      top.expectKey = true;
    } else {
      top.value.Append(std::move(value));
    }
    return true;
  }

  bool Open(bool isObject, std::string anchor = std::string()) {
    if (stack_.size() >= kMaxDepth || ++nodes_ > kMaxNodes) return false;
    Frame frame;
    frame.isObject = isObject;
    frame.value = isObject ? Value::MakeObject() : Value::MakeArray();
    frame.anchor = std::move(anchor);
    stack_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    if (stack_.empty()) return false;
    Value value = std::move(stack_.back().value);
    std::string anchor = std::move(stack_.back().anchor);
    stack_.pop_back();
    --nodes_;  // counted at Open already
    if (value.IsObject() && value.Has("<<")) MergeKeys(&value);
    if (!anchor.empty() && !Remember(anchor, value)) return false;
    return Add(std::move(value));
  }

  // A scalar that carries an anchor of YAML ("&name").
  bool AddAnchored(Value value, const std::string& anchor) {
    if (!anchor.empty() && !Remember(anchor, value)) return false;
    return Add(std::move(value));
  }

  // An alias ("*name") stands for a copy of its anchored node. Every copied node counts
  // against the budget, so that aliases of aliases cannot blow a small text up.
  bool AddAlias(const std::string& anchor) {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return Add(Value());
    if (!Charge(it->second)) return false;
    --nodes_;  // Add counts the copy's root again
    return Add(it->second);
  }

  // Key events of JSON go straight to the open object.
  bool Key(std::string key) {
    if (stack_.empty() || !stack_.back().isObject) return false;
    stack_.back().key = std::move(key);
    stack_.back().expectKey = false;
    return true;
  }

  bool Finished() const { return done_ && stack_.empty(); }
  Value TakeRoot() { return std::move(root_); }

 private:
  struct Frame {
    Value value;
    bool isObject = false;
    bool expectKey = true;
    std::string key;
    std::string anchor;
  };

  static void Measure(const Value& value, size_t* nodes, size_t* bytes) {
    ++*nodes;
    *bytes += value.Text().size();
    for (const Value& item : value.Items()) Measure(item, nodes, bytes);
    for (const auto& member : value.Members()) {
      *bytes += member.first.size();
      Measure(member.second, nodes, bytes);
    }
  }

  // Counts a copy of the value against both budgets; false when it would exceed one.
  bool Charge(const Value& value) {
    size_t nodes = 0;
    size_t bytes = 0;
    Measure(value, &nodes, &bytes);
    if (nodes > kMaxNodes - nodes_ || bytes > kMaxCopiedBytes - copiedBytes_) return false;
    nodes_ += nodes;
    copiedBytes_ += bytes;
    return true;
  }

  // The copy kept for later aliases counts like any other copy.
  bool Remember(const std::string& anchor, const Value& value) {
    if (!Charge(value)) return false;
    anchors_[anchor] = value;
    return true;
  }

  std::vector<Frame> stack_;
  std::map<std::string, Value> anchors_;
  Value root_;
  bool done_ = false;
  size_t nodes_ = 0;
  size_t copiedBytes_ = 0;
};

struct JsonHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonHandler> {
  TreeBuilder tree;
  bool Null() { return tree.Add(Value()); }
  bool Bool(bool b) { return tree.Add(Value::Bool(b)); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    return tree.Add(Value::NumberText(std::string_view(str, length)));
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    return tree.Add(Value::String(std::string_view(str, length)));
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) { return tree.Key(std::string(str, length)); }
  bool StartObject() { return tree.Open(true); }
  bool EndObject(rapidjson::SizeType) { return tree.Close(); }
  bool StartArray() { return tree.Open(false); }
  bool EndArray(rapidjson::SizeType) { return tree.Close(); }
};

// Reads a document for its proxy list only: the items of the list are built one at a time and
// handed on, everything else is read past unless it carries an anchor (a later alias copies
// it). The node budget bounds what is held at once: the item being read and anchored nodes
// being built. Anchors and the copies aliases make are charged to budgets for the whole
// document, which bound the work a small text can cause.
class ListStreamer {
 public:
  explicit ListStreamer(ProxyListSink* sink) : sink_(sink) {}

  bool Scalar(Value value, const std::string& anchor) {
    if (!anchor.empty() && !Remember(anchor, value)) return false;
    const bool kept = !stack_.empty() && stack_.back().role == Role::Keep;
    const bool listed = !stack_.empty() && stack_.back().role == Role::List;
    if ((kept || listed) && ++nodes_ > kMaxNodes) return false;
    return Place(std::move(value), kept || listed ? 1 : 0);
  }

  bool Alias(const std::string& anchor) {
    if (stack_.empty()) return Place(Value(), 0);
    Frame& top = stack_.back();
    auto it = anchors_.find(anchor);
    if (top.role == Role::Root && !top.expectKey && it != anchors_.end() && it->second.IsArray() &&
        ClaimList(top.key, nullptr)) {
      // "proxies: *list": the anchored list's items are the proxies.
      for (const Value& item : it->second.Items()) {
        size_t nodes = 0;
        if (!Charge(item, &nodes)) return false;
        sink_->Item(item);
      }
      return Place(Value(), 0);
    }
    if (top.role != Role::Keep && top.role != Role::List) return Place(Value(), 0);
    if (it == anchors_.end()) {
      if (++nodes_ > kMaxNodes) return false;
      return Place(Value(), 1);
    }
    size_t nodes = 0;
    if (!Charge(it->second, &nodes) || nodes > kMaxNodes - nodes_) return false;
    nodes_ += nodes;
    return Place(it->second, nodes);
  }

  bool Open(bool isObject, std::string anchor) {
    if (stack_.size() >= kMaxDepth) return false;
    Frame frame;
    frame.isObject = isObject;
    frame.anchor = std::move(anchor);
    frame.nodesAtOpen = nodes_;
    if (stack_.empty()) {
      frame.role = done_ ? Role::Drop : (isObject ? Role::Root : Role::List);
    } else {
      Frame& parent = stack_.back();
      switch (parent.role) {
        case Role::Keep:
        case Role::List: frame.role = Role::Keep; break;
        case Role::Root:
          frame.role = !parent.expectKey && ClaimList(parent.key, &frame) ? Role::List : Role::Drop;
          break;
        case Role::Drop: frame.role = Role::Drop; break;
      }
      if (frame.role == Role::Drop && !frame.anchor.empty()) frame.role = Role::Keep;
    }
    if (frame.role == Role::Keep) {
      if (++nodes_ > kMaxNodes) return false;
      frame.value = isObject ? Value::MakeObject() : Value::MakeArray();
    }
    stack_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    if (stack_.empty()) return false;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.role != Role::Keep) {
      if (stack_.empty()) done_ = true;
      return Place(Value(), 0);
    }
    Value value = std::move(frame.value);
    if (value.IsObject() && value.Has("<<")) MergeKeys(&value);
    if (!frame.anchor.empty() && !Remember(frame.anchor, value)) return false;
    return Place(std::move(value), nodes_ - frame.nodesAtOpen);
  }

  // Key events of JSON.
  bool Key(std::string key) {
    if (stack_.empty() || !stack_.back().isObject) return false;
    stack_.back().key = std::move(key);
    stack_.back().expectKey = false;
    return true;
  }

  bool Finished() const { return done_ && stack_.empty(); }

 private:
  enum class Role {
    Keep,  // built: a list item or part of one, or an anchored node
    List,  // the proxy list: each closed item goes to the sink
    Root,  // the top-level mapping: only its keys are looked at
    Drop,  // read past
  };
  struct Frame {
    Value value;
    Role role = Role::Drop;
    bool isObject = false;
    bool expectKey = true;
    std::string key;
    std::string anchor;
    size_t nodesAtOpen = 0;
  };

  // Whether the value under this key of the top-level mapping is the proxy list: the first
  // "proxies", else the first "Proxy" while no "proxies" has come. A "proxies" after a "Proxy"
  // list replaces what that list gave.
  bool ClaimList(const std::string& key, const Frame* frame) {
    const bool isList = frame == nullptr || !frame->isObject;
    if (key == "proxies" && !proxiesSeen_) {
      proxiesSeen_ = true;
      if (fromOldKey_) sink_->Restart();
      fromOldKey_ = false;
      return isList;
    }
    if (key == "Proxy" && !proxiesSeen_ && !oldKeySeen_) {
      oldKeySeen_ = true;
      fromOldKey_ = isList;
      return isList;
    }
    return false;
  }

  // Puts a value (or, for a node read past, nothing) where the open frame expects it; `nodes`
  // is what it counted against the budget.
  bool Place(Value value, size_t nodes) {
    if (stack_.empty()) {
      done_ = true;
      nodes_ -= nodes;
      return true;
    }
    Frame& top = stack_.back();
    if (top.isObject && top.expectKey) {
      // A key that is not a scalar (YAML allows it) counts by its text, which is empty.
      top.key = value.IsScalar() ? value.Text() : std::string();
      top.expectKey = false;
      nodes_ -= nodes;
      return true;
    }
    switch (top.role) {
      case Role::Keep:
        if (top.isObject) top.value.AppendMember(std::move(top.key), std::move(value));
        else top.value.Append(std::move(value));
        break;
      case Role::List:
        nodes_ -= nodes;
        sink_->Item(std::move(value));
        break;
      case Role::Root:
        // A value that is no list still claims "proxies", as a whole tree's Find would.
        ClaimList(top.key, nullptr);
        nodes_ -= nodes;
        break;
      case Role::Drop: nodes_ -= nodes; break;
    }
    if (top.isObject) {
      top.key.clear();
      top.expectKey = true;
    }
    return true;
  }

  static void Measure(const Value& value, size_t* nodes, size_t* bytes) {
    ++*nodes;
    *bytes += value.Text().size();
    for (const Value& item : value.Items()) Measure(item, nodes, bytes);
    for (const auto& member : value.Members()) {
      *bytes += member.first.size();
      Measure(member.second, nodes, bytes);
    }
  }

  bool Charge(const Value& value, size_t* nodes) {
    size_t bytes = 0;
    Measure(value, nodes, &bytes);
    if (*nodes > kMaxCopiedNodes - copiedNodes_ || bytes > kMaxStreamCopiedBytes - copiedBytes_) return false;
    copiedNodes_ += *nodes;
    copiedBytes_ += bytes;
    return true;
  }

  bool Remember(const std::string& anchor, const Value& value) {
    size_t nodes = 0;
    if (!Charge(value, &nodes)) return false;
    anchors_[anchor] = value;
    return true;
  }

  // What aliases may copy over a whole document: a clash file that merges a mapping of
  // defaults into each of a few hundred thousand proxies stays well inside.
  static constexpr size_t kMaxCopiedNodes = 16 * kMaxNodes;
  static constexpr size_t kMaxStreamCopiedBytes = 256 * 1024 * 1024;

  ProxyListSink* sink_;
  std::vector<Frame> stack_;
  std::map<std::string, Value> anchors_;
  bool done_ = false;
  bool proxiesSeen_ = false;
  bool oldKeySeen_ = false;
  bool fromOldKey_ = false;  // the sink holds items of a "Proxy" list
  size_t nodes_ = 0;
  size_t copiedNodes_ = 0;
  size_t copiedBytes_ = 0;
};

struct JsonListHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonListHandler> {
  explicit JsonListHandler(ProxyListSink* sink) : list(sink) {}
  ListStreamer list;
  bool Null() { return list.Scalar(Value(), std::string()); }
  bool Bool(bool b) { return list.Scalar(Value::Bool(b), std::string()); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    return list.Scalar(Value::NumberText(std::string_view(str, length)), std::string());
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    return list.Scalar(Value::String(std::string_view(str, length)), std::string());
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) { return list.Key(std::string(str, length)); }
  bool StartObject() { return list.Open(true, std::string()); }
  bool EndObject(rapidjson::SizeType) { return list.Close(); }
  bool StartArray() { return list.Open(false, std::string()); }
  bool EndArray(rapidjson::SizeType) { return list.Close(); }
};

std::string AnchorText(const yaml_char_t* anchor) {
  return anchor ? std::string(reinterpret_cast<const char*>(anchor)) : std::string();
}

Value YamlScalar(const yaml_event_t& event) {
  std::string_view text(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
  if (event.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return Value::String(text);
  if (text == "~" || text == "null" || text == "Null" || text == "NULL" || text.empty()) return Value();
  if (text == "true" || text == "True" || text == "TRUE") return Value::Bool(true);
  if (text == "false" || text == "False" || text == "FALSE") return Value::Bool(false);
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  bool numeric = i < text.size();
  bool dot = false;
  for (; i < text.size() && numeric; ++i) {
    if (text[i] == '.' && !dot) {
      dot = true;
    } else if (text[i] < '0' || text[i] > '9') {
      numeric = false;
    }
  }
  return numeric ? Value::NumberText(text) : Value::String(text);
}

}  // namespace

bool ParseJson(std::string_view text, Value* out) {
  JsonHandler handler;
  rapidjson::Reader reader;
  // The reader does not need a terminating NUL when it is given an explicit length.
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::ParseResult ok =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                   rapidjson::kParseStopWhenDoneFlag>(stream, handler);
  if (!ok || !handler.tree.Finished()) return false;
  // Only blanks may follow the document.
  for (size_t i = stream.Tell(); i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  *out = handler.tree.TakeRoot();
  return true;
}

bool ParseYaml(std::string_view text, Value* out) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  TreeBuilder tree;
  bool ok = true;
  bool documentDone = false;
  while (ok && !documentDone) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    switch (event.type) {
      case YAML_SCALAR_EVENT: ok = tree.AddAnchored(YamlScalar(event), AnchorText(event.data.scalar.anchor)); break;
      case YAML_ALIAS_EVENT: ok = tree.AddAlias(AnchorText(event.data.alias.anchor)); break;
      case YAML_SEQUENCE_START_EVENT: ok = tree.Open(false, AnchorText(event.data.sequence_start.anchor)); break;
      case YAML_MAPPING_START_EVENT: ok = tree.Open(true, AnchorText(event.data.mapping_start.anchor)); break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: ok = tree.Close(); break;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT: documentDone = true; break;
      default: break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  if (!ok || !tree.Finished()) return false;
  *out = tree.TakeRoot();
  return true;
}

bool StreamJsonProxyList(std::string_view text, ProxyListSink* sink) {
  JsonListHandler handler(sink);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::ParseResult ok =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                   rapidjson::kParseStopWhenDoneFlag>(stream, handler);
  if (!ok || !handler.list.Finished()) return false;
  for (size_t i = stream.Tell(); i < text.size(); ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

bool StreamYamlProxyList(std::string_view text, ProxyListSink* sink) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return false;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  ListStreamer list(sink);
  bool ok = true;
  bool documentDone = false;
  while (ok && !documentDone) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    switch (event.type) {
      case YAML_SCALAR_EVENT: ok = list.Scalar(YamlScalar(event), AnchorText(event.data.scalar.anchor)); break;
      case YAML_ALIAS_EVENT: ok = list.Alias(AnchorText(event.data.alias.anchor)); break;
      case YAML_SEQUENCE_START_EVENT: ok = list.Open(false, AnchorText(event.data.sequence_start.anchor)); break;
      case YAML_MAPPING_START_EVENT: ok = list.Open(true, AnchorText(event.data.mapping_start.anchor)); break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: ok = list.Close(); break;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT: documentDone = true; break;
      default: break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return ok && list.Finished();
}

}  // namespace proxycore
