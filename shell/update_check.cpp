/*
 * Fetches the update manifest on a worker and passes a valid one to the interface thread.
 * StartUpdateCheck starts the worker, which leaves the parsed manifest in a record guarded by a
 * mutex; ApplyUpdateManifest takes it out, writes the version to the settings and keeps the hash
 * for UpdateSha256. A failed fetch hands over nothing and is not repeated, because the started
 * flag stays set until ResetUpdateCheck.
 */
#include "shell/update_check.h"

#include <atomic>
#include <mutex>

#include "common/worker_threads.h"
#include "engine/engine_loader.h"
#include "settings/app_settings.h"
#include "shell/update_download.h"

namespace {

// A manifest found by the check, waiting for the interface thread.
struct ManifestHandOver {
    std::mutex mutex;  // guards found and manifest
    bool found = false;
    UpdateManifest manifest;
};

// Never destroyed: the check's worker may still run at exit.
ManifestHandOver& HandOver()
{
    static ManifestHandOver* handOver = new ManifestHandOver();
    return *handOver;
}

// Interface thread only.
std::string& Sha256OfUpdate()
{
    static std::string* sha256 = new std::string();
    return *sha256;
}

std::atomic<bool>& CheckStarted()
{
    static std::atomic<bool> started{false};
    return started;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A positive decimal number of at most nine digits, so that it fits an int everywhere.
bool ParseVersion(const std::string& text, int& version)
{
    // The largest value, 999999999, is below the int limit of 2147483647. Leading zeros pass
    // ("007" gives 7), but zero itself is refused below.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    version = value;
    return true;
}

}  // namespace

bool ParseUpdateManifest(const std::string& text, UpdateManifest& manifest)
{
    if (text.size() > ManifestMaxBytes) return false;
    // Filled apart from `manifest`, so the caller's value stays untouched when the text is
    // refused.
    UpdateManifest parsed;
    bool haveVersion = false, haveHash = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may end without a line break.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 8, "version=") == 0) {
            // A second version line refuses the whole text, even when it repeats the same number;
            // the hash line follows the same rule.
            if (haveVersion || !ParseVersion(line.substr(8), parsed.version)) return false;
            haveVersion = true;
        } else if (line.compare(0, 7, "sha256=") == 0) {
            std::string hash = line.substr(7);
            if (haveHash || hash.size() != 64) return false;
            for (char& c : hash) {
                if (!IsHexDigit(c)) return false;
                if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
            }
            parsed.sha256 = hash;
            haveHash = true;
        }
    }
    if (!haveVersion || !haveHash) return false;
    manifest = parsed;
    return true;
}

bool FetchUpdateManifest(const std::string& serviceBase, UpdateEdges& edges, UpdateManifest& manifest)
{
    std::string url = serviceBase + "Update/manifest.txt";
    // The manifest names the code the program will run: it comes only over https.
    if (!IsHttpsUrl(url)) return false;
    // An empty answer, as the engine's edges give without an engine, fails here because both lines
    // are missing.
    return ParseUpdateManifest(edges.FetchText(url), manifest);
}

void StartUpdateCheck(const std::string& serviceBase)
{
    // The exchange tests and sets in one step, so two callers cannot both start a worker.
    if (CheckStarted().exchange(true)) return;
    StartWorker("update check", [serviceBase] {
        UpdateManifest manifest;
        if (!FetchUpdateManifest(serviceBase, GetUpdateEdges(), manifest)) return;
        // Locked only after the fetch, so the interface thread never waits here for the network.
        std::lock_guard<std::mutex> lock(HandOver().mutex);
        HandOver().manifest = manifest;
        HandOver().found = true;
    });
}

bool ApplyUpdateManifest(AppSettings& settings)
{
    UpdateManifest manifest;
    {
        std::lock_guard<std::mutex> lock(HandOver().mutex);
        if (!HandOver().found) return false;
        // Taken out before the check below: a manifest that arrives after an update was started is
        // dropped, not kept for later.
        HandOver().found = false;
        manifest = HandOver().manifest;
    }
    // A question already answered (or an update under way) is not asked again.
    if (settings.updateStarted != 0) return false;
    settings.latestVersion = manifest.version;
    Sha256OfUpdate() = manifest.sha256;
    return true;
}

// Refers to the one shared string, which the next applied manifest overwrites; a worker needs a
// copy.
const std::string& UpdateSha256() { return Sha256OfUpdate(); }

void ResetUpdateCheck()
{
    std::lock_guard<std::mutex> lock(HandOver().mutex);
    HandOver().found = false;
    CheckStarted().store(false);
    Sha256OfUpdate().clear();
}
