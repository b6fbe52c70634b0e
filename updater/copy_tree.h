#pragma once
// The copy of an unpacked release over the installation, paced for the progress strip: one mark
// per file, filler marks up to a full strip, then "done". Runs on the updater's copy thread and
// reports only through its sink, so it is tested on plain folders without a window.
#include <windows.h>

#include <atomic>
#include <functional>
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
    // A file that cannot be replaced is tried again, this many times in all and this far apart
    // (about 5 s): the program the updater waited for, or a scanner, may still be letting go of it.
    int replaceAttempts = 50;
    DWORD retryStepMs = 100;
    // The pause between two attempts; Sleep when empty.
    std::function<void(DWORD)> retryPause;
    // Called with each target right after the new file is renamed over it; a test's way to
    // throw at that moment.
    std::function<void(const std::wstring& target)> afterPlaced;
};

enum class CopyOutcome {
    Unfinished,   // the copy never returned (an error was thrown): nothing says it is whole
    Complete,     // every file of the release is in place
    Stopped,      // the window was closed: stopped after the current file
    Unreadable,   // a folder could not be listed
    NotReplaced,  // a file could not be replaced
};

struct CopyResult {
    // Complete only once the copy has returned so.
    CopyOutcome outcome = CopyOutcome::Unfinished;
    int counter = 1;          // 1 + the files copied into place (+ filler marks)
    std::wstring failedPath;  // what could not be replaced or listed
    DWORD error = 0;          // and the system's reason
    bool restored = true;     // false when a replaced file could not be put back
};

// The user's own files beside the program, which a release never replaces: "settings.txt",
// "settingstmp.txt" and the unreadable settings files kept aside ("settings.txt.unreadable",
// then with a number), in any case.
bool IsUserFileName(const std::wstring& name);

// Copies every file below `releaseRoot` to the same place below `installRoot` (a folder path;
// a trailing backslash is optional), making missing sub-folders one level at a time; files of
// the user's own names are left out. A release is installed whole or not at all: every target
// must open for writing first, and each file is copied to a temporary name beside its target
// and renamed over it once the installed file is kept aside ("<name>.update-old", or
// "<name>.<n>.update-old" when an earlier update left one, which is never touched). A
// target that still cannot be replaced after its attempts, a stop, an unlisted folder or a thrown
// error (passed on) puts every replaced file back and removes what the release added; the files
// kept aside go after a whole copy. A release file whose target resolves to a user's file (an
// 8.3 alias) is left out like the user's names. Links inside the release are not followed.
// `stop` is checked between files.
CopyResult CopyReleaseTree(const std::wstring& installRoot, const std::wstring& releaseRoot, CopySink& sink,
                           const CopyPacing& pacing, const std::atomic<bool>& stop);
