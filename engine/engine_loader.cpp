#include "engine/engine_loader.h"

#include <windows.h>
#include <urlmon.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>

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

namespace {

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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
    workingCopyPath = copyPath;

    // A working copy still loaded by another instance cannot be deleted or overwritten; that
    // copy is then loaded as it is.
    DeleteFileA(copyPath.c_str());
    CopyFileBinary(libraryPath, copyPath);

    if (!PathExists(libraryPath)) {
        const DeploymentSettings& deployment = GetDeploymentSettings();
        FetchEngineLibrary(deployment.libraryDownloadUrl, deployment.librarySha256, libraryPath, hooks);
    }
    if (!PathExists(libraryPath)) {
        GetNotifier().ShowMessageBox(EngineMissingCaption, EngineMissingText);
        return;
    }

    const bool useCopy = PathExists(copyPath);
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
    }
}
