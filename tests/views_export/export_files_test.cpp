// The export files of every template, written by job 48 from a channel holding a node of every
// family and read back through our proxy.dll: the URL list line by line as the same nodes, the
// base64 file as that list, the JSON file as one object per node, the clash file as the same
// nodes through the library's import, with and without a template file. The v2ray file is left
// beside the test for Debian's v2ray to check.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "common/base64.h"
#include "common/files.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "engine/node_import.h"
#include "engine/node_text.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/test_paths.h"
#include "views/export_popup.h"

namespace {

const std::string kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

// One node of every family the library reads; snell and wireguard have no share link and are
// kept in JSON form, as is one vmess node, which the export turns into a share link.
std::vector<std::string> FamilyLinks()
{
    return {
        "vmess://" + Base64Encode(R"({"v":"2","ps":"VM","add":"vm.example.com","port":"443","id":")" + kUuid +
                                  R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"vm.example.com"})"),
        R"({"name":"VJ","type":"vmess","server":"vj.example.com","port":8443,"uuid":")" + kUuid +
            R"(","alterId":0,"cipher":"auto","network":"tcp"})",
        "vless://" + kUuid + "@vl.example.com:443?encryption=none&security=tls&sni=vl.example.com&type=tcp#VL",
        "trojan://secret@tr.example.com:443?sni=tr.example.com#TR",
        "ss://YWVzLTI1Ni1nY206c2VjcmV0@ss.example.com:8388#SS",
        "ssr://" + Base64Encode("ssr.example.com:9000:auth_aes128_md5:aes-256-cfb:tls1.2_ticket_auth:cHc/?remarks=" +
                                Base64Encode("SSR")),
        "hysteria://hy.example.com:36712?protocol=udp&auth=secret&peer=hy.example.com&upmbps=100&downmbps=200#HY",
        "hysteria2://pw@hy2.example.com:443/?sni=hy2.example.com#HY2",
        "tuic://c1e6dbe2-f417-4890-994c-9ee15b926597:pass@tu.example.com:443?congestion_control=bbr#TU",
        R"({"name":"SN","type":"snell","server":"snell.example.com","port":443,"psk":"key","udp":true})",
        R"({"name":"WG","type":"wireguard","ip":"172.16.0.2","private-key":"priv","udp":true,"peers":[{"server":"wg.example.com","port":51820,"public-key":"pub"}]})",
        "socks5://user:pass@198.51.100.9:1080#SO",
        "http://admin:secret@192.0.2.10:3128#HT",
    };
}

// What the library reads from one link or object: the family, server and port.
using NodeIdentity = std::tuple<std::string, std::string, std::int32_t>;

NodeIdentity ReadBack(const std::string& linkOrObject)
{
    NodePtr node = CreateNodeFromLink(linkOrObject, nullptr, std::string(), false);
    if (!node) return NodeIdentity();
    std::string type = ToLowerCopy(node->scheme);
    if (type == "shadowsocks") type = "ss";
    return NodeIdentity(type, node->server, node->port);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    SplitString(text, lines, '\n');
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}

class ExportFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        LoadLanguage(1);
        savedHooks = GetJobHooks();
        savedTemplates = GetSettings().exportTemplates;
        channel = std::make_shared<Channel>();
        channel->id = 880048;
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 7891;  // never started: the nodes are only kept
        GetChannelMap().Insert(channel);
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (const std::string& link : FamilyLinks()) {
            NodePtr node = CreateNodeFromLink(link, channel.get(), std::string(), true);
            ASSERT_TRUE(node && !node->server.empty()) << link;
            expected.push_back(ReadBack(link));
        }
    }
    void TearDown() override
    {
        GetJobHooks() = savedHooks;
        GetSettings().exportTemplates = savedTemplates;
        GetShellJobQueue().TakeQueuedJobs();
        GetChannelMap().Erase(channel->id);
        EXPECT_TRUE(WaitForWorkers(20000));
    }
    void Select(const std::vector<std::string>& names)
    {
        for (ExportTemplate& entry : GetSettings().exportTemplates) {
            entry.selected = 0;
            for (const std::string& name : names) entry.selected |= entry.name == name ? 1 : 0;
        }
    }
    // The export button, then job 48 answered with `chosen`.
    void Export(const std::string& chosen)
    {
        ASSERT_TRUE(ExportSelectedTemplates(app, *channel));
        std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
        ASSERT_EQ(jobs.size(), 1u);
        GetJobHooks().chooseSaveFile = [chosen](const std::string&, std::string& path) {
            path = chosen;
            return true;
        };
        RunJob(jobs[0]);
    }
    // The clash configuration as the library's import reads it: its proxies, as a set (the
    // file may rename a node whose name another already has).
    static std::multiset<NodeIdentity> ClashNodes(const std::string& yaml)
    {
        std::string answer = GetEngine()->GetProxyMap(yaml);
        if (answer.size() >= 2 && answer.front() == '[' && answer.back() == ']')
            answer = answer.substr(1, answer.size() - 2);
        std::multiset<NodeIdentity> nodes;
        for (const std::string& object : CutObjectTexts(answer)) nodes.insert(ReadBack(object));
        return nodes;
    }

    HeadlessImGui ui;
    AppWindow app;
    ChannelPtr channel;
    std::vector<NodeIdentity> expected;
    JobHooks savedHooks;
    std::vector<ExportTemplate> savedTemplates;
};

TEST_F(ExportFilesTest, EveryTemplateReadsBackAsTheChannelsNodes)
{
    Select({"URL", "base64", "JSON", "v2ray", "clash"});
    // Without ':' the name is the program folder's, where the test lives.
    Export("views_export");

    const std::vector<std::string> urls = Lines(ReadWholeFile(std::string_view(MakeAbsolutePath("views_export_URL.txt"))));
    ASSERT_EQ(urls.size(), expected.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        EXPECT_EQ(ReadBack(urls[i]), expected[i]) << urls[i];
    }
    EXPECT_EQ(urls[1].rfind("vmess://", 0), 0u) << "the JSON-form vmess node is exported as a share link";

    const std::string base64 = ReadWholeFile(std::string_view(MakeAbsolutePath("views_export_base64.txt")));
    const std::vector<std::string> decoded = Lines(Base64Decode(base64));
    ASSERT_EQ(decoded.size(), expected.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(ReadBack(decoded[i]), expected[i]) << decoded[i];
    EXPECT_EQ(decoded[1].rfind("vmess://", 0), 0u);

    const std::string json = ReadWholeFile(std::string_view(MakeAbsolutePath("views_export_JSON.txt")));
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    ASSERT_FALSE(document.HasParseError()) << json;
    ASSERT_TRUE(document.IsArray());
    ASSERT_EQ(document.Size(), expected.size());
    for (rapidjson::SizeType i = 0; i < document.Size(); ++i) EXPECT_TRUE(document[i].IsObject()) << i;
    const std::vector<std::string> objects = CutObjectTexts(json.substr(1, json.size() - 2));
    ASSERT_EQ(objects.size(), expected.size());
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(ReadBack(objects[i]), expected[i]) << objects[i];

    const std::string v2ray = ReadWholeFile(std::string_view(MakeAbsolutePath("views_export_v2ray.txt")));
    rapidjson::Document config;
    config.Parse(v2ray.c_str(), v2ray.size());
    ASSERT_FALSE(config.HasParseError()) << v2ray.substr(0, 400);
    EXPECT_TRUE(config.HasMember("outbounds"));
    // v2ray tells a configuration's format by its extension: the copy it checks ends in .json.
    ASSERT_TRUE(WriteWholeFile(MakeAbsolutePath("views_v2ray_export.json"), v2ray));

    const std::string yaml = ReadWholeFile(std::string_view(MakeAbsolutePath("views_export.yaml")));
    EXPECT_NE(yaml.find("7891"), std::string::npos) << "the channel's port";
    EXPECT_EQ(ClashNodes(yaml), std::multiset<NodeIdentity>(expected.begin(), expected.end()));
}

// A template file chosen for clash: its rules and settings stay, the channel's port is not put
// in, and the proxies are the channel's nodes.
TEST_F(ExportFilesTest, ClashFromATemplateFileKeepsItAndGainsTheNodes)
{
    ScratchFolder folder("clash_template");
    const std::string templatePath = folder.File("template.yaml");
    ASSERT_TRUE(WriteWholeFile(templatePath, "port: 1234\nmode: rule\nrules:\n  - 'DOMAIN-SUFFIX,example.org,DIRECT'\n"));
    Select({"clash"});
    for (ExportTemplate& entry : GetSettings().exportTemplates)
        if (entry.name == "clash") std::strcpy(entry.text, templatePath.c_str());
    Export(folder.File("out"));
    const std::string yaml = ReadWholeFile(folder.File("out.yaml"));
    EXPECT_NE(yaml.find("DOMAIN-SUFFIX,example.org,DIRECT"), std::string::npos) << yaml;
    EXPECT_NE(yaml.find("1234"), std::string::npos);
    EXPECT_EQ(yaml.find("7891"), std::string::npos) << "no channel port beside a template";
    EXPECT_EQ(ClashNodes(yaml), std::multiset<NodeIdentity>(expected.begin(), expected.end()));
}

}  // namespace
