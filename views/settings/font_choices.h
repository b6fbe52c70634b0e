#pragma once
// The font list of the general page, apart from the interface library: the built-in Chinese
// fonts that exist in the Windows fonts folder, after the installed fonts a one-time scan found
// for other languages. The system calls (Windows folder, file test, scan start) sit behind
// FontFolderProbe (shell/font_folder.h) so that each list state is tested without a window.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "shell/font_folder.h"

struct BuiltInFont {
    const char* file;
    const char* name;  // UTF-8: never passes through the ANSI code page
};
constexpr std::size_t BuiltInFontCount = 22;
extern const BuiltInFont BuiltInFonts[BuiltInFontCount];

// The page's font list. UI thread only, except that the scan thread fills `scanned` while
// `ready` is false; Update reads it only after an acquire load of `ready`.
class FontChoices {
public:
    // Brings the lists up to date before the combo box is drawn.
    void Update(FontFolderProbe& probe, int language, const std::string& storedFontFile);

    const std::vector<std::string>& Items() const { return items_; }
    const std::vector<std::string>& Paths() const { return paths_; }
    int Chosen() const { return chosen_; }
    void Choose(int position) { chosen_ = position; }
    bool ScanRunning() const { return !ready_.load(std::memory_order_acquire); }

private:
    void Rebuild(FontFolderProbe& probe, const std::string& storedFontFile);

    std::atomic<bool> ready_{true};
    std::vector<std::string> scanned_;  // the scan's output, kept as the scan wrote it
    std::vector<std::string> items_;    // display names, UTF-8
    std::vector<std::string> paths_;    // parallel to items_; "..." while the scan runs
    int chosen_ = 0;
};
