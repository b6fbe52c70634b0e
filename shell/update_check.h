#pragma once
// The version check: once per run, after the start-up data is loaded, a worker fetches the
// update manifest (serviceBase + "Update/manifest.txt", https only) and hands a valid answer to
// the interface thread, which sets `latestVersion` (AppSettings) and `updateSha256` (here; never
// stored) for the update question.
#include <cstddef>
#include <string>

struct AppSettings;
class UpdateEdges;

// The manifest is two short lines; anything longer is not one.
constexpr std::size_t ManifestMaxBytes = 4096;

struct UpdateManifest {
    int version = 0;
    std::string sha256;  // 64 lower-case hex digits of the release archive
};

// Lines "version=N" (a positive decimal number) and "sha256=" + 64 hex digits, in any order,
// CR LF or LF; other lines are ignored. False for anything else, an oversized answer included.
bool ParseUpdateManifest(const std::string& text, UpdateManifest& manifest);

// Fetches and parses the manifest under `serviceBase` (ending in '/'); false without https.
bool FetchUpdateManifest(const std::string& serviceBase, UpdateEdges& edges, UpdateManifest& manifest);

// Starts the check on a worker; later calls do nothing.
void StartUpdateCheck(const std::string& serviceBase);

// Interface thread, between frames: a manifest the check found becomes `latestVersion` and
// `updateSha256`. True when it did.
bool ApplyUpdateManifest(AppSettings& settings);

// The SHA-256 of the release archive the manifest named; empty before one was found. Interface
// thread only.
const std::string& UpdateSha256();

// For tests: forgets a manifest waiting for the interface thread and lets a check start again.
void ResetUpdateCheck();
