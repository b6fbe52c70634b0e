#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "common/strings.h"
#include "settings/plain_sink.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"
#include "tests/engine/settings_file_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using SettingsFileTest = SettingsFileFixture;

// The pass phrases of every existing settings file give these texts (worked out with an
// independent AES implementation); a change here would make every user's file unreadable.
TEST_F(SettingsFileTest, CipherKnownAnswer)
{
    EXPECT_EQ(Encipher("\n#FontSize\n20"), "kS0qf4A6OkRmMNpVX+Vumg==");
    EXPECT_EQ(Encipher(""), "zse7VpJSPyWFAMjLh6V7Fw==");

    ScratchFolder folder("cipher_known");
    ASSERT_TRUE(WriteWholeFile(folder.File("settings.txt"), "kS0qf4A6OkRmMNpVX+Vumg=="));
    ReadAndSettle(*settings, folder.File("settings.txt"));
    EXPECT_EQ(settings->FontSize, 20);
}

TEST_F(SettingsFileTest, PlainTextFileIsReadAndTheNextSaveEnciphers)
{
    ScratchFolder folder("plain");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteWholeFile(path, "\n#FontSize\n20"));
    ReadAndSettle(*settings, path);
    EXPECT_EQ(settings->FontSize, 20);
    // No stored channel: the default channel on 127.0.0.1:2081.
    ASSERT_EQ(GetChannelCount(), 1u);
    EXPECT_EQ(GetChannelKey(*GetChannelMap().Snapshot()[0]), "127.0.0.1:2081");
    EXPECT_EQ(GetChannelName(*GetChannelMap().Snapshot()[0]), "127.0.0.1:2081");
    {
        // Its default group's entry, which deletions store the list under.
        ChannelPtr channel = GetChannelMap().Snapshot()[0];
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(channel->groups.count(""), 1u);
        EXPECT_EQ(channel->activeGroup, "");
    }

    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    std::string stored = ReadWholeFile(path);
    EXPECT_TRUE(IsBase64Text(stored));
    EXPECT_TRUE(StartsWith(Decipher(stored), "\n#TabType\n"));
    // The engine took the server list hand-over with the closing "AA".
    EXPECT_EQ(engine->CallsNamed("GoDeleteServer").size(), 1u);
}

// The read rules for values, one plain settings text per case.
TEST_F(SettingsFileTest, ValueReadRules)
{
    struct Case {
        const char* key;
        std::string value;
        std::int32_t AppSettings::*intField;
        std::int32_t expected;
    } cases[] = {
        {"interval", "0", &AppSettings::interval, 15},         // a stored 0 means the default
        {"interval", "40", &AppSettings::interval, 40},
        {"verifythread", "12.7", &AppSettings::verifythread, 12},  // the digits before '.'
        {"speedthread", "-3", &AppSettings::speedthread, 10},      // no sign: kept
        {"speedthread", "1a", &AppSettings::speedthread, 10},      // not a number: kept
        {"speedthread", ".5", &AppSettings::speedthread, 10},
        {"FontSize", "99999999999", &AppSettings::FontSize, 18},   // beyond 32 bits: kept
        {"FontSize", "2147483647", &AppSettings::FontSize, 2147483647},
        {"FontSize", "2147483648", &AppSettings::FontSize, 18},
        {"ActiveChannel", "007", &AppSettings::ActiveChannel, 7},
    };
    for (const Case& c : cases) {
        AppSettings target;
        ApplySettingsText(target, std::string("\n#") + c.key + "\n" + c.value);
        EXPECT_EQ(target.*(c.intField), c.expected) << c.key << " = " << c.value;
        GetChannelMap().Clear();
    }

    struct FlagCase {
        const char* value;
        std::uint8_t expected;
    } flags[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"0.5", 1}, {"0.0", 0}, {"yes", 1}, {"-1", 1}};
    for (const FlagCase& c : flags) {
        AppSettings target;  // fragment starts at 1: a rejected value keeps it
        ApplySettingsText(target, std::string("\n#fragment\n") + c.value);
        EXPECT_EQ(target.fragment, c.expected) << c.value;
        GetChannelMap().Clear();
    }

    AppSettings target;
    ApplySettingsText(target, "\r\n#DefaultURL\r\n" + std::string(300, 'u') + "\r\n#specificsites\n\n"
                              "#verifyurl\nfirst\n#verifyurl\nsecond\n#NoSuchKey\n5\n#DefaultLang\n3");
    EXPECT_EQ(std::string(target.DefaultURL), std::string(259, 'u'));  // cut to the array
    EXPECT_FALSE(target.specificsites.empty());                        // empty keeps the default
    EXPECT_EQ(target.verifyurl, "second");                             // a later value wins
    EXPECT_EQ(target.language, 3);

    // The line after a key is its value, also when it begins with '#'.
    AppSettings hashes;
    ApplySettingsText(hashes, "\n#NumberFormat\n###-####\n#verifyurl\n\n#FontSize\n20\n#Prefix\r\n#1\r\n");
    EXPECT_STREQ(hashes.crawler.NumberFormat, "###-####");
    EXPECT_EQ(hashes.verifyurl, "");
    EXPECT_EQ(hashes.FontSize, 20);
    EXPECT_STREQ(hashes.crawler.Prefix, "#1");
}

// A text value with a line break must stay one value: before, its second line was read as
// the value (or a key) of its own.
TEST_F(SettingsFileTest, LineBreaksInTextsNeverSplitARecord)
{
    settings->verifyurl = "http://a\n#interval\n99";
    settings->FontFile = "font\r\nname";
    std::strcpy(settings->crawler.NumberFormat, "1##\n2##");
    const std::string text = BuildSettingsText(*settings);
    GetChannelMap().Clear();

    AppSettings target;
    ApplySettingsText(target, text);
    EXPECT_EQ(target.interval, 15);
    EXPECT_EQ(target.verifyurl, "http://a #interval 99");
    EXPECT_EQ(target.FontFile, "font  name");
    EXPECT_STREQ(target.crawler.NumberFormat, "1## 2##");
}

// A save requested by another process copies the interface's records on its thread and
// writes them on a worker: what the interface changes afterwards belongs to the next save,
// while the system-proxy records that channel starts set are read when the text is written.
TEST_F(SettingsFileTest, CopiedRecordsAreWrittenAsCopiedAndProxyRecordsAsWritten)
{
    settings->FontSize = 21;
    settings->previousProxy = "old:1";
    settings->systemProxySet = 0;
    std::strcpy(settings->exportTemplates[0].text, "copied.tpl");
    const std::string whole = BuildSettingsText(*settings);
    const SettingsCopy copy = CopySettingsRecords(*settings);

    settings->FontSize = 33;
    std::strcpy(settings->exportTemplates[0].text, "later.tpl");
    settings->previousProxy = "new:2";
    settings->systemProxySet = 1;
    std::string text;
    StringSink sink(text);
    WriteSettingsCopyText(*settings, copy, sink, nullptr);
    GetChannelMap().Clear();

    AppSettings target;
    ApplySettingsText(target, text);
    EXPECT_EQ(target.FontSize, 21);
    EXPECT_STREQ(target.exportTemplates[0].text, "copied.tpl");
    EXPECT_EQ(target.previousProxy, "new:2");
    EXPECT_EQ(target.systemProxySet, 1);
    // Apart from the two proxy records, the text is the one a save at copy time makes.
    auto withoutProxy = [](std::string t) {
        for (const char* key : {"\n#previousProxy\n", "\n#systemProxySet\n"}) {
            const std::size_t at = t.find(key);
            if (at == std::string::npos) continue;
            const std::size_t end = t.find("\n#", at + 1);
            t.erase(at, end - at);
        }
        return t;
    };
    EXPECT_EQ(withoutProxy(text), withoutProxy(whole));
}

TEST_F(SettingsFileTest, ExportTemplates)
{
    std::strcpy(settings->exportTemplates[1].text, "b64.tpl");
    settings->exportTemplates[1].selected = 1;
    // A marker piece, then every field as Base64 and an empty fourth field per template.
    EXPECT_EQ(BuildExportTemplateText(*settings),
              "\x01" "b64;VVJM,0,,;YmFzZTY0,1,YjY0LnRwbA==,;SlNPTg==,0,,;djJyYXk=,0,,;Y2xhc2g=,0,,;");

    // The form files were written in before: exactly three parts per piece.
    AppSettings target;
    ApplyExportTemplateText(target, "U,1,u.txt;bad,0,a,b;JSON,0,;");
    EXPECT_EQ(target.exportTemplates[0].name, "U");
    EXPECT_EQ(target.exportTemplates[0].selected, 1);
    EXPECT_STREQ(target.exportTemplates[0].text, "u.txt");
    EXPECT_EQ(target.exportTemplates[1].name, "base64");  // four parts: unchanged
    EXPECT_EQ(target.exportTemplates[4].name, "clash");

    // Pieces of the Base64 form that are not whole leave their template unchanged; a text in
    // the old form that happens to start like the marker is still read the old way.
    AppSettings encoded;
    ApplyExportTemplateText(encoded, "\x01" "b64;VQ==,1,dQ==,;YmFk,0,YQ==;SlNPTg==,0,@@@@,;dg==,1,,;");
    EXPECT_EQ(encoded.exportTemplates[0].name, "U");
    EXPECT_EQ(encoded.exportTemplates[0].selected, 1);
    EXPECT_STREQ(encoded.exportTemplates[0].text, "u");
    EXPECT_EQ(encoded.exportTemplates[1].name, "base64");  // three parts: unchanged
    EXPECT_EQ(encoded.exportTemplates[2].name, "JSON");    // not Base64: unchanged
    EXPECT_STREQ(encoded.exportTemplates[2].text, "");
    EXPECT_EQ(encoded.exportTemplates[3].name, "v");
    EXPECT_EQ(encoded.exportTemplates[3].selected, 1);
    AppSettings oldForm;
    ApplyExportTemplateText(oldForm, "\x01" "b64x,1,t;");
    EXPECT_EQ(oldForm.exportTemplates[0].name, "\x01" "b64x");
    EXPECT_STREQ(oldForm.exportTemplates[0].text, "t");
}

// A ';' in a template's text used to shift every later template and lose text, and a ','
// undid the user's edit at the next start; a line break became a blank.
TEST_F(SettingsFileTest, ExportTemplatesKeepEveryCharacterThroughTheFile)
{
    struct Case {
        std::string name;
        std::uint8_t selected;
        std::string text;
    };
    const Case cases[] = {
        {"semi;colon", 1, "a;b;;c;"},
        {"com,ma", 0, "{name},{link},"},
        {"lines", 1, "first\nsecond\r\nthird\n"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 0, "\xE6\xA8\xA1\xE6\x9D\xBF \xC3\xA9 \xE2\x9C\x93"},
        {"", 1, ";,\x01" "b64;,"},
    };
    ASSERT_EQ(settings->exportTemplates.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        settings->exportTemplates[i].name = cases[i].name;
        settings->exportTemplates[i].selected = cases[i].selected;
        std::strcpy(settings->exportTemplates[i].text, cases[i].text.c_str());
    }
    ScratchFolder folder("template_round_trip");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    GetChannelMap().Clear();
    AppSettings readBack;
    ReadAndSettle(readBack, path);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(readBack.exportTemplates[i].name, cases[i].name);
        EXPECT_EQ(readBack.exportTemplates[i].selected, cases[i].selected);
        EXPECT_EQ(std::string(readBack.exportTemplates[i].text), cases[i].text);
    }
    EXPECT_TRUE(notifier.texts.empty());
}

// A file written before the templates were stored as Base64 (made by the program as it was
// then): every value, channel, group, node and subscription reads as it was written, the
// templates in their old form included, and the next save keeps them.
TEST_F(SettingsFileTest, FileOfThePreviousFormatReadsUnchanged)
{
    const std::string fixture = ReadWholeFile(SourceRoot() + "\\tests\\engine\\settings_previous_format.txt");
    ASSERT_FALSE(fixture.empty()) << "fixture not found under " << SourceRoot();
    const std::string written = Decipher(fixture);
    ASSERT_TRUE(StartsWith(written, "\n#TabType\n"));
    // The template record as the previous writer wrote it.
    ASSERT_NE(written.find("\n#Exportmodel\n" +
                           Base64Encode("URL,1,{link};base64,0,;JSON,0,;v2ray,0,v2ray.json;clash meta,0,clash.yaml;") +
                           "\n"),
              std::string::npos);

    ScratchFolder folder("previous_format");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteWholeFile(path, fixture));
    AppSettings readBack;
    ReadAndSettle(readBack, path);
    EXPECT_TRUE(notifier.texts.empty());
    EXPECT_EQ(readBack.FontSize, 22);
    EXPECT_EQ(readBack.TabType, 2);
    EXPECT_EQ(readBack.verifythread, 50);
    EXPECT_EQ(readBack.interval, 30);
    EXPECT_EQ(readBack.language, 2);
    EXPECT_EQ(readBack.verifyurl, "http://verify.example/");
    EXPECT_STREQ(readBack.crawler.keywords, "proxy;free");
    const char* const names[] = {"URL", "base64", "JSON", "v2ray", "clash meta"};
    const char* const texts[] = {"{link}", "", "", "v2ray.json", "clash.yaml"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(readBack.exportTemplates[i].name, names[i]);
        EXPECT_STREQ(readBack.exportTemplates[i].text, texts[i]);
        EXPECT_EQ(readBack.exportTemplates[i].selected, i == 0 ? 1 : 0);
    }
    ASSERT_EQ(readBack.subscriptions.size(), 2u);
    EXPECT_EQ(readBack.subscriptions[1]->url, "https://sub.example/b");
    ASSERT_EQ(GetChannelCount(), 2u);
    ChannelPtr first = FindChannelByKey("127.0.0.1:3901");
    ASSERT_TRUE(first);
    {
        std::lock_guard<std::mutex> lock(first->mutex);
        EXPECT_EQ(first->activeGroup, "main");
        ASSERT_EQ(first->nodes.size(), 2u);
        EXPECT_EQ(first->nodes[1]->name, "beta");
        ASSERT_EQ(first->groups["backup"].size(), 1u);
        EXPECT_EQ(first->groups["backup"][0]->name, "gamma");
        EXPECT_EQ(first->subscriptions.size(), 1u);
    }

    // Everything but the template record is written again as it was read, but for the second
    // channel: its start selected the only node of its list (the node adds do that).
    auto withoutTemplates = [](std::string text) {
        const std::size_t start = text.find("\n#Exportmodel\n");
        const std::size_t end = text.find("\n#", start + 1);
        return start == std::string::npos ? text : text.erase(start, end - start);
    };
    auto onlyNodeSelected = [](std::string text) {
        const std::string heading = "\n#ChannelAccount\n";
        const std::size_t start = text.find(heading);
        if (start == std::string::npos) return text;
        const std::size_t value = start + heading.size();
        const std::size_t end = text.find('\n', value);
        std::string records = Base64Decode(text.substr(value, end - value));
        ReplaceAll(records, ",127.0.0.1,3902,0,0,-1,", ",127.0.0.1,3902,0,0,0,");
        // The node selected is marked active in its line too.
        std::vector<std::string> pieces;
        SplitString(records, pieces, '\b');
        for (std::string& piece : pieces) {
            std::string line;
            try {
                line = Base64Decode(piece);
            } catch (...) {
                continue;
            }
            if (line.find("\asolo\a") == std::string::npos) continue;
            ReplaceAll(line, "-1.000000\a-1.000000\a0\a", "-1.000000\a-1.000000\a1\a");
            ReplaceAll(records, piece, Base64Encode(line));
        }
        return text.replace(value, end - value, Base64Encode(records));
    };
    const std::string again = BuildSettingsText(readBack);
    EXPECT_EQ(withoutTemplates(again), withoutTemplates(onlyNodeSelected(written)));
    EXPECT_NE(onlyNodeSelected(written), written) << "the second channel holds one node, unselected, in the file";
    ASSERT_TRUE(WriteSettingsFile(readBack, path));
    GetChannelMap().Clear();
    AppSettings second;
    ReadAndSettle(second, path);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(second.exportTemplates[i].name, names[i]);
        EXPECT_STREQ(second.exportTemplates[i].text, texts[i]);
    }
}

TEST_F(SettingsFileTest, ChannelRecordsOfAllShapes)
{
    const std::string line = LineOf(*MakeNode("n1", "1.2.3.4", 443));
    const std::string b64 = Base64Encode(line);
    const std::string subs = Base64Encode("1;news;http://s;3;x\n");
    // A record without any group marker, one with a malformed number, and a record whose
    // group part names two groups.
    const std::string text =
        ",#channel#,a:1,1,1,127.0.0.1,3001,0,0,-1,1,1,0,,,\b" + b64 + "\b"
        ",#channel#,b:2,x,2,127.0.0.1,3002,0,0,-1,0,0,1,g1," + subs + ",\b**groupname**\bg1\b" + b64 +
        "\b**groupname**\bg2\b" + b64 + "\b" + b64 + "\bc2hvcnQ=\b";
    ParseChannelAccounts(text);
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ASSERT_EQ(GetChannelCount(), 2u);
    ChannelPtr a = FindChannelByKey("127.0.0.1:3001");
    ChannelPtr b = FindChannelByKey("127.0.0.1:3002");
    ASSERT_TRUE(a && b);
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        EXPECT_TRUE(a->groups.empty());
        EXPECT_TRUE(a->nodes.empty());
    }
    std::lock_guard<std::mutex> lock(b->mutex);
    EXPECT_EQ(b->proxyMode, 1);  // "x" keeps the default
    EXPECT_EQ(b->failoverMode, 2);
    EXPECT_EQ(b->autoSelect, 0);
    EXPECT_EQ(b->nodeLock, 1);
    EXPECT_EQ(b->activeGroup, "g1");
    ASSERT_EQ(b->groups.size(), 2u);
    EXPECT_EQ(b->groups["g1"].size(), 1u);
    EXPECT_EQ(b->groups["g2"].size(), 2u);  // the 5-byte line is dropped
    EXPECT_EQ(b->nodes.size(), 1u);         // the live list is the active group's
    ASSERT_EQ(b->subscriptions.size(), 1u);
    EXPECT_STREQ(b->subscriptions[0]->name, "news");
}

// Group and channel names holding ',' or 0x08 used to split the record and lose the
// channel's groups (and the channels after it).
TEST_F(SettingsFileTest, SeparatorsInNamesNeverBreakARecord)
{
    ChannelPtr first = MakeChannel("127.0.0.1", 3101);
    SetChannelName(*first, "my,channel\b1");
    first->activeGroup = "a,b";
    first->nodes = {MakeNode("n1", "1.1.1.1", 1), MakeNode("n2", "1.1.1.2", 2)};
    first->groups["c\bd"] = {MakeNode("n3", "1.1.1.3", 3)};
    first->groups["**groupname**"] = {MakeNode("n4", "1.1.1.4", 4)};
    GetChannelMap().Insert(first);
    ChannelPtr second = MakeChannel("127.0.0.1", 3102);
    second->nodes = {MakeNode("n5", "1.1.1.5", 5)};
    GetChannelMap().Insert(second);

    const std::string accounts = BuildChannelAccounts();
    GetChannelMap().Clear();
    ParseChannelAccounts(accounts);
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ASSERT_EQ(GetChannelCount(), 2u);
    ChannelPtr a = FindChannelByKey("127.0.0.1:3101");
    ChannelPtr b = FindChannelByKey("127.0.0.1:3102");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GetChannelName(*a), "my\xEF\xBC\x8C" "channel 1");
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        EXPECT_EQ(a->activeGroup, "a\xEF\xBC\x8C" "b");
        EXPECT_EQ(a->nodes.size(), 2u);
        EXPECT_EQ(a->groups["c d"].size(), 1u);
        EXPECT_EQ(a->groups["**groupname**"].size(), 1u);
    }
    std::lock_guard<std::mutex> lock(b->mutex);
    EXPECT_EQ(b->nodes.size(), 1u);
}

// A file that does not decipher used to be read as defaults and overwritten at the next save,
// losing every channel.
TEST_F(SettingsFileTest, UndecipherableFileIsKeptAsideAndTheUserTold)
{
    ScratchFolder folder("unreadable");
    const std::string path = folder.File("settings.txt");
    const std::string foreign = Base64Encode(std::string(48, '\x5a'));
    ASSERT_TRUE(WriteWholeFile(path, foreign));
    settings->FontSize = 31;
    ReadAndSettle(*settings, path);
    EXPECT_EQ(settings->FontSize, 31);
    EXPECT_EQ(GetChannelCount(), 1u);  // the default channel
    EXPECT_EQ(ReadWholeFile(path + ".unreadable"), foreign);
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find("settings.txt.unreadable"), std::string::npos);

    // The next save writes a new file and leaves the kept one alone; a second unreadable file
    // gets a name of its own.
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    EXPECT_EQ(ReadWholeFile(path + ".unreadable"), foreign);
    ASSERT_TRUE(WriteWholeFile(path, foreign + "QUFB"));
    GetChannelMap().Clear();
    ReadAndSettle(*settings, path);
    EXPECT_EQ(ReadWholeFile(path + ".unreadable1"), foreign + "QUFB");
}

TEST_F(SettingsFileTest, FailedSaveLeavesTheFileAsItWas)
{
    ScratchFolder folder("failed_save");
    const std::string path = folder.File("settings.txt");
    ASSERT_TRUE(WriteWholeFile(path, "\n#FontSize\n20"));
    // A folder where the temporary file must go: it cannot be written.
    ASSERT_TRUE(CreateDirectoryA(folder.File("settingstmp.txt").c_str(), nullptr));
    EXPECT_FALSE(WriteSettingsFile(*settings, path));
    EXPECT_EQ(ReadWholeFile(path), "\n#FontSize\n20");
}

// Everything the file holds, written, read back and written again, gives the same text.
TEST_F(SettingsFileTest, FullRoundTripGivesBackTheSameText)
{
    AppSettings& s = *settings;
    s.TabType = 2;
    s.ShowTabBorder = 0;
    s.ColorMode = 1;
    s.Row = 3;
    s.Col = 4;
    s.MultiScreenZoom = 80;
    s.SingleScreenZoom = 125;
    std::strcpy(s.DefaultURL, "https://start.example/");
    s.FontSize = 22;
    s.FontFile = "C:\\Fonts\\x.ttf";
    s.PopOutSizeX = 800;
    s.PopOutSizeY = 600;
    s.Width = 1024;
    s.Height = 768;
    s.language = 3;
    s.AutoUpdateSpeedSite = 0;
    s.clienttype = 0;
    s.fragment = 0;
    s.crawler.ExtractEmail = 1;
    s.crawler.ThreadCount = 7;
    s.crawler.Depth = 4;
    std::strcpy(s.crawler.keywords, "proxy;free");
    std::strcpy(s.crawler.NumberFormat, "###-####");
    std::strcpy(s.crawler.Search, "https://search.example/?q=");
    s.AutoUpdateVPN = 0;
    s.ConnectType = 2;
    s.ActiveChannel = 1;
    s.speedtesturl = "http://up.example/a,http://up.example/b";
    s.speedtestup = 1;
    s.speedtimeout = 45;
    s.speedthread = 3;
    s.verifyurl = "http://verify.example/";
    s.specificsites = "a.example,b.example";
    s.verifytimeout = 5;
    s.verifythread = 50;
    s.autoChangeProxy = 0;
    s.invalidtesturl = "http://invalid.example/";
    s.interval = 30;
    s.previousProxy = "10.0.0.1:8888";
    std::strcpy(s.exportTemplates[4].text, "clash.yaml");
    s.exportTemplates[4].selected = 1;
    for (const char* line : {"1;main;https://sub.example/a;2;t", "0;spare;https://sub.example/b;0;"})
        ParseSubscriptionLines(line, s.subscriptions);

    // A node with every field of its line set.
    auto full = std::make_shared<ProxyNode>();
    ProxyNode& n = *full;
    n.scheme = "vless";
    n.server = "node.example";
    n.port = 8443;
    n.location.code = "JP";
    n.location.country = "Japan";
    n.location.region = "Tokyo";
    n.location.city = "Chiyoda";
    n.uuid = "uuid-1";
    n.cipher = "auto";
    n.latency = 123.5f;
    n.jitter = 4.25f;
    n.active = 1;
    n.source = "https://sub.example/a";
    n.location.ip = "203.0.113.9";
    n.speedServer.downloadSpeed = 55.5f;
    n.speedServer.uploadSpeed = 11.25f;
    n.globalProxy = 1;
    n.speedServer.location.resultTick = 3000000000u;
    n.location.testTick = 2500000000u;
    n.xrayWebtest = 1;
    n.link = "vless://uuid-1@node.example:8443?security=tls#n\xC3\xA9";
    n.displayName = "203.0.113.9 (Japan Tokyo Chiyoda)";
    n.network = "ws";
    n.tls = "tls";
    n.name = "node one";
    n.speedServer.location.country = "Korea";
    n.speedServer.location.region = "Seoul";
    n.speedServer.location.city = "Jung";
    n.globalweb = 1;
    n.deleteProtected = 1;
    n.fragmentOnly = 2;
    n.remarks = "uuid-1,node one";

    ChannelPtr first = MakeChannel("127.0.0.1", 3201);
    first->proxyMode = 2;
    first->failoverMode = 0;
    first->extraPort = 8080;
    first->selectedIndex = 1;
    first->autoSelect = 0;
    first->accountFlag = 0;
    first->nodeLock = 1;
    first->activeGroup = "main";
    NodePtr second = MakeNode("plain", "1.2.3.4", 1080);
    second->active = 1;  // the start marks the selected node active
    first->nodes = {full, second, MakeNode("third", "5.6.7.8", 443)};
    first->groups["main"] = first->nodes;
    first->groups["backup"] = {MakeNode("b1", "9.9.9.9", 80)};
    first->groups[""] = {};
    ParseSubscriptionLines("1;chan;https://sub.example/c;5;z\n", first->subscriptions);
    GetChannelMap().Insert(first);
    ChannelPtr other = MakeChannel("127.0.0.1", 3202);
    other->nodes = {MakeNode("solo", "4.4.4.4", 4)};
    // A channel's only node is selected once its nodes are in the engine, and marked active by
    // the next start.
    other->selectedIndex = 0;
    other->nodes[0]->active = 1;
    GetChannelMap().Insert(other);

    ScratchFolder folder("round_trip");
    const std::string path = folder.File("settings.txt");
    const std::string written = BuildSettingsText(s);
    ASSERT_TRUE(WriteSettingsFile(s, path));
    EXPECT_EQ(Decipher(ReadWholeFile(path)), written);

    GetChannelMap().Clear();
    AppSettings readBack;
    ReadAndSettle(readBack, path);
    // The start hands the nodes to the engine on a worker of its own, which selects a channel's
    // only node: the text is compared once that worker is done, not while it may still change it.
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    ASSERT_EQ(GetChannelCount(), 2u);
    EXPECT_EQ(BuildSettingsText(readBack), written);
    ChannelPtr again = FindChannelByKey("127.0.0.1:3201");
    ASSERT_TRUE(again);
    std::lock_guard<std::mutex> lock(again->mutex);
    ASSERT_EQ(again->nodes.size(), 3u);
    EXPECT_EQ(again->nodes[0]->link, n.link);
    EXPECT_EQ(again->nodes[0]->speedServer.location.resultTick, 3000000000u);
    EXPECT_EQ(again->selectedIndex, 1);
    EXPECT_EQ(again->activeNode.name, "plain");
}

// A stored selected index that no longer fits the node list means no selection. Two nodes: the
// start's node-add worker selects a channel's only node once it is done, so with one node the
// result would depend on when it is read.
TEST_F(SettingsFileTest, StoredSelectionOutsideTheListIsDropped)
{
    const std::string b64 = Base64Encode(LineOf(*MakeNode("n1", "1.2.3.4", 443)));
    const std::string b64Second = Base64Encode(LineOf(*MakeNode("n2", "1.2.3.5", 443)));
    ParseChannelAccounts(",#channel#,127.0.0.1:3301,1,1,127.0.0.1,3301,0,0,7,1,1,0,,,\b**groupname**\b\b" + b64 + "\b" +
                         b64Second + "\b");
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(20000));
    ChannelPtr channel = FindChannelByKey("127.0.0.1:3301");
    ASSERT_TRUE(channel);
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(channel->selectedIndex, -1);
    ASSERT_EQ(channel->nodes.size(), 2u);
    EXPECT_EQ(channel->activeNode.name, "n1");  // the first node is taken instead
}

}  // namespace
