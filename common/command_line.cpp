#include "common/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace {

bool IsWrappedInQuotes(const std::wstring& item)
{
    return item.size() >= 2 && item.front() == L'"' && item.back() == L'"';
}

bool NeedsQuotes(const std::wstring& item)
{
    return item.empty() || item.find_first_of(L" \t\"") != std::wstring::npos;
}

// The reader's rule for quoted text: 2n backslashes before a quote give n backslashes and end
// the quoted part, 2n+1 give n backslashes and a literal quote; backslashes elsewhere are plain.
void AppendQuoted(const std::wstring& text, std::wstring& out)
{
    out += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
}

}  // namespace

std::wstring JoinCommandLine(const std::vector<std::wstring>& items)
{
    std::wstring line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::wstring& item = items[i];
        bool wrapped = IsWrappedInQuotes(item);
        if (i == 0) {
            // The program's name is read to the next quote, backslashes and all.
            if (wrapped || !NeedsQuotes(item))
                line += item;
            else
                line += L'"' + item + L'"';
        } else if (wrapped) {
            AppendQuoted(item.substr(1, item.size() - 2), line);
        } else if (NeedsQuotes(item)) {
            AppendQuoted(item, line);
        } else {
            line += item;
        }
        line += L' ';
    }
    return line;
}

std::wstring ToBackslashes(const std::wstring& path)
{
    std::wstring copy = path;
    for (wchar_t& c : copy)
        if (c == L'/') c = L'\\';
    return copy;
}

std::string ToBackslashes(const std::string& path)
{
    std::string copy = path;
    for (char& c : copy)
        if (c == '/') c = '\\';
    return copy;
}

std::vector<std::wstring> ReadCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> items;
    // An empty line would be read as the running program's own path.
    if (commandLine.find_first_not_of(L" \t") == std::wstring::npos) return items;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    if (argv == nullptr) return items;
    for (int i = 0; i < count; ++i) items.emplace_back(argv[i]);
    LocalFree(argv);
    return items;
}

UpdaterItems ReadUpdaterItems(const std::wstring& commandLine)
{
    std::vector<std::wstring> items = ReadCommandLine(commandLine);
    UpdaterItems result;
    if (items.size() >= 1) result.program = items[0];
    if (items.size() >= 2) result.installFolder = items[1];
    if (items.size() >= 3) result.releaseFolder = items[2];
    return result;
}

std::wstring JoinUpdaterItems(const UpdaterItems& items)
{
    return JoinCommandLine({items.program, items.installFolder, items.releaseFolder});
}
