#pragma once
#include <string>

// Whole-file reads and writes by wide path, for the data files whose names are not ASCII
// ("简繁对照表.txt") and cannot pass through the ANSI entry points, and for files the user names.

// The folder (ANSI, as GetExeDirectory gives it) followed by a UTF-8 relative name.
std::wstring JoinWidePath(const std::string& ansiFolder, const std::string& utf8Name);

// False when the file cannot be opened or read; `bytes` is then unchanged.
bool ReadWideFileBytes(const std::wstring& path, std::string& bytes);

// How a whole-file write ended; `error` is the system's error number when it did not.
struct FileWriteResult {
    enum Outcome {
        Written,
        NotOpened,   // the file, or the temporary file beside it, could not be created or replaced
        NotWritten,  // the system took only part of the bytes (a full volume, a lost share)
    };
    Outcome outcome = Written;
    unsigned long error = 0;
    bool Ok() const { return outcome == Written; }
};

// Writes every byte of `bytes` or leaves the file under `path` as it was: a full volume must never
// leave a cut file under the name the user will open. Replacing (or appending to a file that
// does not exist yet), the bytes go to a temporary file in the same folder, which takes the
// file's name only once whole and flushed. Appending to an existing file, a write that stops
// part way is cut back to the file's former length.
FileWriteResult WriteWideFileWhole(const std::wstring& path, const std::string& bytes, bool replace);

// Replaces the file with `bytes` (WriteWideFileWhole); false when it cannot be created or written
// whole, the file under `path` then being as it was.
bool WriteWideFileBytes(const std::wstring& path, const std::string& bytes);

// The system's own text for an error number (GetLastError), in UTF-8 and without the line break
// it ends with; the number itself when the system has no text for it.
std::string SystemErrorText(unsigned long error);
