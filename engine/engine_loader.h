#pragma once
#include <functional>
#include <string>

// The platform steps of loading the proxy core library, replaceable so that the decisions of
// the load (which file, whether a download is trusted, which message to show) are tested
// without a network and without an anti-virus program.
struct EngineLoadResult {
    void* module = nullptr;
    unsigned long lastError = 0;  // the thread's last-error code right after the load
};

struct EngineLoadHooks {
    // Copies the library file to its working copy; false on failure. Without it no working
    // copy is made.
    std::function<bool(const std::string& source, const std::string& destination)> copy;
    // Fetches `url` into the file `path`; false on failure.
    std::function<bool(const std::string& url, const std::string& path)> download;
    // Loads the library file at `path`.
    std::function<EngineLoadResult(const std::string& path)> load;
    // One export of a loaded module; null when absent.
    std::function<void*(void* module, const char* name)> resolve;
};

// CopyFileBinary, DownloadOverHttps, LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH, GetProcAddress.
EngineLoadHooks DefaultEngineLoadHooks();

// The anti-virus refusal that LoadLibrary reports as its last error.
constexpr unsigned long EngineLoadVirusInfected = 225;

// Texts of the load's message boxes.
extern const char* const EngineMissingCaption;  // "warning"
extern const char* const EngineMissingText;
extern const char* const EngineBlockedCaption;  // "警告"
extern const char* const EngineBlockedText;
// printf form, each twice (Chinese, then English): the load's error code and the system's text
// for it, when no library could be loaded.
extern const char* const EngineNotLoadedText;

// The message shown when loading the library failed with `lastError` (any code but the
// anti-virus refusal): EngineNotLoadedText filled in.
std::string EngineNotLoadedMessage(unsigned long lastError);

// SHA-256 of the file's bytes as 64 lower-case hex digits; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// True for an "https://" address with a host.
bool IsHttpsUrl(const std::string& url);

// Fetches a missing library to `libraryPath`: only from an https address, through a
// temporary file beside it, and kept only when its SHA-256 equals `expectedSha256` (compared
// without regard to case); anything else is deleted. True when the library is now in place.
bool FetchEngineLibrary(const std::string& url, const std::string& expectedSha256,
                        const std::string& libraryPath, const EngineLoadHooks& hooks);
