// The settings file at the scale of a heavy user: 100,000 nodes in 10 channels, saved and
// loaded, with the time of each step.
#include <cstdio>
#include <string>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "engine/channel_manager.h"
#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "tests/engine_bench/bench.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int ChannelCount = 10;
constexpr int NodesPerChannel = 10000;

NodePtr SampleNode(int i)
{
    auto n = std::make_shared<ProxyNode>();
    n->scheme = (i % 3 == 0) ? "vmess" : (i % 3 == 1 ? "trojan" : "ss");
    n->server = "node-" + std::to_string(i) + ".example.com";
    n->port = 1000 + i % 60000;
    n->location.code = "JP";
    n->location.country = "Japan";
    n->location.region = "Tokyo";
    n->location.city = "Chiyoda";
    n->uuid = "5f3c1f0e-8a1b-4c6d-9e2f-" + std::to_string(100000000000LL + i);
    n->cipher = "auto";
    n->latency = static_cast<float>(i % 900) + 0.5f;
    n->jitter = static_cast<float>(i % 40);
    n->source = "https://subscription.example/list?token=abcdef";
    n->location.ip = "203.0." + std::to_string(i % 256) + "." + std::to_string((i / 256) % 256);
    n->speedServer.downloadSpeed = 42.125f;
    n->link = n->scheme + "://" + n->uuid + "@" + n->server + ":" + std::to_string(n->port) +
              "?security=tls&type=ws&host=cdn.example.com&path=%2Fws#Node%20" + std::to_string(i);
    n->displayName = n->location.ip + " (Japan Tokyo Chiyoda)";
    n->network = "ws";
    n->tls = "tls";
    n->name = "Node " + std::to_string(i);
    n->remarks = n->uuid + "," + n->name;
    return n;
}

}  // namespace

CORVO_BENCH(SettingsFile)
{
    AppSettings& settings = GetSettings();
    GetChannelManager().MarkEngineStarted();
    GetChannelMap().Clear();
    for (int c = 0; c < ChannelCount; ++c) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2081 + c;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        channel->activeGroup = "main";
        for (int i = 0; i < NodesPerChannel; ++i)
            channel->nodes.push_back(SampleNode(c * NodesPerChannel + i));
        GetChannelMap().Insert(channel);
    }
    ScratchFolder folder("settings_bench");
    const std::string path = folder.File("settings.txt");
    const CipherPassPhrases phrases = GetCipherPassPhrases();

    auto start = std::chrono::steady_clock::now();
    const std::string text = BuildSettingsText(settings);
    const double buildText = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    std::string cipherText;
    AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, text, cipherText);
    const double encipher = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    std::string plain;
    AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, cipherText, plain);
    const double decipher = SecondsSince(start);

    start = std::chrono::steady_clock::now();
    const bool saved = WriteSettingsFile(settings, path);
    const double save = SecondsSince(start);
    std::printf("nodes %d in %d channels; plain text %.1f MB, file %.1f MB\n", ChannelCount * NodesPerChannel,
                ChannelCount, text.size() / 1e6, cipherText.size() / 1e6);
    std::printf("save: %.3f s (%s): build text %.3f s, encipher %.3f s, decipher %.3f s (read-back check)\n",
                save, saved ? "replaced" : "NOT replaced", buildText, encipher, decipher);

    // The steps of the channel part apart from the cipher.
    start = std::chrono::steady_clock::now();
    const std::string accounts = BuildChannelAccounts();
    const double buildAccounts = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    const std::string accountsBase64 = Base64Encode(accounts);
    const double encodeAccounts = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    const std::string decoded = Base64Decode(accountsBase64);
    const double decodeAccounts = SecondsSince(start);
    std::printf("channel accounts %.1f MB: built %.3f s, Base64 %.3f s, decoded %.3f s\n", accounts.size() / 1e6,
                buildAccounts, encodeAccounts, decodeAccounts);

    GetChannelMap().Clear();
    AppSettings loaded;
    start = std::chrono::steady_clock::now();
    ReadSettingsFile(loaded, path);
    const double read = SecondsSince(start);
    GetChannelManager().WaitForChannelStarts(600000);
    const double load = SecondsSince(start);
    std::size_t nodeCount = 0;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        nodeCount += channel->nodes.size();
    }
    std::printf("load: %.3f s until every channel holds its nodes (file read and channels registered "
                "%.3f s); %zu live nodes back\n",
                load, read, nodeCount);

    // The reading steps after the cipher.
    GetChannelMap().Clear();
    AppSettings applied;
    start = std::chrono::steady_clock::now();
    ApplySettingsText(applied, plain);
    const double apply = SecondsSince(start);
    GetChannelManager().WaitForChannelStarts(600000);
    std::printf("plain text applied %.3f s, channels started %.3f s after the text was read\n", apply,
                SecondsSince(start));
}
