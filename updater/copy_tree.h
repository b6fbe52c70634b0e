#pragma once
// The copy of an unpacked release over the installation, paced for the progress strip: one mark
// per file, filler marks up to a full strip, then "done". Runs on the updater's copy thread and
// reports only through its sink, so it is tested on plain folders without a window.
#include <windows.h>

#include <atomic>
#include <string>

// The mark the strip fills with: U+2588 FULL BLOCK.
constexpr wchar_t CopyMark = L'\x2588';
// The counter starts at 1 for the label's first mark; filler marks bring it to this.
constexpr int FullStripCount = 35;

class CopySink {
public:
    virtual ~CopySink() = default;
    // The marks of the folder being copied.
    virtual void ShowMarks(const std::wstring& marks) = 0;
    // The copy has ended, whole or not.
    virtual void CopyFinished() = 0;
};

// The pauses that let the user see the strip fill; a benchmark sets them to 0.
struct CopyPacing {
    DWORD afterFileMs = 50;
    DWORD afterFillerMs = 10;
};

enum class CopyOutcome {
    Complete,    // every folder was walked (files in use were skipped)
    Stopped,     // the window was closed: stopped after the current file
    Unreadable,  // a folder could not be listed
};

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Complete;
    int counter = 1;       // 1 + the files copied into place (+ filler marks)
    int filesSkipped = 0;  // in use or not copyable
};

// Copies every file below `releaseRoot` to the same place below `installRoot` (a folder path;
// a trailing backslash is optional), making missing sub-folders one level at a time. Each file
// is copied to a temporary name beside its target and renamed over it, so a failed copy never
// loses the installed file; a target in use stays as it was and its temporary copy is deleted.
// Links inside the release are not followed. `stop` is checked between files.
CopyResult CopyReleaseTree(const std::wstring& installRoot, const std::wstring& releaseRoot, CopySink& sink,
                           const CopyPacing& pacing, const std::atomic<bool>& stop);
