// The settings file at the scale of a heavy user: 100,000 nodes in 10 channels, saved and
// loaded, with the time of each step.
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "engine/channel_manager.h"
#include "engine/notifier.h"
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

namespace {

// The channel map made anew: ChannelCount channels of `nodesPerChannel` sample nodes each.
void FillChannels(int nodesPerChannel)
{
    GetChannelManager().MarkEngineStarted();
    GetChannelMap().Clear();
    for (int c = 0; c < ChannelCount; ++c) {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = 2081 + c;
        SetChannelName(*channel, GetChannelKey(*channel));
        channel->id = MakeChannelId();
        channel->activeGroup = "main";
        for (int i = 0; i < nodesPerChannel; ++i)
            channel->nodes.push_back(SampleNode(c * nodesPerChannel + i));
        GetChannelMap().Insert(channel);
    }
}

void SettingsFileRound()
{
    AppSettings& settings = GetSettings();
    FillChannels(NodesPerChannel);
    ScratchFolder folder("settings_bench");
    const std::string path = folder.File("settings.txt");
    const CipherPassPhrases phrases = GetCipherPassPhrases();

    // Each figure is wall seconds / CPU seconds of the process.
    Stopwatch watch;
    const bool saved = WriteSettingsFile(settings, path);
    const double saveWall = watch.Wall(), saveCpu = watch.Cpu();

    watch = Stopwatch();
    const std::string text = BuildSettingsText(settings);
    const double buildWall = watch.Wall(), buildCpu = watch.Cpu();
    watch = Stopwatch();
    std::string cipherText;
    AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, text, cipherText);
    const double encipherWall = watch.Wall(), encipherCpu = watch.Cpu();
    watch = Stopwatch();
    std::string plain;
    AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, cipherText, plain);
    const double decipherWall = watch.Wall(), decipherCpu = watch.Cpu();

    std::printf("nodes %d in %d channels; plain text %.1f MB, file %.1f MB; figures are wall s / CPU s\n",
                ChannelCount * NodesPerChannel, ChannelCount, text.size() / 1e6, cipherText.size() / 1e6);
    std::printf("save: %.3f / %.3f (%s): text made, enciphered, written, read back and compared "
                "piece by piece\n",
                saveWall, saveCpu, saved ? "replaced" : "NOT replaced");
    std::printf("      the whole-text functions, for comparison: build text %.3f / %.3f, encipher %.3f / %.3f, "
                "decipher %.3f / %.3f\n",
                buildWall, buildCpu, encipherWall, encipherCpu, decipherWall, decipherCpu);

    // The channel part apart from the cipher.
    watch = Stopwatch();
    const std::string accounts = BuildChannelAccounts();
    const double accountsWall = watch.Wall(), accountsCpu = watch.Cpu();
    watch = Stopwatch();
    const std::string accountsBase64 = Base64Encode(accounts);
    const double encodeWall = watch.Wall(), encodeCpu = watch.Cpu();
    watch = Stopwatch();
    const std::string decoded = Base64Decode(accountsBase64);
    const double decodeWall = watch.Wall(), decodeCpu = watch.Cpu();
    std::printf("channel accounts %.1f MB: built %.3f / %.3f, Base64 %.3f / %.3f, decoded %.3f / %.3f\n",
                accounts.size() / 1e6, accountsWall, accountsCpu, encodeWall, encodeCpu, decodeWall, decodeCpu);
    GetChannelMap().Clear();
    watch = Stopwatch();
    ParseChannelAccounts(decoded);
    const double parseWall = watch.Wall(), parseCpu = watch.Cpu();
    GetChannelManager().WaitForChannelStarts(600000);
    std::printf("channel accounts read and registered %.3f / %.3f, channels started %.3f / %.3f after\n",
                parseWall, parseCpu, watch.Wall(), watch.Cpu());

    GetChannelMap().Clear();
    AppSettings loaded;
    watch = Stopwatch();
    ReadSettingsFile(loaded, path);
    const double readWall = watch.Wall(), readCpu = watch.Cpu();
    GetChannelManager().WaitForChannelStarts(600000);
    const double loadWall = watch.Wall(), loadCpu = watch.Cpu();
    std::size_t nodeCount = 0;
    for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        nodeCount += channel->nodes.size();
    }
    std::printf("load: %.3f / %.3f until every channel holds its nodes (file read and channels "
                "registered %.3f / %.3f); %zu live nodes back\n",
                loadWall, loadCpu, readWall, readCpu, nodeCount);

    // The reading steps after the cipher.
    GetChannelMap().Clear();
    AppSettings applied;
    watch = Stopwatch();
    ApplySettingsText(applied, plain);
    const double applyWall = watch.Wall(), applyCpu = watch.Cpu();
    GetChannelManager().WaitForChannelStarts(600000);
    std::printf("plain text applied %.3f / %.3f, channels started %.3f / %.3f after the text was read\n",
                applyWall, applyCpu, watch.Wall(), watch.Cpu());
    GetChannelMap().Clear();
}

}  // namespace

// Two rounds in one process: the first also pays for memory the process touches for the first
// time, which on a virtual machine can cost more than the work itself.
CORVO_BENCH(SettingsFile)
{
    for (int round = 1; round <= 2; ++round) {
        std::printf("-- round %d\n", round);
        SettingsFileRound();
    }
}

namespace {

// Keeps the box a damaged file raises instead of showing it: the benchmark runs unattended.
class QuietNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string&, const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

enum class Damage { None, Changed, Removed };

// The channels and live nodes that come back from the program's file of 10 channels with
// `nodesPerChannel` nodes each, after one Base64 character at each of `fractions` of the file was
// changed to another one or removed, and what the user was told.
void DamagedFileRound(int nodesPerChannel, Damage damage, std::vector<double> fractions)
{
    AppSettings& settings = GetSettings();
    FillChannels(nodesPerChannel);
    ScratchFolder folder("settings_damage_bench");
    const std::string path = folder.File("settings.txt");
    WriteSettingsFile(settings, path);
    GetChannelMap().Clear();
    std::string file = ReadWholeFile(path);
    const std::string alphabet = Base64Alphabet;
    std::string where;
    // From the last place to the first: a removal does not move the places before it.
    for (std::size_t i = fractions.size(); i-- > 0;) {
        const std::size_t at = static_cast<std::size_t>(file.size() * fractions[i]);
        if (damage == Damage::Changed)
            file[at] = alphabet[(alphabet.find(file[at]) + 29) % 64];
        else if (damage == Damage::Removed)
            file.erase(at, 1);
        where = std::to_string(static_cast<int>(fractions[i] * 100 + 0.5)) + (where.empty() ? " %" : ", " + where);
    }
    WriteWholeFile(path, file);

    QuietNotifier quiet;
    SetNotifier(&quiet);
    AppSettings loaded;
    Stopwatch watch;
    ReadSettingsFile(loaded, path);
    const double readWall = watch.Wall(), readCpu = watch.Cpu();
    GetChannelManager().WaitForChannelStarts(600000);
    const double wall = watch.Wall(), cpu = watch.Cpu();
    SetNotifier(nullptr);
    std::size_t nodeCount = 0;
    const std::vector<ChannelPtr> channels = GetChannelMap().Snapshot();
    for (const ChannelPtr& channel : channels) {
        std::lock_guard<std::mutex> lock(channel->mutex);
        nodeCount += channel->nodes.size();
    }
    const char* kind = damage == Damage::None ? "no damage" : (damage == Damage::Changed ? "changed at" : "removed at");
    std::printf("%d nodes in %d channels, file %.2f MB, one character %s %s: %zu channels and %zu nodes back, "
                "read %.3f / %.3f, until every channel holds its nodes %.3f / %.3f; a copy %s\n",
                nodesPerChannel * ChannelCount, ChannelCount, file.size() / 1e6, kind, where.c_str(), channels.size(),
                nodeCount, readWall, readCpu, wall, cpu, ReadWholeFile(path + ".unreadable").empty() ? "NOT kept" : "kept");
    for (const std::string& text : quiet.texts) {
        const std::size_t english = text.find('\n');
        std::printf("  told: %s\n", english == std::string::npos ? text.c_str() : text.c_str() + english + 1);
    }
    GetChannelMap().Clear();
}

}  // namespace

// Figures are wall s / CPU s. The undamaged round is the same file read the fast way.
CORVO_BENCH(SettingsDamage)
{
    DamagedFileRound(1000, Damage::Changed, {0.30});
    DamagedFileRound(10000, Damage::None, {});
    DamagedFileRound(10000, Damage::Changed, {0.10});
    DamagedFileRound(10000, Damage::Removed, {0.10});
    DamagedFileRound(10000, Damage::Removed, {0.30, 0.70});
    DamagedFileRound(10000, Damage::Changed, {0.000008});
}

namespace {

// CPU seconds of one read of `file` as "settings.txt", the box it raises kept quiet.
double TimedRead(const std::string& file)
{
    ScratchFolder folder("settings_noise_bench");
    const std::string path = folder.File("settings.txt");
    WriteWholeFile(path, file);
    GetChannelMap().Clear();
    QuietNotifier quiet;
    SetNotifier(&quiet);
    AppSettings loaded;
    Stopwatch watch;
    ReadSettingsFile(loaded, path);
    const double cpu = watch.Cpu();
    SetNotifier(nullptr);
    GetChannelManager().WaitForChannelStarts(600000);
    GetChannelMap().Clear();
    return cpu;
}

}  // namespace

// A file of about 1 MB whose text alternates 7 blocks of control bytes with 5 blocks of letters
// (every stretch of the former looks like the noise of a shift), beside the program's own clean
// file of the same size; then a handful of shifts and changes in a file of 100,000 nodes beside
// the same file clean. Three runs each, clean and damaged in the same run; CPU seconds.
CORVO_BENCH(SettingsNoise)
{
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    FillChannels(80);
    ScratchFolder folder("settings_noise_source");
    WriteSettingsFile(GetSettings(), folder.File("settings.txt"));
    const std::string clean = ReadWholeFile(folder.File("settings.txt"));
    std::string alternating;
    for (int stretch = 0; alternating.size() < clean.size() * 3 / 4; ++stretch) {
        for (int i = 0; i < 7 * 16; ++i) alternating += static_cast<char>(1 + (i + stretch) % 30);
        for (int i = 0; i < 5 * 16; ++i) alternating += static_cast<char>('a' + (i + stretch) % 26);
    }
    std::string noise;
    AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, alternating, noise);
    for (int run = 1; run <= 3; ++run) {
        const double cleanCpu = TimedRead(clean);
        const double noiseCpu = TimedRead(noise);
        std::printf("run %d: clean file %.2f MB %.3f s; alternating noise %.2f MB %.3f s (%.1fx)\n", run,
                    clean.size() / 1e6, cleanCpu, noise.size() / 1e6, noiseCpu, noiseCpu / cleanCpu);
    }

    FillChannels(NodesPerChannel);
    WriteSettingsFile(GetSettings(), folder.File("settings.txt"));
    const std::string big = ReadWholeFile(folder.File("settings.txt"));
    const std::string alphabet = Base64Alphabet;
    const struct {
        const char* name;
        std::vector<std::pair<double, int>> damages;  // place, 0 changed, -1 lost, 1 put in
    } cases[] = {
        {"one lost at character 600", {{600.0 / big.size(), -1}}},
        {"two lost at 100 and 900", {{100.0 / big.size(), -1}, {900.0 / big.size(), -1}}},
        {"one lost at 10 %", {{0.10, -1}}},
        {"five: lost, put in, changed at 10..90 %", {{0.1, -1}, {0.3, 1}, {0.5, 0}, {0.7, -1}, {0.9, 1}}},
        {"a hole of 13 at 40 %", {{0.4, -13}}},
    };
    for (const auto& entry : cases) {
        std::string file = big;
        for (std::size_t i = entry.damages.size(); i-- > 0;) {
            const std::size_t at = static_cast<std::size_t>(big.size() * entry.damages[i].first);
            const int kind = entry.damages[i].second;
            if (kind == 0) file[at] = alphabet[(alphabet.find(file[at]) + 29) % 64];
            else if (kind < 0) file.erase(at, static_cast<std::size_t>(-kind));
            else file.insert(at, 1, 'Q');
        }
        for (int run = 1; run <= 3; ++run) {
            const double cleanCpu = TimedRead(big);
            const double damagedCpu = TimedRead(file);
            std::printf("%s, run %d: clean %.2f MB %.3f s; damaged %.3f s (%.1fx)\n", entry.name, run, big.size() / 1e6,
                        cleanCpu, damagedCpu, damagedCpu / cleanCpu);
        }
    }
}
