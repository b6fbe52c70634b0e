/*
 * Deletes a release folder depth first, working from a listing of each folder taken before
 * anything in it goes. The attributes of an entry, read once, decide whether it is handled as a
 * link, a folder or a file. Each real sub-folder is first probed with CanOpenAllFiles, so one in
 * use is skipped rather than left half emptied. Failures inside a sub-folder are not passed up;
 * they show in the last RemoveDirectoryW, which fails while anything remains.
 */
#include "updater/remove_tree.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

DWORD Attributes(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a vanished entry would pass
// as a link and as a folder.
bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The entries of one folder, listed before any is removed so that removal does not disturb the
// walk.
std::vector<fs::path> ListFolder(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) entries.push_back(it->path());
    return entries;
}

// A link to a folder is removed with RemoveDirectory, which takes the link and leaves its target.
bool RemoveEntry(const fs::path& path, DWORD attributes)
{
    // DeleteFileW refuses a read-only file, so the flag is cleared first and the other attributes
    // are kept.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (IsFolder(attributes)) return RemoveDirectoryW(path.c_str()) != 0;
    return DeleteFileW(path.c_str()) != 0;
}

void RemoveFolderContents(const fs::path& folder)
{
    for (const fs::path& entry : ListFolder(folder)) {
        DWORD attributes = Attributes(entry);
        if (IsFolder(attributes) && !IsLink(attributes)) RemoveFolderContents(entry);
        RemoveEntry(entry, attributes);
    }
}

}  // namespace

bool CanOpenAllFiles(const std::wstring& folder)
{
    for (const fs::path& entry : ListFolder(folder)) {
        DWORD attributes = Attributes(entry);
        if (IsLink(attributes)) continue;
        if (IsFolder(attributes)) {
            if (!CanOpenAllFiles(entry.wstring())) return false;
            continue;
        }
        // Share mode 0 makes the open fail while anyone else holds the file open.
        HANDLE file = CreateFileW(entry.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
    }
    return true;
}

bool RemoveReleaseTree(const std::wstring& releaseFolder)
{
    for (const fs::path& entry : ListFolder(releaseFolder)) {
        DWORD attributes = Attributes(entry);
        if (IsLink(attributes)) {
            RemoveEntry(entry, attributes);
        } else if (IsFolder(attributes)) {
            if (!CanOpenAllFiles(entry.wstring())) continue;
            RemoveFolderContents(entry);
            RemoveEntry(entry, attributes);
        } else if (!RemoveEntry(entry, attributes)) {
            return false;
        }
    }
    // A skipped sub-folder keeps this folder from being empty, so the call fails and the caller
    // gets false.
    return RemoveDirectoryW(releaseFolder.c_str()) != 0;
}
