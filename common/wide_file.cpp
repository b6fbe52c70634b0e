#include "common/wide_file.h"

#include <windows.h>

#include "common/encoding.h"

std::wstring JoinWidePath(const std::string& ansiFolder, const std::string& utf8Name) {
    return AnsiToWide(ansiFolder) + Utf8ToWide(utf8Name);
}

bool ReadWideFileBytes(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < 0x7FFFFFFF;
    std::string data;
    if (ok) {
        data.resize(std::size_t(size.QuadPart));
        DWORD got = 0;
        ok = data.empty() || (ReadFile(file, &data[0], DWORD(data.size()), &got, nullptr) &&
                              got == data.size());
    }
    CloseHandle(file);
    if (ok) bytes.swap(data);
    return ok;
}

bool WriteWideFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    CloseHandle(file);
    return ok;
}
