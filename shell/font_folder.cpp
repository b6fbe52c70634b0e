/*
 * Answers the font list's questions through Win32 calls, turning UTF-8 paths into wide text and
 * the Windows folder back into UTF-8.
 */
#include "shell/font_folder.h"

#include <windows.h>
#include <shlwapi.h>

#include "common/encoding.h"
#include "common/font_list.h"

namespace {

class Win32FontFolder : public FontFolderProbe {
public:
    std::string WindowsFolder() override
    {
        // UTF-8, as the font paths the settings keep.
        wchar_t folder[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        // A length of MAX_PATH or more is the size the call would need, not a path, so it gives ""
        // like the failure value 0.
        return length > 0 && length < MAX_PATH ? WideToUtf8(std::wstring(folder, length)) : std::string();
    }
    bool FileExists(const std::string& path) override { return PathFileExistsW(ToWide(path).c_str()) != FALSE; }
    void StartScan(std::vector<std::string>* fonts, std::atomic<bool>* ready) override
    {
        StartFontScan(window, fonts, ready);
    }
    std::string AnsiToUtf8(const std::string& text) override { return ::AnsiToUtf8(text); }

    HWND window = nullptr;
};

}  // namespace

FontFolderProbe& SystemFontFolder(HWND__* window)
{
    static Win32FontFolder folder;
    folder.window = window;
    return folder;
}
