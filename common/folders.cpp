/*
 * Creates and empties working folders. Each level is first read into a list by ListFolder, then
 * walked; RemoveEntry and RemoveContents call each other to delete a tree from the leaves up.
 * CleanDirectory probes every real sub-folder with CleanDirectoryRecursive before it lets
 * RemoveEntry touch it.
 */
#include "common/folders.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "common/files.h"

namespace {

struct FolderEntry {
    std::string path;
    bool isFolder = false;
    // A junction or symbolic link: removed as a link, never entered, so emptying a folder
    // cannot reach files that live elsewhere.
    bool isLink = false;
};

// Adds no second separator after a root such as "C:\".
std::string JoinPath(const std::string& folder, const char* name)
{
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

// Listed before anything is removed: deleting while a find handle walks the same folder can
// make it skip entries.
std::vector<FolderEntry> ListFolder(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(JoinPath(folder, "*").c_str(), &data);
    // A folder that cannot be listed looks empty, so callers simply do nothing with it.
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        // Following ".." would lead the removal out into the parent folder. `continue` in a
        // do-while still evaluates the condition, so the search moves on.
        if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
        FolderEntry entry;
        entry.path = JoinPath(folder, data.cFileName);
        entry.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(std::move(entry));
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return entries;
}

void RemoveEntry(const FolderEntry& entry);

void RemoveContents(const std::string& folder)
{
    for (const FolderEntry& entry : ListFolder(folder)) RemoveEntry(entry);
}

void RemoveEntry(const FolderEntry& entry)
{
    if (!entry.isFolder) {
        DeleteFileA(entry.path.c_str());
        return;
    }
    // RemoveDirectoryA takes only an empty folder, so the contents go first; if one of them stays,
    // this folder stays too. On a link it removes the link and leaves the target alone.
    if (!entry.isLink) RemoveContents(entry.path);
    RemoveDirectoryA(entry.path.c_str());
}

}  // namespace

void EnsureDirectory(const std::string& path, bool clean)
{
    if (!FileOrFolderExists(path)) {
        _mkdir(path.c_str());
        return;
    }
    if (clean) CleanDirectory(path);
}

// Expects `unlocked` to be true on entry; when it is already false, nothing is probed.
void CleanDirectoryRecursive(const std::string& folder, bool& unlocked)
{
    for (const FolderEntry& entry : ListFolder(folder)) {
        // Also ends the walk after a nested call has cleared the flag.
        if (!unlocked) return;
        if (entry.isFolder) {
            if (!entry.isLink) CleanDirectoryRecursive(entry.path, unlocked);
            continue;
        }
        // Denying all sharing makes the open fail while another process holds the file. The handle
        // is closed at once, so the answer holds only for that moment.
        int handle = _sopen(entry.path.c_str(), _O_RDWR, _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (handle == -1) {
            unlocked = false;
            return;
        }
        _close(handle);
    }
}

void CleanDirectory(const std::string& folder)
{
    for (const FolderEntry& entry : ListFolder(folder)) {
        if (entry.isFolder && !entry.isLink) {
            bool unlocked = true;
            CleanDirectoryRecursive(entry.path, unlocked);
            // Files directly in `folder` skip this probe: deleting one is a single step that
            // either works or leaves it whole.
            if (!unlocked) continue;
        }
        RemoveEntry(entry);
    }
}
