/*
 * Builds the font chooser's list on a worker thread. GDI calls OnFontFamily for each family; it
 * looks the face up in the registry through FindFontFile, lets FontListEntry accept or reject the
 * result and appends what is accepted. The list is filled without a lock, so the release store to
 * `ready` at the end of FontScanThread is what hands it to the reader.
 */
#include "common/font_list.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>

#include "common/encoding.h"
#include "common/worker_threads.h"

std::string FontListEntry(const std::string& face, const std::string& path,
                          bool (*exists)(const std::string& path))
{
    if (face.empty() || face[0] == '@' || path.empty()) return std::string();
    if (path.find(".ttf") == std::string::npos && path.find(".ttc") == std::string::npos) return std::string();
    if (exists == nullptr || !exists(path)) return std::string();
    return face + "," + path;
}

bool FontValueMatches(const std::wstring& face, const std::wstring& valueName)
{
    // A shorter name cannot begin with the face, and the comparison below reads face.size() units
    // from both texts.
    if (valueName.size() < face.size()) return false;
    if (face.empty()) return true;
    return CompareStringOrdinal(valueName.c_str(), static_cast<int>(face.size()), face.c_str(),
                                static_cast<int>(face.size()), TRUE) == CSTR_EQUAL;
}

std::string JoinFontPath(const std::wstring& windowsFolder, const std::wstring& fileName)
{
    return WideToUtf8(windowsFolder + L"\\Fonts\\" + fileName);
}

// Walks the values in the registry's order and takes the first string value whose name matches, so
// the result depends on that order when several begin with the face name.
std::string FindFontFile(const std::string& face)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    DWORD longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return std::string();
    }
    std::wstring wideFace = AnsiToWide(face);
    // The reported name length leaves out the terminator, which the enumeration call needs room
    // for.
    std::vector<wchar_t> name(longestName + 1);
    // Whole units plus a terminator, for data that was stored without one.
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    std::wstring fileName;
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
        // Both sizes go in as capacity and come back as the length used, so they are set again for
        // each value.
        DWORD nameLength = static_cast<DWORD>(name.size());
        // Keeps the last unit back from the call. With 20 bytes as the longest data the buffer has
        // 11 units and 20 bytes are offered, so `units` is at most 10 and data[units] stays
        // inside.
        DWORD dataBytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        DWORD type = 0;
        LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        if (!FontValueMatches(wideFace, std::wstring(name.data(), nameLength))) continue;
        std::size_t units = dataBytes / sizeof(wchar_t);
        data[units] = L'\0';
        fileName = data.data();  // up to the first terminator
        found = true;
    }
    RegCloseKey(key);
    if (!found) return std::string();
    wchar_t windowsFolder[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    // A result this large is the size the call needed, not a count of characters written.
    if (length >= MAX_PATH) length = 0;
    return JoinFontPath(std::wstring(windowsFolder, length), fileName);
}

namespace {

bool PathExists(const std::string& path)
{
    // The path is UTF-8, which the "A" calls would read in the ANSI code page, so the check goes
    // through the wide call.
    return PathFileExistsW(Utf8ToWide(path).c_str()) != FALSE;
}

// Each return is 1 because 0 would end the enumeration and lose the remaining families.
int CALLBACK OnFontFamily(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType, LPARAM list)
{
    auto* fonts = reinterpret_cast<std::vector<std::string>*>(list);
    if (fonts == nullptr || font == nullptr) return 1;
    // The length is bounded by the field, in case the name fills it without a terminator.
    std::string face(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE));
    // Checked before the registry walk: vertical variants repeat every CJK face.
    if (face.empty() || face[0] == '@') return 1;
    std::string entry = FontListEntry(face, FindFontFile(face), PathExists);
    if (!entry.empty()) fonts->push_back(std::move(entry));
    return 1;
}

}  // namespace

void FontScanThread(HWND__* window, std::vector<std::string>* fonts, std::atomic<bool>* ready)
{
    HDC dc = GetDC(window);
    if (dc != nullptr) {
        EnumFontFamiliesA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(OnFontFamily),
                          reinterpret_cast<LPARAM>(fonts));
        ReleaseDC(window, dc);
    }
    // Set even when no device context was available, so that a reader waiting on the flag is
    // released with nothing added.
    if (ready != nullptr) ready->store(true, std::memory_order_release);
}

void StartFontScan(HWND__* window, std::vector<std::string>* fonts, std::atomic<bool>* ready)
{
    // The lambda copies the pointers only; the list and the flag must live until the scan has
    // ended.
    StartWorker("font scan", [window, fonts, ready] { FontScanThread(window, fonts, ready); });
}
