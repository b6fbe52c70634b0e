#pragma once
#include <string>
#include <string_view>

#include "common/wide_file.h"

// Whole-file helpers. Paths are ANSI texts used as given (relative to the current folder
// unless the caller made them absolute); failures give false, an empty text or no effect.

// True when a file or folder exists at the path (_access mode 0).
bool FileOrFolderExists(const std::string& path);

// Full path of the running executable; empty when it cannot be read.
std::string GetModulePath();

// The file read in text mode, so CR LF arrives as LF; empty when it cannot be opened.
// Takes a string_view so that it never binds in place of the test support's byte-exact
// ReadWholeFile(const std::string&).
std::string ReadWholeFile(std::string_view path);

// The file's bytes unchanged into `bytes` (its storage reused when large enough); false (bytes
// untouched) when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Writes every byte of `text`, replacing the file or appending to it, or leaves the file as it
// was (WriteWideFileWhole): nothing is written when it cannot be opened, and a write that fails
// part way leaves no cut file behind.
FileWriteResult WriteOrAppendFile(const std::string& path, const std::string& text, bool replace);

// In place: each of / \ : * " < > | ? LF CR becomes a blank, then trailing blanks go.
void SanitizeFileName(char* name);
