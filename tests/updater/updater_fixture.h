/*
 * Builds the disk state an update test starts from, and the obstacles a copy can meet there: a
 * file nobody else can open, and a junction leading out of the tree. UpdateFolders lays out an
 * installation with the release nested inside it, and AddRelease fills that release. Junctions
 * from MakeJunction are not tracked by themselves: the caller adds each path to links so that it
 * is removed before the scratch folder. FilesEndingIn then shows what a copy left behind.
 */
#pragma once
// Release and installation folders on disk for the updater's tests.
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "tests/support/test_paths.h"

// Widens char by char with no code page conversion, so the result is right for ASCII paths only.
inline std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

inline bool MakeFolders(const std::string& path)
{
    // Starting at 3 skips the drive root: "C:\a\b" creates "C:\a" at i = 4 and "C:\a\b" at i = 6.
    for (std::size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    // The final state decides, because CreateDirectoryA also fails for a folder that already
    // exists.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Holds a file open with no sharing, as a running program holds its files.
class HeldFile {
public:
    // The file must exist and be openable without sharing; otherwise nothing is held, so check
    // Held() first.
    explicit HeldFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile() { Close(); }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        // Resetting the handle lets the destructor run after an explicit Close without closing it
        // twice.
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// The files below `folder` whose names end in `suffix` (the copy's temporary names), as paths
// relative to it.
inline std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix,
                                              const std::string& relative = std::string())
{
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Linked folders are not entered, so the search stays in the tree and cannot loop
            // through a link to a parent.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            for (const std::string& inner : FilesEndingIn(folder + "\\" + name, suffix, relative + name + "\\"))
                found.push_back(inner);
        } else if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(relative + name);
        }
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

// A junction (mount point) at `link` to the folder `target`, as "mklink /J" makes it.
inline bool MakeJunction(const std::string& link, const std::string& target)
{
    if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
    std::wstring substitute = L"\\??\\" + Wide(target);
    std::wstring print = Wide(target);
    // Tag, data length and a reserved word take 8 bytes, four name fields 8 more, then both names
    // with a null each. Target "C:\t" gives names of 8 and 4 characters: 8 + 8 + 28 = 44 bytes,
    // with a data length of 36.
    std::vector<BYTE> buffer(sizeof(DWORD) + 2 * sizeof(WORD) + 4 * sizeof(WORD) +
                             (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto* words = reinterpret_cast<WORD*>(buffer.data() + sizeof(DWORD) + 2 * sizeof(WORD));
    *reinterpret_cast<DWORD*>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    reinterpret_cast<WORD*>(buffer.data() + sizeof(DWORD))[0] =
        static_cast<WORD>(buffer.size() - sizeof(DWORD) - 2 * sizeof(WORD));
    // Offsets and lengths are in bytes, counted from the first name, and lengths leave out the
    // nulls; for "C:\t" they are 0, 16, 18 and 8.
    words[0] = 0;
    words[1] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    words[2] = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    words[3] = static_cast<WORD>(print.size() * sizeof(wchar_t));
    auto* path = reinterpret_cast<wchar_t*>(words + 4);
    std::copy(substitute.begin(), substitute.end(), path);
    path[substitute.size()] = 0;
    std::copy(print.begin(), print.end(), path + substitute.size() + 1);
    path[substitute.size() + 1 + print.size()] = 0;
    // Backup semantics are needed to open a folder, and the reparse flag opens the link itself,
    // not its target.
    HANDLE handle = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                              nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return ok && (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// "release" and "install" folders, with a third "outside" one for links to point at.
struct UpdateFolders {
    explicit UpdateFolders(const std::string& name) : scratch(name)
    {
        MakeFolders(release);
        MakeFolders(install);
        MakeFolders(outside);
    }
    ~UpdateFolders()
    {
        // A junction left behind would lead the scratch folder's removal into its target.
        for (const std::string& link : links) RemoveDirectoryA(link.c_str());
    }
    void AddRelease(const std::string& relative, const std::string& bytes)
    {
        std::string path = release + "\\" + relative;
        MakeFolders(path.substr(0, path.rfind('\\')));
        WriteWholeFile(path, bytes);
    }
    // Must stay the first member: the paths below are initialised from it, and it is destroyed
    // after them.
    ScratchFolder scratch;
    std::string install = scratch.File("Corvo Test");
    std::string release = install + "\\Download\\Release";
    std::string outside = scratch.File("outside");
    std::vector<std::string> links;
};
