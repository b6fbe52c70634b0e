#pragma once
// A small document tree: what a clash-style proxy, a JSON file or a YAML file holds. Scalars
// keep their text and a kind, so a YAML "443" and a JSON 443 read alike.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace proxycore {

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  static Value String(std::string_view text);
  static Value Number(int64_t number);
  static Value NumberText(std::string_view text);
  static Value Bool(bool flag);
  static Value MakeArray();
  static Value MakeObject();

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsObject() const { return kind_ == Kind::Object; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsScalar() const { return kind_ == Kind::Bool || kind_ == Kind::Number || kind_ == Kind::String; }

  // The scalar's text ("true" for a flag); empty for containers and null.
  const std::string& Text() const { return text_; }
  // A scalar read as a flag: true, "true", "1", "yes", "on".
  bool AsBool(bool fallback = false) const;
  // A scalar read as a whole number; fallback when it is not one.
  int64_t AsInt(int64_t fallback = 0) const;

  // Object access. Find answers nullptr when the key is absent or this is not an object.
  const Value* Find(std::string_view key) const;
  std::string GetText(std::string_view key) const;
  bool GetBool(std::string_view key, bool fallback = false) const;
  int64_t GetInt(std::string_view key, int64_t fallback = 0) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Sets (replacing in place) or appends a member.
  Value& Set(std::string_view key, Value value);
  void SetText(std::string_view key, std::string_view text) { Set(key, String(text)); }
  // Appends without looking for an earlier member of that key: parsers use it so that a
  // document with many keys costs linear time; Find then answers the first one.
  void AppendMember(std::string key, Value value);
  void Remove(std::string_view key);
  // Room for this many members, so that an object built member by member is not moved as it
  // grows (a proxy has about twenty).
  void ReserveMembers(size_t count) { members_.reserve(count); }
  const std::vector<std::pair<std::string, Value>>& Members() const { return members_; }

  // Array access.
  const std::vector<Value>& Items() const { return items_; }
  Value& Append(Value value);

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  Kind kind_ = Kind::Null;
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

// Compact JSON, members in their order, strings escaped as JSON requires.
std::string ToJson(const Value& value);
// The same with '{' and '}' inside strings written as \u escapes, for readers that find
// objects by counting braces (the program's import does).
std::string ToJsonBraceSafe(const Value& value);
// JSON text to a tree; false on invalid JSON or nesting deeper than the limit.
bool ParseJson(std::string_view text, Value* out);
// YAML text (block or flow style) to a tree of its first document; false when libyaml
// reports an error. An alias is a copy of its anchored node and "<<" merges a mapping; every
// copy counts against the parser's budgets, so that no small text can expand without limit.
bool ParseYaml(std::string_view text, Value* out);

// Takes the items of a document's proxy list one by one, as a streaming reader meets them.
// Restart: the items taken so far do not count (a "proxies" list met after a "Proxy" one wins,
// as it does for a whole tree).
class ProxyListSink {
 public:
  virtual ~ProxyListSink() = default;
  virtual void Item(Value item) = 0;
  virtual void Restart() = 0;
};
// The items of the proxy list of a JSON or YAML document: the top-level list, or the list under
// "proxies" (else "Proxy") of a top-level mapping. Only the item being read is held as a tree,
// so the parsers' node budget bounds one item, not the document; the rest of the document is
// read past. False on an invalid document, after which what the sink took means nothing.
bool StreamJsonProxyList(std::string_view text, ProxyListSink* sink);
bool StreamYamlProxyList(std::string_view text, ProxyListSink* sink);

}  // namespace proxycore
