#pragma once
#include <cstddef>
#include <string>

// The executable's folder, ending in '\'. Filled on first success and kept; an empty answer
// (the module path could not be read) is not kept, so a later call tries again.
std::string GetExeDirectory();
// The same answer read afresh, without the cache.
std::string ReadExeDirectory();

// A zero-filled 260-byte buffer from `allocate` holding the executable's path (all zero when
// the path cannot be read); nullptr without an allocator or when it fails. The caller frees it
// with the counterpart of `allocate`.
char* GetModulePathBuffer(void* (*allocate)(std::size_t byteCount));

// A path containing ':' anywhere ("C:\x", "C:x", "file:x") is taken as absolute and returned
// unchanged; any other gets the executable's folder in front. Nothing else is normalised.
std::string MakeAbsolutePath(const char* path);
std::string MakeAbsolutePath(const std::string& path);

// True when a file or folder exists at MakeAbsolutePath(path).
bool FileExists(const std::string& path);

// The part after the last '/' or '\'; the whole path when it has neither.
std::string GetFileName(const std::string& path);
