#include "shell/clipboard_text.h"

#include <windows.h>

#include <climits>
#include <cwchar>
#include <mutex>
#include <utility>

namespace {

std::mutex readerMutex;  // guards reader
// One reading of the system clipboard at a time: the system keeps the data it hands out in one
// place per process, and a second reading that fetches it anew may free the block a first one
// still reads.
std::mutex systemReadMutex;
std::function<std::string()>& Reader()
{
    static std::function<std::string()> reader;
    return reader;
}

std::string ReadSystemClipboard()
{
    std::lock_guard<std::mutex> lock(systemReadMutex);
    // Another program may hold the clipboard open for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 20 && !(open = OpenClipboard(nullptr) != 0); ++attempt) Sleep(10);
    if (!open) return std::string();
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Bounded by the block: a text the owner left without its terminating zero ends there.
            std::size_t length = wcsnlen(wide, GlobalSize(data) / sizeof(wchar_t));
            if (length > static_cast<std::size_t>(INT_MAX / 4)) length = INT_MAX / 4;
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
            if (size > 0) {
                text.resize(static_cast<std::size_t>(size));
                WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), &text[0], size, nullptr, nullptr);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace

std::string ReadClipboardText()
{
    std::function<std::string()> reader;
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        reader = Reader();
    }
    return reader ? reader() : ReadSystemClipboard();
}

void SetClipboardReader(std::function<std::string()> reader)
{
    std::lock_guard<std::mutex> lock(readerMutex);
    Reader() = std::move(reader);
}
