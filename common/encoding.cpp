#include "common/encoding.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// MultiByteToWideChar over `length` bytes; empty on failure. Lengths beyond INT_MAX are refused
// rather than truncated into a wrong conversion.
std::wstring MultiByteToWide(UINT codePage, DWORD flags, const char* bytes, std::size_t length, bool* ok = nullptr)
{
    if (ok)
        *ok = false;
    if (length == 0) {
        if (ok)
            *ok = true;
        return std::wstring();
    }
    if (length > static_cast<std::size_t>(INT_MAX))
        return std::wstring();
    const int count = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), &wide[0], count) != count)
        return std::wstring();
    if (ok)
        *ok = true;
    return wide;
}

std::string WideToMultiByte(UINT codePage, const std::wstring& wide)
{
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX))
        return std::string();
    const int count = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string narrow(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &narrow[0], count,
                        nullptr, nullptr);
    return narrow;
}

// Sequence length announced by a lead byte, with the 5- and 6-byte forms of the original UTF-8
// definition, which IsUtf8Text still admits; 0 for a continuation byte.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead == 0xFC || lead == 0xFD)
        return 6;
    return 5;
}

// Length of `text` without a multi-byte sequence that the end of the text cuts short.
std::size_t LengthWithoutCutSequence(const std::string& text)
{
    std::size_t start = text.size();
    // A lead byte lies at most five continuation bytes back.
    for (int back = 0; back < 6 && start > 0; ++back) {
        --start;
        const int length = SequenceLength(static_cast<unsigned char>(text[start]));
        if (length == 0)
            continue;
        return text.size() - start < static_cast<std::size_t>(length) ? start : text.size();
    }
    return text.size();
}

std::atomic<unsigned> ansiCodePageOverride{0};

} // namespace

unsigned AnsiCodePage()
{
    const unsigned codePage = ansiCodePageOverride.load();
    return codePage != 0 ? codePage : GetACP();
}

void SetAnsiCodePage(unsigned codePage)
{
    ansiCodePageOverride.store(codePage);
}

std::string AnsiToUtf8(const std::string& ansi)
{
    const std::wstring wide = MultiByteToWide(AnsiCodePage(), 0, ansi.c_str(), std::strlen(ansi.c_str()));
    return WideToMultiByte(CP_UTF8, wide);
}

std::string WideToUtf8(const std::wstring& wide)
{
    return WideToMultiByte(CP_UTF8, wide);
}

std::wstring AnsiToWide(const std::string& ansi)
{
    return MultiByteToWide(AnsiCodePage(), 0, ansi.c_str(), std::strlen(ansi.c_str()));
}

std::wstring Utf8ToWide(const std::string& utf8)
{
    return MultiByteToWide(CP_UTF8, 0, utf8.data(), utf8.size());
}

bool IsUtf8Text(const unsigned char* bytes, std::uint64_t length)
{
    if (bytes == nullptr)
        return false;
    bool allAscii = true;
    int expected = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        if (b >= 0x80)
            allAscii = false;
        if (expected > 0) {
            if (b < 0x80 || b > 0xBF)
                return false;
            --expected;
            continue;
        }
        const int sequence = SequenceLength(b);
        if (sequence == 0)
            return false;
        expected = sequence - 1;
    }
    return !allAscii;
}

bool IsUtf8Text(const std::string& text)
{
    return IsUtf8Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::wstring ToWide(const std::string& text)
{
    if (!IsUtf8Text(text))
        return AnsiToWide(text);
    // Texts are cut at byte limits (fixed-size name fields), which can split a character:
    // converting up to the cut keeps the name readable instead of losing it all.
    // MB_ERR_INVALID_CHARS makes ill-formed UTF-8 (overlong forms, 5- and 6-byte forms, encoded
    // surrogates) fail as a whole; characters above U+FFFF come out as surrogate pairs.
    return MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), LengthWithoutCutSequence(text));
}

bool LocaleToWide(const std::string& text, std::wstring& wide)
{
    // The user's default locale may differ from the system one that CP_ACP names.
    UINT codePage = CP_ACP;
    char number[8] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, number, sizeof(number)) > 0) {
        const UINT userCodePage = static_cast<UINT>(std::strtoul(number, nullptr, 10));
        if (userCodePage != 0)
            codePage = userCodePage;
    }
    bool ok = false;
    std::wstring converted = MultiByteToWide(codePage, MB_ERR_INVALID_CHARS, text.data(), text.size(), &ok);
    if (!ok)
        return false;
    const std::size_t firstZero = converted.find(L'\0');
    if (firstZero != std::wstring::npos)
        converted.erase(firstZero);
    wide = std::move(converted);
    return true;
}

std::string GetUserLocaleName()
{
    // Guarded rather than once-only: a failed first call must leave room for a later success.
    static std::mutex cacheMutex;
    static std::string cachedName;  // guarded by cacheMutex
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!cachedName.empty())
        return cachedName;
    wchar_t buffer[85] = {};
    if (LCIDToLocaleName(GetThreadLocale(), buffer, 85, 0) <= 0)
        return std::string();
    std::string name;
    for (const wchar_t* p = buffer; *p != L'\0'; ++p)
        name.push_back(static_cast<char>(*p));
    cachedName = name;
    return name;
}
