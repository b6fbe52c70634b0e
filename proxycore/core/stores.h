#pragma once
// The two lists the library keeps in the data folder: speed-test servers and split rules.
// Both are safe to call from any thread at any time, also before a data folder is known.
#include <string>
#include <string_view>

namespace proxycore {

class ServerStore {
 public:
  static ServerStore& Get();
  // Reads "servers.json" of the folder (its path ends with a separator) and saves there from
  // now on; an empty folder keeps the list in memory only.
  void SetFolder(std::string_view folder);
  std::string ListJson();
  // A JSON array of server objects (or one object); servers are known by their "url".
  void Import(std::string_view text);
  void Replace(std::string_view url, std::string_view json);
  void Delete(std::string_view url);
  void ClearForTest();
};

class RuleStore {
 public:
  static RuleStore& Get();
  // The split-rule file: read now, written after every change.
  void SetFile(std::string_view path);
  // "TYPE,value" rules separated by line feeds.
  std::string List();
  void Add(std::string_view type, std::string_view value);
  void Edit(int index, std::string_view type, std::string_view value);
  // index -1 removes the first rule with that value; another index removes that rule.
  void Delete(int index, std::string_view value);
  // Puts the built-in rule list back, saves it and answers the file's new content.
  std::string RestoreDefaults();
  // Takes every rule of a rule file text (a downloaded list) in place of the current ones,
  // saves and answers the file's new content; a text without rules changes nothing and
  // answers the empty text.
  std::string ReplaceAll(std::string_view fileText);
  void ClearForTest();
};

// A whole file read into memory; empty when it is missing, unreadable or above the limit.
std::string ReadFileLimited(const std::string& path, size_t limit);
// Writes through a temporary file so that a crash never leaves half a file behind.
bool WriteFileAtomic(const std::string& path, std::string_view content);

}  // namespace proxycore
