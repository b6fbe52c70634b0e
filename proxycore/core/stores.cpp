/*
 * Keeps the two lists in process-wide variables, each behind its own mutex, and mirrors each to a
 * file; the store classes themselves hold no data. A public method takes the lock of its list and
 * then calls the helpers named "Locked", which expect it to be held and must not take it again, as
 * std::mutex is not recursive. A change edits the vector and then rewrites the whole file. While a
 * list has no file path, its changes stay in memory. Servers are objects found by their "url";
 * rules are plain strings whose order matters, because callers address them by index.
 */
#include "proxycore/core/stores.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "proxycore/core/config_export.h"
#include "proxycore/core/text_util.h"
#include "proxycore/core/value.h"

namespace proxycore {

namespace {

// At the cap a new server is dropped silently, while one with a known "url" is still replaced.
constexpr size_t kMaxServers = 10000;
constexpr size_t kMaxRules = 200000;
// Counted in bytes: 33,554,432. A larger file reads as empty, just like a missing one.
constexpr size_t kMaxStoreFile = 32 * 1024 * 1024;

const char* const kDefaultRules[] = {
    "DOMAIN-SUFFIX,google.com",     "DOMAIN-SUFFIX,googleapis.com", "DOMAIN-SUFFIX,gstatic.com",
    "DOMAIN-SUFFIX,googlevideo.com", "DOMAIN-SUFFIX,youtube.com",   "DOMAIN-SUFFIX,ytimg.com",
    "DOMAIN-SUFFIX,github.com",     "DOMAIN-SUFFIX,githubusercontent.com", "DOMAIN-SUFFIX,twitter.com",
    "DOMAIN-SUFFIX,x.com",          "DOMAIN-SUFFIX,twimg.com",      "DOMAIN-SUFFIX,facebook.com",
    "DOMAIN-SUFFIX,instagram.com",  "DOMAIN-SUFFIX,whatsapp.com",   "DOMAIN-SUFFIX,telegram.org",
    "DOMAIN-SUFFIX,t.me",           "DOMAIN-SUFFIX,wikipedia.org",  "DOMAIN-SUFFIX,openai.com",
    "IP-CIDR,91.108.4.0/22",        "IP-CIDR,149.154.160.0/20"};

// Guards the server list and its folder.
std::mutex serverMutex;
std::vector<Value> servers;
std::string serverFile;

// Guards the rule list and its file.
std::mutex ruleMutex;
std::vector<std::string> rules;
std::string ruleFile;
// Kept apart from rules.empty(), because a user may delete every rule: an empty list that was
// loaded must not turn back into the built-in one.
bool rulesLoaded = false;

// The result of the write is not passed on, so the list in memory stays the valid one even when
// the disk refuses it.
void SaveServersLocked() {
  if (serverFile.empty()) return;
  Value list = Value::MakeArray();
  for (const Value& s : servers) list.Append(s);
  WriteFileAtomic(serverFile, ToJson(list));
}

// Keeps each "url" unique in the list: a known one is replaced at its old position, a new one goes
// to the end. An object without a "url" text is ignored, since nothing could address it later.
void PutServerLocked(Value server) {
  // Must be a copy taken before the object is moved from below.
  std::string url = server.GetText("url");
  if (url.empty()) return;
  for (Value& s : servers) {
    if (s.GetText("url") == url) {
      s = std::move(server);
      return;
    }
  }
  if (servers.size() < kMaxServers) servers.push_back(std::move(server));
}

// Rule texts may not carry line breaks: the list answer is one rule a line.
bool CleanRulePart(std::string_view part, std::string* out) {
  // Trimming comes first, so "a.com\n" passes as "a.com" while "a\nb" is refused. On refusal the
  // output stays untouched.
  std::string_view t = Trim(part);
  if (t.empty()) return false;
  for (char c : t) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
  }
  *out = std::string(t);
  return true;
}

// Reads the rule list, so the caller must hold ruleMutex. Each rule is written as a JSON string,
// which is also a valid double-quoted YAML scalar; quotes, colons or '#' in a rule therefore
// survive the way back through ParseRuleFile.
std::string RuleFileText() {
  std::string text = "payload:\n";
  for (const std::string& rule : rules) text += "  - " + ToJson(Value::String(rule)) + "\n";
  return text;
}

void SaveRulesLocked() {
  if (!ruleFile.empty()) WriteFileAtomic(ruleFile, RuleFileText());
}

void DefaultRulesLocked() {
  rules.assign(std::begin(kDefaultRules), std::end(kDefaultRules));
  rulesLoaded = true;
}

void EnsureRulesLocked() {
  if (!rulesLoaded) DefaultRulesLocked();
}

// Accepts a YAML list, either at the top level or under "payload" or "rules", and otherwise reads
// the text line by line. A bare text such as "DOMAIN,a.com" may well be valid YAML, but it is a
// scalar and not a list, so it also ends up in the line reader. Rules beyond kMaxRules are
// dropped.
std::vector<std::string> ParseRuleFile(std::string_view text) {
  std::vector<std::string> out;
  Value root;
  if (ParseYaml(text, &root)) {
    const Value* list = root.IsArray() ? &root : root.Find("payload");
    if (!list) list = root.Find("rules");
    if (list && list->IsArray()) {
      for (const Value& item : list->Items()) {
        std::string rule;
        // Nested lists, mappings and nulls are skipped; unlike in the line reader, an item needs
        // no comma here.
        if (item.IsScalar() && CleanRulePart(item.Text(), &rule) && out.size() < kMaxRules) out.push_back(rule);
      }
      return out;
    }
  }
  for (std::string_view line : SplitView(text, '\n')) {
    line = Trim(line);
    // Takes off a YAML list dash, so "- DOMAIN,a.com" and "DOMAIN,a.com" give the same rule.
    if (line.size() > 2 && line[0] == '-' && line[1] == ' ') line = Trim(line.substr(2));
    std::string rule;
    // The comma test has to stay first: it proves that the line is not empty before line[0] is
    // read. It also drops headings such as "payload:".
    if (line.find(',') != std::string_view::npos && line[0] != '#' && CleanRulePart(line, &rule) &&
        out.size() < kMaxRules) {
      out.push_back(rule);
    }
  }
  return out;
}

// A save removes the old file before it renames the new one into place (the Windows rename
// does not replace): a stop between the two leaves the list only under the temporary name,
// which is read then.
std::string ReadStoreFile(const std::string& path) {
  std::string text = ReadFileLimited(path, kMaxStoreFile);
  if (text.empty()) text = ReadFileLimited(path + ".tmp", kMaxStoreFile);
  return text;
}

}  // namespace

std::string ReadFileLimited(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg answers -1 on failure, so the sign is tested before the cast, which would turn it into a
  // huge number.
  if (size <= 0 || static_cast<uint64_t>(size) > limit) return std::string();
  in.seekg(0, std::ios::beg);
  std::string data(static_cast<size_t>(size), '\0');
  in.read(&data[0], size);
  // A read that comes up short sets the fail state; a partial file is never handed out.
  if (!in) return std::string();
  return data;
}

bool WriteFileAtomic(const std::string& path, std::string_view content) {
  std::string temp = path + ".tmp";
  {
    // The inner block closes the stream before the rename, because Windows refuses to rename a
    // file that is still open. Both early returns leave the old file in place.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  std::remove(path.c_str());  // the Windows rename does not replace
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

ServerStore& ServerStore::Get() {
  static ServerStore store;
  return store;
}

void ServerStore::SetFolder(std::string_view folder) {
  std::lock_guard<std::mutex> lock(serverMutex);
  // The folder is joined as it stands, without adding a separator.
  serverFile = folder.empty() ? std::string() : std::string(folder) + "servers.json";
  if (serverFile.empty()) return;
  std::string text = ReadStoreFile(serverFile);
  Value list;
  // Only a readable JSON array replaces the list in memory. Otherwise servers imported before the
  // folder was known stay, and reach the disk with the next change that saves.
  if (!text.empty() && ParseJson(text, &list) && list.IsArray()) {
    servers.clear();
    for (const Value& item : list.Items()) {
      if (item.IsObject()) PutServerLocked(item);
    }
  }
}

std::string ServerStore::ListJson() {
  std::lock_guard<std::mutex> lock(serverMutex);
  Value list = Value::MakeArray();
  for (const Value& s : servers) list.Append(s);
  return ToJson(list);
}

void ServerStore::Import(std::string_view text) {
  Value root;
  // Parsing happens before the lock is taken, so a long text does not hold up other threads.
  if (!ParseJson(Trim(text), &root)) return;
  std::lock_guard<std::mutex> lock(serverMutex);
  if (root.IsObject()) {
    PutServerLocked(root);
  } else {
    // A root that is neither object nor array has no items, so it adds nothing.
    for (const Value& item : root.Items()) {
      if (item.IsObject()) PutServerLocked(item);
    }
  }
  SaveServersLocked();
}

void ServerStore::Replace(std::string_view url, std::string_view json) {
  Value server;
  if (url.empty() || !ParseJson(Trim(json), &server) || !server.IsObject()) return;
  std::lock_guard<std::mutex> lock(serverMutex);
  // The key names the entry to replace; the new object keeps the key as its "url".
  std::string key(url);
  // Overrides whatever "url" the new object brought along, so an entry cannot change its key here.
  // When no entry has the key, the object is added as a new one.
  server.SetText("url", key);
  PutServerLocked(std::move(server));
  SaveServersLocked();
}

void ServerStore::Delete(std::string_view url) {
  std::lock_guard<std::mutex> lock(serverMutex);
  size_t before = servers.size();
  for (auto it = servers.begin(); it != servers.end();) {
    // erase answers the iterator after the removed entry, so the loop must not step again in that
    // case.
    it = it->GetText("url") == url ? servers.erase(it) : it + 1;
  }
  if (servers.size() != before) SaveServersLocked();
}

void ServerStore::ClearForTest() {
  std::lock_guard<std::mutex> lock(serverMutex);
  servers.clear();
  serverFile.clear();
}

RuleStore& RuleStore::Get() {
  static RuleStore store;
  return store;
}

void RuleStore::SetFile(std::string_view path) {
  std::lock_guard<std::mutex> lock(ruleMutex);
  ruleFile = std::string(path);
  std::string text = ruleFile.empty() ? std::string() : ReadStoreFile(ruleFile);
  // A saved list without rules is not an empty file: it still holds the line "payload:", which
  // parses to no rules. Deleting every rule therefore lasts across a restart.
  if (text.empty()) {
    DefaultRulesLocked();  // no file yet: the built-in list until the first change saves one
  } else {
    rules = ParseRuleFile(text);
    rulesLoaded = true;
  }
}

// The line number, counted from 0, is the index that Edit and Delete take. This holds because no
// stored rule contains a line break.
std::string RuleStore::List() {
  std::lock_guard<std::mutex> lock(ruleMutex);
  EnsureRulesLocked();
  std::string out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += rules[i];
  }
  return out;
}

// Duplicates are not looked for; the new rule goes to the end of the list.
void RuleStore::Add(std::string_view type, std::string_view value) {
  std::string t, v;
  if (!CleanRulePart(type, &t) || !CleanRulePart(value, &v)) return;
  std::lock_guard<std::mutex> lock(ruleMutex);
  EnsureRulesLocked();
  if (rules.size() >= kMaxRules) return;
  rules.push_back(t + "," + v);
  SaveRulesLocked();
}

void RuleStore::Edit(int index, std::string_view type, std::string_view value) {
  std::string t, v;
  if (!CleanRulePart(type, &t) || !CleanRulePart(value, &v)) return;
  std::lock_guard<std::mutex> lock(ruleMutex);
  EnsureRulesLocked();
  // The sign is tested first, as a negative index would become a huge size_t.
  if (index < 0 || static_cast<size_t>(index) >= rules.size()) return;
  rules[static_cast<size_t>(index)] = t + "," + v;
  SaveRulesLocked();
}

void RuleStore::Delete(int index, std::string_view value) {
  std::lock_guard<std::mutex> lock(ruleMutex);
  EnsureRulesLocked();
  if (index >= 0) {
    if (static_cast<size_t>(index) >= rules.size()) return;
    rules.erase(rules.begin() + index);
    SaveRulesLocked();
    return;
  }
  std::string_view wanted = Trim(value);
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    size_t comma = it->find(',');
    std::string_view ruleValue = comma == std::string::npos ? std::string_view() : std::string_view(*it).substr(comma + 1);
    if (Trim(ruleValue) == wanted) {
      rules.erase(it);
      SaveRulesLocked();
      // Leaving at once is required: erase has made the iterator invalid.
      return;
    }
  }
}

std::string RuleStore::RestoreDefaults() {
  std::lock_guard<std::mutex> lock(ruleMutex);
  DefaultRulesLocked();
  SaveRulesLocked();
  return RuleFileText();
}

std::string RuleStore::ReplaceAll(std::string_view fileText) {
  std::vector<std::string> parsed = ParseRuleFile(fileText);
  // Tested before anything changes, so a failed download or an error page without rules cannot
  // wipe the current list.
  if (parsed.empty()) return std::string();
  std::lock_guard<std::mutex> lock(ruleMutex);
  rules = std::move(parsed);
  rulesLoaded = true;
  SaveRulesLocked();
  return RuleFileText();
}

void RuleStore::ClearForTest() {
  std::lock_guard<std::mutex> lock(ruleMutex);
  rules.clear();
  ruleFile.clear();
  // Makes the next use load the built-in rules again. The file on disk is not touched.
  rulesLoaded = false;
}

}  // namespace proxycore
