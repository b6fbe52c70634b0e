#include "engine/engine_loader.h"

#include <windows.h>
#include <urlmon.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/paths.h"
#include "engine/deployment_settings.h"
#include "engine/engine_binding.h"
#include "engine/https_download.h"
#include "engine/notifier.h"

const char* const EngineMissingCaption = "warning";
const char* const EngineMissingText =
    "proxy.dll may have been deleted by mistake. This file is safe, Please download and install "
    "it again and set it as a trusted program before running.";
const char* const EngineBlockedCaption = "警告";
const char* const EngineBlockedText =
    "proxy.dll被防病毒软件强制关闭。此文件安全无毒，请设成可信任程序。";
const char* const EngineNotLoadedText =
    u8"无法加载 proxy.dll（错误 %lu：%s）。程序在没有代理核心的情况下运行，通道不会监听。请重新安装本程序。\n"
    u8"proxy.dll could not be loaded (error %lu: %s). The program runs without its proxy core: no channel "
    u8"listens. Please install the program again.";

namespace {

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A library another run has loaded does not open without sharing. Some systems would still let
// this run delete it, and the copy made in its place would be this run's to delete at its end.
bool HeldByAnotherRun(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte for byte; false when either cannot be read.
bool SameFileContent(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) return false;
    constexpr std::size_t Chunk = 65536;
    std::vector<char> left(Chunk), right(Chunk);
    for (;;) {
        first.read(left.data(), Chunk);
        second.read(right.data(), Chunk);
        const std::streamsize got = first.gcount();
        if (got != second.gcount() || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got)) != 0)
            return false;
        if (got < static_cast<std::streamsize>(Chunk))
            return first.eof() && second.eof() && !first.bad() && !second.bad();
    }
}

bool SameHexDigest(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace

EngineLoadHooks DefaultEngineLoadHooks()
{
    EngineLoadHooks hooks;
    hooks.copy = CopyFileBinary;
    hooks.download = [](const std::string& url, const std::string& path) {
        return DownloadOverHttps(url, path);
    };
    hooks.load = [](const std::string& path) {
        EngineLoadResult result;
        SetLastError(0);
        result.module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        result.lastError = GetLastError();
        return result;
    };
    hooks.resolve = [](void* module, const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
    };
    return hooks;
}

std::string EngineNotLoadedMessage(unsigned long lastError)
{
    char reason[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lastError, 0,
                                  reason, sizeof reason, nullptr);
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n' || reason[length - 1] == ' '))
        reason[--length] = '\0';
    std::string because = length > 0 ? std::string(reason, length) : std::string("?");
    // Some system texts stand for the file's name with "%1".
    for (std::size_t at = because.find("%1"); at != std::string::npos; at = because.find("%1", at))
        because.replace(at, 2, "proxy.dll");
    char message[2048];
    std::snprintf(message, sizeof message, EngineNotLoadedText, lastError, because.c_str(), lastError,
                  because.c_str());
    return message;
}

std::string FileSha256(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string();
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return std::string();
    std::string digest;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        bool ok = true;
        char buffer[65536];
        while (ok && file) {
            file.read(buffer, sizeof buffer);
            std::streamsize got = file.gcount();
            if (got > 0)
                ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(buffer),
                                   static_cast<DWORD>(got), 0) != FALSE;
        }
        BYTE value[32];
        DWORD size = sizeof value;
        if (ok && !file.bad() && CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) && size == 32) {
            static const char hex[] = "0123456789abcdef";
            for (BYTE b : value) {
                digest += hex[b >> 4];
                digest += hex[b & 15];
            }
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return digest;
}

bool IsHttpsUrl(const std::string& url)
{
    static const char prefix[] = "https://";
    if (url.size() <= sizeof prefix - 1) return false;
    for (std::size_t i = 0; i < sizeof prefix - 1; ++i)
        if (LowerAscii(url[i]) != prefix[i]) return false;
    char first = url[sizeof prefix - 1];
    return first != '/' && first != '\\' && first != '?' && first != '#';
}

bool FetchEngineLibrary(const std::string& url, const std::string& expectedSha256,
                        const std::string& libraryPath, const EngineLoadHooks& hooks)
{
    // Code fetched from the network is run in-process: a plain http address could be
    // answered by anyone on the way, and without a known digest nothing can be trusted.
    if (!IsHttpsUrl(url) || expectedSha256.size() != 64 || !hooks.download) return false;
    // The download lands beside the library and only a checked file takes the library's
    // name, so no other instance ever loads an unchecked file.
    std::string temporary = libraryPath + ".download";
    DeleteFileA(temporary.c_str());
    bool fetched = hooks.download(url, temporary) && PathExists(temporary);
    if (!fetched || !SameHexDigest(FileSha256(temporary), expectedSha256)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    if (!MoveFileExA(temporary.c_str(), libraryPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

bool CopyFileBinary(const std::string& source, const std::string& destination)
{
    try {
        std::ifstream in(source, std::ios::binary);
        if (!in) return false;
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << in.rdbuf();
        out.flush();
        return static_cast<bool>(out);
    } catch (...) {
        return false;
    }
}

void EngineBinding::LoadEngine()
{
    LoadEngineFrom(GetExeDirectory(), DefaultEngineLoadHooks());
}

void EngineBinding::LoadEngineFrom(const std::string& folder, const EngineLoadHooks& hooks)
{
    const std::string libraryPath = folder + "proxy.dll";
    const std::string copyPath = folder + "~proxy.dll";
    // The copy a run of this folder has loaded is that run's: this one neither replaces it nor
    // deletes it at its end, and loads it only when it holds the library's bytes.
    const bool copyHeld = HeldByAnotherRun(copyPath);
    workingCopyPath = copyHeld ? std::string() : copyPath;

    if (!copyHeld) {
        DeleteFileA(copyPath.c_str());
        if (hooks.copy) hooks.copy(libraryPath, copyPath);
    }

    if (!PathExists(libraryPath)) {
        const DeploymentSettings& deployment = GetDeploymentSettings();
        FetchEngineLibrary(deployment.libraryDownloadUrl, deployment.librarySha256, libraryPath, hooks);
    }
    if (!PathExists(libraryPath)) {
        GetNotifier().ShowMessageBox(EngineMissingCaption, EngineMissingText);
        return;
    }

    // Only a copy equal to the library is loaded: one cut short on a full disk would not load
    // (the program would run without its proxy, silently), and one another run still holds,
    // which could be neither deleted nor replaced, may be of an older library.
    const bool useCopy = PathExists(copyPath) && SameFileContent(copyPath, libraryPath);
    if (!useCopy && !copyHeld) DeleteFileA(copyPath.c_str());
    const std::string loadPath = useCopy ? copyPath : libraryPath;
    EngineLoadResult result = hooks.load ? hooks.load(loadPath) : EngineLoadResult();
    module = result.module;

    // A successful load may leave a stale last-error code behind, so the module decides.
    if (module != nullptr) {
        for (int i = 0; i < EngineExportCount; ++i)
            entryPoints[i] = hooks.resolve ? hooks.resolve(module, EngineExportName(static_cast<EngineExport>(i)))
                                           : nullptr;
        return;
    }
    if (result.lastError == EngineLoadVirusInfected) {
        // Nothing is fetched again here: a second copy would only be blocked as well, and
        // fetching into the current folder would put code where nothing checks it.
        if (PathExists(libraryPath))
            GetNotifier().ShowMessageBox(EngineBlockedCaption, EngineBlockedText);
        else
            GetNotifier().ShowMessageBox(EngineMissingCaption, EngineMissingText);
        return;
    }
    // Without the library no channel listens: the user must know why.
    if (hooks.load) GetNotifier().ShowMessageBox(EngineMissingCaption, EngineNotLoadedMessage(result.lastError));
}
