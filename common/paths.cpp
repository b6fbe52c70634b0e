#include "common/paths.h"

#include <windows.h>

#include <cstring>
#include <mutex>

// MAX_PATH: longer executable paths are not supported by the ANSI entry points anyway.
static const DWORD kModulePathSize = 260;

std::string ReadExeDirectory()
{
    char path[kModulePathSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, kModulePathSize);
    // A path that filled the buffer was truncated and names no real folder.
    if (length == 0 || length >= kModulePathSize)
        return std::string();
    std::string directory(path, length);
    const std::size_t slash = directory.find_last_of('\\');
    if (slash == std::string::npos)
        return std::string();
    directory.erase(slash + 1);
    return directory;
}

std::string GetExeDirectory()
{
    // Guarded rather than once-only: a failed first read must leave room for a later success.
    static std::mutex cacheMutex;
    static std::string cachedDirectory;  // guarded by cacheMutex
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cachedDirectory.empty())
        cachedDirectory = ReadExeDirectory();
    return cachedDirectory;
}

char* GetModulePathBuffer(void* (*allocate)(std::size_t byteCount))
{
    if (allocate == nullptr)
        return nullptr;
    char* buffer = static_cast<char*>(allocate(kModulePathSize));
    if (buffer == nullptr)
        return nullptr;
    std::memset(buffer, 0, kModulePathSize);
    const DWORD length = GetModuleFileNameA(nullptr, buffer, kModulePathSize);
    if (length == 0 || length >= kModulePathSize)
        std::memset(buffer, 0, kModulePathSize);
    return buffer;
}

std::string MakeAbsolutePath(const std::string& path)
{
    if (path.find(':') != std::string::npos)
        return path;
    return GetExeDirectory() + path;
}

std::string MakeAbsolutePath(const char* path)
{
    return MakeAbsolutePath(std::string(path ? path : ""));
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(MakeAbsolutePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string GetFileName(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
