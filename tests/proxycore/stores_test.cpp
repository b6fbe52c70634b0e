// The speed-test server list and the split-rule list, in memory and in their files.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "proxycore/core/stores.h"
#include "tests/support/test_paths.h"

namespace {

// Counts by parsing the JSON the store hands out, so the checks also cover its form. 999 matches
// no count expected here: output that is not an array fails a check and cannot pass for an empty
// list.
size_t ServerCount() {
  rapidjson::Document doc;
  doc.Parse(proxycore::ServerStore::Get().ListJson().c_str());
  return doc.IsArray() ? doc.Size() : 999;
}

TEST(ServerStore, ImportReplaceDeleteAndPersist) {
  ScratchFolder folder("servers");
  proxycore::ServerStore& store = proxycore::ServerStore::Get();
  store.ClearForTest();
  store.SetFolder(folder.Path() + "\\");
  // Two of the four elements are kept: the object without a url and the bare number are skipped
  // without rejecting the rest.
  store.Import(R"([{"url":"http://a/dl","name":"A","stop":1},{"url":"http://b/dl","name":"B"},{"name":"no url"},7])");
  EXPECT_EQ(ServerCount(), 2u);
  // The program hands back each server it shows, then deletes "AA", which names none.
  store.Replace("http://a/dl", R"({"url":"http://a/dl","name":"A2","selected":true,"distance":12})");
  // An unknown url adds an entry, and the url argument is written into the object, which has none
  // of its own. Text that does not parse adds nothing, so a, b and c make three.
  store.Replace("http://c/dl", R"({"name":"C"})");
  store.Replace("http://d/dl", "not json");
  store.Delete("AA");
  EXPECT_EQ(ServerCount(), 3u);
  std::string list = store.ListJson();
  // Compared as text, so member order and number form must survive the store unchanged.
  EXPECT_NE(list.find(R"({"url":"http://a/dl","name":"A2","selected":true,"distance":12})"), std::string::npos) << list;
  EXPECT_NE(list.find(R"({"name":"C","url":"http://c/dl"})"), std::string::npos) << list;
  store.Delete("http://b/dl");
  EXPECT_EQ(ServerCount(), 2u);

  // A new start reads the list back from the data folder.
  store.ClearForTest();
  EXPECT_EQ(store.ListJson(), "[]");
  store.SetFolder(folder.Path() + "\\");
  EXPECT_EQ(ServerCount(), 2u);
  // A failed parse leaves the two loaded servers alone; the next call shows that a single object
  // is accepted as well as an array.
  store.Import("{broken");
  store.Import(R"({"url":"http://e/dl"})");
  EXPECT_EQ(ServerCount(), 3u);

  // A save stopped after the old file was removed: the new list waits under its temporary name.
  std::string saved = ReadWholeFile(folder.File("servers.json"));
  ASSERT_TRUE(WriteWholeFile(folder.File("servers.json.tmp"), saved));
  DeleteFileA(folder.File("servers.json").c_str());
  store.ClearForTest();
  // Only the temporary file exists now, so the three servers can come from nowhere else.
  store.SetFolder(folder.Path() + "\\");
  EXPECT_EQ(ServerCount(), 3u);
  store.ClearForTest();
}

TEST(RuleStore, EditsAndPersistsRules) {
  ScratchFolder folder("rules");
  std::string file = folder.File("GFW.yaml");
  proxycore::RuleStore& store = proxycore::RuleStore::Get();
  store.ClearForTest();
  ASSERT_TRUE(WriteWholeFile(file, "payload:\n  - DOMAIN-SUFFIX,a.com\n  - 'IP-CIDR,10.0.0.0/8'\n"));
  store.SetFile(file);
  // The quotes around the second payload entry are YAML syntax and are not part of the rule.
  EXPECT_EQ(store.List(), "DOMAIN-SUFFIX,a.com\nIP-CIDR,10.0.0.0/8");
  store.Add("DOMAIN-SUFFIX", "b.com");
  store.Add("DOMAIN-SUFFIX", "");          // malformed: ignored
  store.Add("DOMAIN", "x\ny");             // a line break would split the answer: ignored
  store.Edit(0, "DOMAIN", "c.com");
  store.Edit(7, "DOMAIN", "nowhere.com");  // out of range: ignored
  EXPECT_EQ(store.List(), "DOMAIN,c.com\nIP-CIDR,10.0.0.0/8\nDOMAIN-SUFFIX,b.com");
  // With index -1 the rule is found by its value alone, without its type; a value that matches
  // nothing changes nothing.
  store.Delete(-1, "10.0.0.0/8");
  store.Delete(-1, "missing.com");
  EXPECT_EQ(store.List(), "DOMAIN,c.com\nDOMAIN-SUFFIX,b.com");

  store.ClearForTest();
  store.SetFile(file);
  EXPECT_EQ(store.List(), "DOMAIN,c.com\nDOMAIN-SUFFIX,b.com");

  std::string restored = store.RestoreDefaults();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(restored.rfind("payload:\n", 0), 0u);
  EXPECT_NE(store.List().find("DOMAIN-SUFFIX,google.com"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(file), restored);

  // A plain rule list, one rule a line, reads too.
  ASSERT_TRUE(WriteWholeFile(file, "# comment\nDOMAIN-SUFFIX,d.com\r\n\nIP-CIDR,1.1.1.0/24\n"));
  // Loading without a clear replaces the restored defaults; the comment, the blank line and the
  // carriage return are dropped.
  store.SetFile(file);
  EXPECT_EQ(store.List(), "DOMAIN-SUFFIX,d.com\nIP-CIDR,1.1.1.0/24");
  store.ClearForTest();
}

}  // namespace

namespace {

TEST(Stores, AcceptCallsFromManyThreadsAtOnce) {
  proxycore::RuleStore& rules = proxycore::RuleStore::Get();
  proxycore::ServerStore& servers = proxycore::ServerStore::Get();
  rules.ClearForTest();
  servers.ClearForTest();
  rules.SetFile("");  // memory only
  std::string initial = rules.List();
  // Line breaks stand between rules, so n rules give n - 1. From a list that is not empty, 400
  // adds give exactly 400 more.
  size_t before = static_cast<size_t>(std::count(initial.begin(), initial.end(), '\n'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &rules, &servers] {
      for (int i = 0; i < 50; ++i) {
        // Thread and step make each id unique, so no Replace overwrites another: 8 * 50 = 400
        // servers.
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        rules.Add("DOMAIN", id + ".example.com");
        rules.List();
        servers.Replace("http://" + id + "/dl", "{}");
        servers.ListJson();
      }
    });
  }
  // Every writer must have finished before the totals are read.
  for (std::thread& th : threads) th.join();
  std::string list = rules.List();
  EXPECT_EQ(static_cast<size_t>(std::count(list.begin(), list.end(), '\n')), before + 400);
  EXPECT_EQ(ServerCount(), 400u);
  rules.ClearForTest();
  servers.ClearForTest();
}

}  // namespace
