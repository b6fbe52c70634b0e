#pragma once
#include <string>

// Whole-file reads and writes by wide path, for the data files whose names are not ASCII
// ("简繁对照表.txt") and cannot pass through the ANSI entry points.

// The folder (ANSI, as GetExeDirectory gives it) followed by a UTF-8 relative name.
std::wstring JoinWidePath(const std::string& ansiFolder, const std::string& utf8Name);

// False when the file cannot be opened or read; `bytes` is then unchanged.
bool ReadWideFileBytes(const std::wstring& path, std::string& bytes);
// Replaces the file with `bytes`; false when it cannot be created or written whole.
bool WriteWideFileBytes(const std::wstring& path, const std::string& bytes);
