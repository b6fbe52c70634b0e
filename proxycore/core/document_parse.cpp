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

  // The merge key of YAML ("<<: *defaults"): the members of the merged mapping (or of each
  // mapping of a list) that the mapping does not set itself.
  static void MergeKeys(Value* object) {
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

}  // namespace proxycore
