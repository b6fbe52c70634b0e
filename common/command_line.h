#pragma once
// The command line that passes between the program and its updater: the program writes it with
// JoinCommandLine when it starts Update.exe, the updater reads it back with ReadCommandLine.
// Both sides live here so that the one pair is tested together.
#include <string>
#include <vector>

// Writes the items as one command line, each followed by one space (so a non-empty result ends
// in a space). An item that is empty, holds a space or tab, or holds a double quote is enclosed
// in double quotes; an item that already starts and ends with a double quote keeps its quotes.
// Inside quotes, backslashes before a quote are doubled (and an inner quote escaped), so that
// "C:\Program Files\Corvo\" is read back with its trailing backslash instead of swallowing the
// closing quote and the next item. The first item is the program's name to the reader, which
// ends it at the next quote without escapes: it is quoted but never escaped.
std::wstring JoinCommandLine(const std::vector<std::wstring>& items);

// A copy of the path with every '/' replaced by '\'.
std::wstring ToBackslashes(const std::wstring& path);
std::string ToBackslashes(const std::string& path);

// The items of a command line as CommandLineToArgvW reads them; empty for an empty line.
std::vector<std::wstring> ReadCommandLine(const std::wstring& commandLine);

// The updater's three items: the program to start again, the installation folder and the
// unpacked release folder. A missing item is empty.
struct UpdaterItems {
    std::wstring program;
    std::wstring installFolder;
    std::wstring releaseFolder;
};
UpdaterItems ReadUpdaterItems(const std::wstring& commandLine);
// The command line that ReadUpdaterItems reads back as `items`.
std::wstring JoinUpdaterItems(const UpdaterItems& items);
