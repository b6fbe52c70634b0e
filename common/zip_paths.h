#pragma once
#include <cstdint>
#include <string>

// Path tools of the zip extractor. They accept both '\' and '/' as separators.

// '\' becomes '/'; leading "./" pairs go; "//" (searched from the second character) and "/./"
// become "/"; then, from the end, each "/../" goes with the segment before it (not when that
// segment is ".." itself, and not at the first segment, which has no '/' before it).
std::string NormalizePath(const std::string& path);

// The part before the last '\' or '/'; empty when there is none.
std::string ParentDirectory(const std::string& path);

bool PathExists(const std::string& path);  // an existing directory or regular file
bool IsDirectory(const std::string& path);
bool IsWritablePath(const std::string& path);

// Creates `folder` (below `parent` when that is not empty) with every missing folder above it.
// True when it exists and is writable afterwards; false when a given parent is not an existing
// writable folder or a creation failed.
bool CreateDirectoryTree(const std::string& folder, const std::string& parent);

// Gives an existing file the DOS date and time of a zip entry (date in the high 16 bits) as its
// creation and last-write time; the last-access time is kept. Nothing happens when the file
// cannot be opened.
void SetFileDosTime(const std::string& path, std::uint32_t dosDateTime);

// False for entry names that could leave the destination folder or name another file than they
// show: absolute ("/x", "\x"), with a drive letter or any other ':' ("C:/x", "C:x"), or with a
// segment other than "." that ends in a dot or a blank ("../x", "a\..\x", ".. /x", "...", "x."),
// or with a segment that names a device with or without an extension ("NUL", "aux.txt",
// "COM1.bin", "LPT9", "CONIN$").
bool IsSafeZipEntryName(const std::string& name);
