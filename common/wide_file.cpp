#include "common/wide_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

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

namespace {

// The bytes through WriteFile in pieces a DWORD can count; false at the first refusal.
bool WriteAll(HANDLE file, const std::string& bytes)
{
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    for (std::size_t at = 0; at < bytes.size();) {
        const DWORD piece = static_cast<DWORD>((std::min)(kPiece, bytes.size() - at));
        DWORD written = 0;
        if (WriteFile(file, bytes.data() + at, piece, &written, nullptr) == FALSE) return false;
        if (written != piece) {
            // A short write without an error is how some volumes say they are full.
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        at += written;
    }
    return true;
}

FileWriteResult Failed(FileWriteResult::Outcome outcome, DWORD error)
{
    FileWriteResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// The form of `path` the file calls take whatever its length: past MAX_PATH an absolute path goes
// in the "\\?\" form, which the system takes as it is, so it is made full (separators,
// "." and "..") first. A path the user could choose stays under MAX_PATH, but its temporary
// name beside it ("<name>.<pid>-<n>.tmp") may not.
std::wstring SystemPathForm(const std::wstring& path)
{
    if (path.size() < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return path;
}

// Two writes of the same name at once (two exports to one file) each get a temporary of their own.
std::wstring TemporaryNameFor(const std::wstring& path)
{
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
}

FileWriteResult ReplaceWhole(const std::wstring& userPath, const std::string& bytes)
{
    const std::wstring temporary = SystemPathForm(TemporaryNameFor(userPath));
    const std::wstring path = SystemPathForm(userPath);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed(FileWriteResult::NotOpened, GetLastError());
    // Flushed before it takes the name: after a crash the name holds the old file or the new one.
    const bool whole = WriteAll(file, bytes) && FlushFileBuffers(file) != FALSE;
    const DWORD writeError = GetLastError();
    const bool closed = CloseHandle(file) != FALSE;
    const DWORD closeError = GetLastError();
    if (!whole || !closed) {
        DeleteFileW(temporary.c_str());
        return Failed(FileWriteResult::NotWritten, !whole ? writeError : closeError);
    }
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return Failed(FileWriteResult::NotOpened, error);
    }
    return FileWriteResult();
}

}  // namespace

FileWriteResult WriteWideFileWhole(const std::wstring& path, const std::string& bytes, bool replace)
{
    if (replace) return ReplaceWhole(path, bytes);
    HANDLE file = CreateFileW(SystemPathForm(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ReplaceWhole(path, bytes) : Failed(FileWriteResult::NotOpened, error);
    }
    LARGE_INTEGER end = {};
    if (SetFilePointerEx(file, LARGE_INTEGER(), &end, FILE_END) == FALSE) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return Failed(FileWriteResult::NotOpened, error);
    }
    const bool whole = WriteAll(file, bytes) && FlushFileBuffers(file) != FALSE;
    const DWORD error = GetLastError();
    if (!whole) {
        // Cutting back frees room, so it works where the append did not.
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        FlushFileBuffers(file);
    }
    CloseHandle(file);
    return whole ? FileWriteResult() : Failed(FileWriteResult::NotWritten, error);
}

bool WriteWideFileBytes(const std::wstring& path, const std::string& bytes)
{
    return WriteWideFileWhole(path, bytes, true).Ok();
}

std::string SystemErrorText(unsigned long error)
{
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text / sizeof text[0], nullptr);
    // The text stands inside a sentence of ours: without its line break and closing full stop.
    while (length > 0 && std::wcschr(L"\r\n .\u3002", text[length - 1]) != nullptr) --length;
    if (length == 0) return "error " + std::to_string(error);
    return WideToUtf8(std::wstring(text, length));
}
