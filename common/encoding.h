#pragma once
#include <cstdint>
#include <string>

// Conversions at the boundary between the program's UTF-8 texts, the ANSI code page of the
// Windows "A" entry points and the UTF-16 of the wide ones. All go through the Win32
// conversion calls: the C++ run-time here has only the "C" locale.

// The ANSI code page these conversions use: the system's (GetACP) unless a test set another
// one, so that readers are tried under code pages the machine running the tests does not use.
// 0 goes back to the system's.
unsigned AnsiCodePage();
void SetAnsiCodePage(unsigned codePage);

std::string AnsiToUtf8(const std::string& ansi);    // up to the first NUL
std::wstring AnsiToWide(const std::string& ansi);   // code page of AnsiCodePage, up to the first NUL
// The whole stored length, NULs included; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
// The whole stored length; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring& wide);

// True when the bytes hold at least one byte >= 0x80 and no malformed sequence. A sequence cut
// short by the end of the bytes is accepted (callers meet texts cut at a byte limit).
bool IsUtf8Text(const unsigned char* bytes, std::uint64_t length);
bool IsUtf8Text(const std::string& text);

// UTF-8 text (by IsUtf8Text) is decoded as UTF-8, characters above U+FFFF as surrogate pairs
// and a sequence cut by the end of the text dropped; ill-formed UTF-8 gives an empty result.
// Any other text is taken in the ANSI code page, as AnsiToWide does.
std::wstring ToWide(const std::string& text);

// Converts the whole text in the ANSI code page of the user's default locale. Returns false
// and leaves `wide` untouched unless every byte converts.
bool LocaleToWide(const std::string& text, std::wstring& wide);

// "zh-CN", "en-US" form of the thread's locale; empty when the system call fails. The first
// non-empty answer is kept for the rest of the run.
std::string GetUserLocaleName();
