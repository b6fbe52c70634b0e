/*
 * Builds, queries and serializes the document tree. A scalar is a kind plus its text, and numbers
 * are interpreted only when AsInt or AsBool is called or JSON is written. Members are kept in a
 * vector in document order, so lookups are linear and the output order is stable. The getters go
 * through Find and fall back when a key is absent, while Set and Append turn the value into an
 * object or array. Both JSON writers share one recursive function and differ only in how braces
 * inside strings are written.
 */
#include "proxycore/core/value.h"

#include "proxycore/core/text_util.h"

namespace proxycore {

Value Value::String(std::string_view text) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::string(text);
  return v;
}

Value Value::Number(int64_t number) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::to_string(number);
  return v;
}

// The spelling is kept unchecked; whether it is a valid JSON number is decided when it is written.
Value Value::NumberText(std::string_view text) {
  Value v;
  v.kind_ = Kind::Number;
  v.text_ = std::string(text);
  return v;
}

Value Value::Bool(bool flag) {
  Value v;
  v.kind_ = Kind::Bool;
  v.text_ = flag ? "true" : "false";
  return v;
}

Value Value::MakeArray() {
  Value v;
  v.kind_ = Kind::Array;
  return v;
}

Value Value::MakeObject() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

// Letter case and outer blanks do not matter. An empty string reads as false, while an unknown
// word, or a number such as "2", gives the fallback.
bool Value::AsBool(bool fallback) const {
  if (!IsScalar()) return fallback;
  std::string lower = ToLowerAscii(Trim(text_));
  if (lower == "true" || lower == "1" || lower == "yes" || lower == "on") return true;
  if (lower == "false" || lower == "0" || lower == "no" || lower == "off" || lower.empty()) return false;
  return fallback;
}

int64_t Value::AsInt(int64_t fallback) const {
  if (!IsScalar()) return fallback;
  int64_t n = 0;
  // The bounds are about 4.6e18 either way, so the 18-digit limit of ParseInt is what really
  // restricts the value.
  if (ParseInt(text_, INT64_MIN / 2, INT64_MAX / 2, &n)) return n;
  // A JSON number written with a fraction ("443.0") still names a whole port.
  size_t dot = text_.find('.');
  // The fraction is cut off, not rounded: 443.9 gives 443. A string "443.0" gives the fallback, as
  // this applies to numbers only.
  if (kind_ == Kind::Number && dot != std::string::npos && ParseInt(std::string_view(text_).substr(0, dot), INT64_MIN / 2, INT64_MAX / 2, &n)) return n;
  return fallback;
}

// With repeated keys the first member wins. The pointer is valid only until the member list
// changes.
const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// An absent key and an empty string both give an empty text; Has tells them apart.
std::string Value::GetText(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->Text() : std::string();
}

bool Value::GetBool(std::string_view key, bool fallback) const {
  const Value* v = Find(key);
  return v ? v->AsBool(fallback) : fallback;
}

int64_t Value::GetInt(std::string_view key, int64_t fallback) const {
  const Value* v = Find(key);
  return v ? v->AsInt(fallback) : fallback;
}

// The returned reference must not be kept across a later Set or AppendMember, which may move the
// members to new storage.
Value& Value::Set(std::string_view key, Value value) {
  kind_ = Kind::Object;
  for (auto& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return member.second;
    }
  }
  members_.emplace_back(std::string(key), std::move(value));
  return members_.back().second;
}

void Value::AppendMember(std::string key, Value value) {
  kind_ = Kind::Object;
  members_.emplace_back(std::move(key), std::move(value));
}

// Removes the first match only. After AppendMember has stored a key twice, the second one becomes
// visible to Find.
void Value::Remove(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return;
    }
  }
}

// As with Set, the reference lasts only until the next Append.
Value& Value::Append(Value value) {
  kind_ = Kind::Array;
  items_.push_back(std::move(value));
  return items_.back();
}

// Compares kind and spelling, not meaning: the number 443 differs from the string "443" and from
// 443.0. Objects with the same members in another order differ too.
bool Value::operator==(const Value& other) const {
  return kind_ == other.kind_ && text_ == other.text_ && items_ == other.items_ && members_ == other.members_;
}

namespace {

void WriteString(std::string_view text, std::string* out, bool escapeBraces) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  // Unsigned bytes keep UTF-8 intact: as signed values, those from 0x80 up would count as below
  // 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '{':
      case '}':
        if (escapeBraces) {
          out->append(c == '{' ? "\\u007b" : "\\u007d");
        } else {
          out->push_back(static_cast<char>(c));
        }
        break;
      default:
        if (c < 0x20) {
          out->append("\\u00");
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 15]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

// Follows the JSON grammar, which is stricter than YAML: "+5", ".5", "1." and "0x1F" all fail,
// while "-0.5e3" passes.
bool IsJsonNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  // Zero may stand alone before the fraction, but "007" is not a JSON number and is written as a
  // string.
  if (text[digits] == '0' && i - digits > 1) return false;
  if (i < text.size() && text[i] == '.') {
    // Steps past the dot and remembers where the fraction starts, to find out below whether at
    // least one digit follows.
    size_t frac = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == frac) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == exp) return false;
  }
  return i == text.size();
}

// Calls itself for each nested value, so stack use grows with the depth of the tree.
void Write(const Value& value, std::string* out, bool escapeBraces) {
  switch (value.kind()) {
    case Value::Kind::Null: out->append("null"); break;
    // Writes one of two fixed words, so the output stays valid JSON whatever the text is.
    case Value::Kind::Bool: out->append(value.Text() == "true" ? "true" : "false"); break;
    case Value::Kind::Number:
      // A YAML scalar that only looked like a number must still give valid JSON.
      if (IsJsonNumber(value.Text())) {
        out->append(value.Text());
      } else {
        WriteString(value.Text(), out, escapeBraces);
      }
      break;
    case Value::Kind::String: WriteString(value.Text(), out, escapeBraces); break;
    case Value::Kind::Array: {
      out->push_back('[');
      bool first = true;
      for (const Value& item : value.Items()) {
        if (!first) out->push_back(',');
        first = false;
        Write(item, out, escapeBraces);
      }
      out->push_back(']');
      break;
    }
    case Value::Kind::Object: {
      out->push_back('{');
      bool first = true;
      for (const auto& member : value.Members()) {
        if (!first) out->push_back(',');
        first = false;
        WriteString(member.first, out, escapeBraces);
        out->push_back(':');
        Write(member.second, out, escapeBraces);
      }
      out->push_back('}');
      break;
    }
  }
}

}  // namespace

std::string ToJson(const Value& value) {
  std::string out;
  Write(value, &out, false);
  return out;
}

std::string ToJsonBraceSafe(const Value& value) {
  std::string out;
  Write(value, &out, true);
  return out;
}

}  // namespace proxycore
