#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring Unwrapped(const std::wstring& item)
{
    if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') return item.substr(1, item.size() - 2);
    return item;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

// Every line goes through the system's own reader (CommandLineToArgvW), as the updater reads it.
TEST(CommandLine, JoinedItemsReadBackUnchanged)
{
    const std::wstring chineseFolder = L"C:\\\x7528\x6237\\\x4EE3\x7406 \x5DE5\x5177\\";  // C:\用户\代理 工具\ (one space)
    const std::vector<std::vector<std::wstring>> cases = {
        {L"C:\\Corvo\\proxy.exe", L"C:\\Corvo\\", L"C:\\Corvo\\Download\\Release"},
        // Spaces everywhere; the installation folder ends in a backslash before its closing quote.
        {L"C:\\Program Files\\Corvo Test\\proxy.exe", L"C:\\Program Files\\Corvo Test\\",
         L"C:\\Program Files\\Corvo Test\\Download\\Release"},
        // Already quoted items at positions 2 and 3, one with a trailing backslash.
        {L"C:\\Corvo\\proxy.exe", L"\"C:\\Program Files\\Corvo\\\"", L"\"C:\\Program Files\\Corvo\\Download\\Release\\\""},
        // Several trailing backslashes, and backslashes inside a quoted item.
        {L"a", L"C:\\x y\\\\\\", L"\\\\server\\share name\\"},
        // An empty item keeps its place.
        {L"C:\\Corvo\\proxy.exe", L"", L"C:\\Corvo\\Download\\Release"},
        {L"C:\\Corvo\\proxy.exe", L"C:\\Corvo\\", L""},
        // A folder outside the ANSI code page.
        {chineseFolder + L"proxy.exe", chineseFolder, chineseFolder + L"Download\\Release"},
        // The first item: quoted when it has a space, and read to the next quote, backslashes
        // included (argv[0]'s rule), so its trailing backslash is not doubled.
        {L"C:\\odd folder\\", L"b", L"c"},
        {L"\"C:\\Program Files\\Corvo\\proxy.exe\"", L"x", L"y"},
        // An inner quote and a tab.
        {L"p", L"say \"hi\"\\", L"tab\there"},
    };
    for (const auto& items : cases) {
        std::wstring line = JoinCommandLine(items);
        std::vector<std::wstring> read = ReadCommandLine(line);
        ASSERT_EQ(read.size(), items.size()) << Narrow(line);
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(read[i], Unwrapped(items[i])) << "item " << i << " of " << Narrow(line);
    }
}

TEST(CommandLine, QuotesOnlyWhatNeedsQuotes)
{
    EXPECT_EQ(JoinCommandLine({}), L"");
    EXPECT_EQ(JoinCommandLine({L"a", L"b c", L""}), L"a \"b c\" \"\" ");
    EXPECT_EQ(JoinCommandLine({L"C:\\a b\\", L"C:\\a b\\"}), L"\"C:\\a b\\\" \"C:\\a b\\\\\" ");
    EXPECT_EQ(JoinCommandLine({L"x", L"\"C:\\a\""}), L"x \"C:\\a\" ");
}

TEST(CommandLine, UpdaterItemsKeepTheirOrder)
{
    UpdaterItems items;
    items.program = L"C:\\Program Files\\Corvo Test\\proxy.exe";
    items.installFolder = L"C:\\Program Files\\Corvo Test\\";
    items.releaseFolder = L"C:\\Program Files\\Corvo Test\\Download\\Release";
    UpdaterItems read = ReadUpdaterItems(JoinUpdaterItems(items));
    EXPECT_EQ(read.program, items.program);
    EXPECT_EQ(read.installFolder, items.installFolder);
    EXPECT_EQ(read.releaseFolder, items.releaseFolder);

    // A double click starts the updater with its own name only.
    UpdaterItems alone = ReadUpdaterItems(L"\"C:\\Program Files\\Corvo Test\\Update.exe\"");
    EXPECT_EQ(alone.program, L"C:\\Program Files\\Corvo Test\\Update.exe");
    EXPECT_TRUE(alone.installFolder.empty());
    EXPECT_TRUE(alone.releaseFolder.empty());
    EXPECT_TRUE(ReadUpdaterItems(L"").program.empty());
}

TEST(CommandLine, ToBackslashesReplacesEverySlash)
{
    EXPECT_EQ(ToBackslashes(std::string("C:/a/b\\c/")), "C:\\a\\b\\c\\");
    EXPECT_EQ(ToBackslashes(std::wstring(L"//x")), L"\\\\x");
}
