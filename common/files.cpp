#include "common/files.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "common/encoding.h"

bool FileOrFolderExists(const std::string& path)
{
    return _access(path.c_str(), 0) == 0;
}

std::string GetModulePath()
{
    // Grow past MAX_PATH rather than hand back a silently cut path.
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= 32768) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Reads straight into `out`, sized to the file (settings files run to 100 MB and more; a
// buffer the caller already has is reused); a file that changes meanwhile, or whose size is
// unknown, is still read to its end.
void ReadOpenFile(FILE* file, std::string& out)
{
    out.clear();
    const long long size = _filelengthi64(_fileno(file));
    if (size > 0 && static_cast<unsigned long long>(size) < (1ull << 31)) {
        out.resize(static_cast<std::size_t>(size));
        out.resize(std::fread(&out[0], 1, out.size(), file));
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
}

}  // namespace

std::string ReadWholeFile(std::string_view path)
{
    std::string name(path);
    FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) return std::string();
    std::string text;
    ReadOpenFile(file, text);
    std::fclose(file);
    return text;
}

bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    ReadOpenFile(file, bytes);
    std::fclose(file);
    return true;
}

FileWriteResult WriteOrAppendFile(const std::string& path, const std::string& text, bool replace)
{
    // The ANSI path reaches the same file as the C library's fopen would open.
    return WriteWideFileWhole(AnsiToWide(path), text, replace);
}

void SanitizeFileName(char* name)
{
    if (name == nullptr) return;
    for (char* p = name; *p != '\0'; ++p)
        if (std::strchr("/\\:*\"<>|?\n\r", *p) != nullptr) *p = ' ';
    std::size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
}
