#include "common/zip_paths.h"

#include <windows.h>
#include <io.h>
#include <sys/stat.h>

namespace {

void ReplaceEvery(std::string& text, const std::string& search, const std::string& replacement,
                  std::size_t from) {
    std::size_t at;
    while ((at = text.find(search, from)) != std::string::npos) text.replace(at, search.size(), replacement);
}

// Whether a name's first part (before its first dot, blanks at its end dropped) is a device:
// Windows opens the device for "NUL", "nul.tar.gz" or "COM1.bin" in any folder, and writing to it
// succeeds with no file made, or reaches a port.
bool IsDeviceName(const char* segment, std::size_t length) {
    std::size_t stem = 0;
    while (stem < length && segment[stem] != '.') ++stem;
    while (stem > 0 && segment[stem - 1] == ' ') --stem;
    std::string upper(segment, stem);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == device) return true;
    if (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0) return false;
    const std::string digit = upper.substr(3);
    // A digit, or the superscripts one to three, which Windows counts as digits here, in the ANSI
    // code page or in UTF-8.
    if (digit.size() == 1) return (digit[0] >= '0' && digit[0] <= '9') || digit == "\xB9" || digit == "\xB2" || digit == "\xB3";
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string NormalizePath(const std::string& path) {
    std::string result = path;
    for (char& c : result)
        if (c == '\\') c = '/';
    while (result.compare(0, 2, "./") == 0) result.erase(0, 2);
    ReplaceEvery(result, "//", "/", 1);
    ReplaceEvery(result, "/./", "/", 0);

    std::size_t at = result.rfind("/../");
    while (at != std::string::npos && at > 0) {
        std::size_t before = result.rfind('/', at - 1);
        if (before == std::string::npos) break;
        // A ".." segment before "/../" cannot be folded; either way the search moves on from
        // the '/' in front of the segment, so it always moves towards the start.
        if (result.compare(before + 1, at - before - 1, "..") != 0) result.erase(before, at + 3 - before);
        at = result.rfind("/../", before);
    }
    return result;
}

std::string ParentDirectory(const std::string& path) {
    std::size_t at = path.find_last_of("\\/");
    if (at == std::string::npos) return std::string();
    return path.substr(0, at);
}

bool PathExists(const std::string& path) {
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) != 0) return false;
    return (status.st_mode & _S_IFDIR) || (status.st_mode & _S_IFREG);
}

bool IsDirectory(const std::string& path) {
    struct _stat64 status;
    return _stat64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFDIR);
}

bool IsWritablePath(const std::string& path) { return _access(path.c_str(), 2) == 0; }

bool CreateDirectoryTree(const std::string& folder, const std::string& parent) {
    std::string path = parent.empty() ? folder : parent + "\\" + folder;
    if (IsDirectory(path) && IsWritablePath(path)) return true;
    if (!parent.empty() && !(IsDirectory(parent) && IsWritablePath(parent))) return false;
    path = NormalizePath(path);
    std::string above = ParentDirectory(path);
    if (!above.empty() && !PathExists(above)) CreateDirectoryTree(above, std::string());
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

void SetFileDosTime(const std::string& path, std::uint32_t dosDateTime) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME local = {}, utc = {};
    if (DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime & 0xFFFF), &local) &&
        LocalFileTimeToFileTime(&local, &utc)) {
        SetFileTime(file, &utc, nullptr, &utc);
    }
    CloseHandle(file);
}

bool IsSafeZipEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        // Windows drops the dots and blanks that end a name: ".. " and "..." climb or vanish as
        // ".." does, and "a." is "a". Only "." keeps its meaning, this very folder.
        const std::size_t length = end - start;
        const char last = length > 0 ? name[end - 1] : '\0';
        if ((last == '.' || last == ' ') && !(length == 1 && last == '.')) return false;
        if (IsDeviceName(name.data() + start, length)) return false;
        start = end + 1;
    }
    return true;
}
