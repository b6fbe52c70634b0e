#pragma once
// The system side of the general settings page's font list: the Windows folder, a file test,
// the one-time scan of the installed fonts and the conversion of scanned names. The page's list
// (views/settings/font_choices.h) decides on plain values behind this interface, so each of its
// states is tested without a window; the Win32 calls stay here.
#include <atomic>
#include <string>
#include <vector>

struct HWND__;

class FontFolderProbe {
public:
    virtual ~FontFolderProbe() = default;
    // The Windows folder without a trailing separator; "" when it cannot be read.
    virtual std::string WindowsFolder() = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // Starts the scan of the installed fonts: it appends "face,path" texts in the system's ANSI
    // code page to `fonts` and then sets `ready` (release).
    virtual void StartScan(std::vector<std::string>* fonts, std::atomic<bool>* ready) = 0;
    // Converts a scanned face name to UTF-8.
    virtual std::string AnsiToUtf8(const std::string& text) = 0;
};

// The system's fonts folder; a scan it starts reports to `window` (the main window, which may
// change between frames). Interface thread only.
FontFolderProbe& SystemFontFolder(HWND__* window);
