/*
 * Tests the open and save file choosers without putting a window on screen. The choosers take the
 * dialog function as an argument, and ShowFake is handed in: it copies what the dialog structure
 * held into the shared `fake`, then writes the prepared answer or reports a cancel. A test calls
 * Reset before it calls a chooser, because `fake` is global and would otherwise carry over the
 * previous answer and recordings. Afterwards it checks both `fake` and the caller's path buffer.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "common/file_dialogs.h"
#include "tests/support/test_paths.h"

namespace {

// Stands in for the dialog: records what it was shown and answers as the user would.
struct FakeDialog {
    bool accept = true;
    std::string answer;
    // Seen on the call:
    std::string initialName;
    std::string filter;
    DWORD flags = 0;
    DWORD filterIndex = 0;
    DWORD maxFile = 0;
    // Starts as a non-null value, so that finding nullptr later proves the call passed no owner.
    HWND owner = reinterpret_cast<HWND>(1);
    int calls = 0;
};
FakeDialog fake;

// The calling convention and parameter follow GetOpenFileNameA and GetSaveFileNameA, so a pointer
// to this function fits where theirs would.
int __stdcall ShowFake(tagOFNA* dialog)
{
    ++fake.calls;
    // lpstrFile is both input and output: the proposed name has to be read before the answer
    // overwrites it.
    fake.initialName = dialog->lpstrFile;
    const char* f = dialog->lpstrFilter;
    while (*f != '\0') f += std::strlen(f) + 1;  // to the closing double NUL
    // The + 1 takes in the closing NUL. For "All Files(*.*)\0*.*\0\0" the walk stops at index 19
    // and 20 characters are kept.
    fake.filter.assign(dialog->lpstrFilter, f - dialog->lpstrFilter + 1);
    fake.flags = dialog->Flags;
    fake.filterIndex = dialog->nFilterIndex;
    fake.maxFile = dialog->nMaxFile;
    fake.owner = dialog->hwndOwner;
    // Comes after the recording, so that cancelled calls can be inspected as well.
    if (!fake.accept) return FALSE;
    // The answer has to be shorter than nMaxFile, since strncpy adds no terminator to a copy it
    // cuts.
    std::strncpy(dialog->lpstrFile, fake.answer.c_str(), dialog->nMaxFile);
    return TRUE;
}

void Reset(bool accept, const std::string& answer)
{
    fake = FakeDialog();
    fake.accept = accept;
    fake.answer = answer;
}

}  // namespace

TEST(FileDialogs, FilterTextLayout)
{
    EXPECT_EQ(BuildFilterText(SaveFileFilters()), std::string("All Files(*.*)\0*.*\0\0", 20));
    // With no filters just the closing NUL remains.
    EXPECT_EQ(BuildFilterText({}), std::string("\0", 1));
    for (OpenFileForm form : {OpenFileForm::Plain, OpenFileForm::Import}) {
        std::string text = BuildFilterText(OpenFileFilters(form));
        // The two pairs take 9 + 4 + 12 + 6 = 31 characters. Only this common start is compared,
        // because the forms differ further on.
        const std::string start("All(*.*)\0*.*\0Text(*.txt)\0*.TXT\0", 31);
        EXPECT_EQ(text.compare(0, start.size(), start), 0);
    }
    EXPECT_NE(BuildFilterText(OpenFileFilters(OpenFileForm::Import)).find("*.PENDING"), std::string::npos);
    EXPECT_EQ(BuildFilterText(OpenFileFilters(OpenFileForm::Plain)).find("*.PENDING"), std::string::npos);
}

TEST(FileDialogs, OpenCopiesTheChoiceOrLeavesTheBuffer)
{
    char path[kDialogPathSize] = "previous";
    Reset(true, "C:\\data\\nodes.txt");
    EXPECT_TRUE(ChooseOpenFileWith(ShowFake, path, OpenFileForm::Plain));
    EXPECT_STREQ(path, "C:\\data\\nodes.txt");
    EXPECT_EQ(fake.initialName, "");
    EXPECT_EQ(fake.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
    EXPECT_EQ(fake.flags, 0x1800u);
    // nFilterIndex counts from 1, so this preselects the first pair.
    EXPECT_EQ(fake.filterIndex, 1u);
    EXPECT_EQ(fake.maxFile, static_cast<DWORD>(kDialogPathSize));
    EXPECT_EQ(fake.owner, nullptr);
    EXPECT_EQ(fake.filter, BuildFilterText(OpenFileFilters(OpenFileForm::Plain)));

    // On cancel the path keeps the earlier choice; the save chooser below empties it instead.
    Reset(false, "");
    EXPECT_FALSE(ChooseOpenFileWith(ShowFake, path, OpenFileForm::Import));
    EXPECT_STREQ(path, "C:\\data\\nodes.txt");
    EXPECT_EQ(fake.filter, BuildFilterText(OpenFileFilters(OpenFileForm::Import)));
}

TEST(FileDialogs, SaveOffersTheCleanedNameAndEmptiesOnCancel)
{
    char path[kDialogPathSize] = "previous";
    Reset(true, "D:\\out\\Proxy.txt");
    EXPECT_TRUE(ChooseSaveFileWith(ShowFake, "Proxy.txt", path));
    EXPECT_EQ(fake.initialName, "Proxy.txt");
    EXPECT_STREQ(path, "D:\\out\\Proxy.txt");
    // A new file in an existing folder: no file-must-exist, no overwrite question.
    EXPECT_EQ(fake.flags, static_cast<DWORD>(OFN_PATHMUSTEXIST));
    EXPECT_EQ(fake.filter, std::string("All Files(*.*)\0*.*\0\0", 20));
    EXPECT_EQ(fake.maxFile, static_cast<DWORD>(kDialogPathSize));

    Reset(true, "D:\\x");
    ChooseSaveFileWith(ShowFake, "a:b?.txt", path);
    EXPECT_EQ(fake.initialName, "a b .txt");

    Reset(false, "");
    EXPECT_FALSE(ChooseSaveFileWith(ShowFake, "Sub.txt", path));
    EXPECT_STREQ(path, "");

    // A default name longer than the buffer is cut, not written past it.
    char guarded[kDialogPathSize + 8];
    // The eight marker bytes lie just behind the size the chooser may use, so a write past it
    // would change one of them.
    std::memset(guarded, '#', sizeof guarded);
    Reset(false, "");
    ChooseSaveFileWith(ShowFake, std::string(400, 'n').c_str(), guarded);
    EXPECT_EQ(fake.initialName, std::string(kDialogPathSize - 1, 'n'));
    for (int i = kDialogPathSize; i < kDialogPathSize + 8; ++i) EXPECT_EQ(guarded[i], '#');
}

TEST(FileDialogs, PickAndReadFileReturnsTheBytes)
{
    ScratchFolder folder("dialogs_pick");
    ASSERT_TRUE(WriteWholeFile(folder.File("list.txt"), "vmess://a\r\nss://b\r\n"));
    Reset(true, folder.File("list.txt"));
    EXPECT_EQ(PickAndReadFileWith(ShowFake), "vmess://a\r\nss://b\r\n");
    EXPECT_EQ(fake.filter, BuildFilterText(OpenFileFilters(OpenFileForm::Import)));

    // A cancel and a file that cannot be read give the same empty text, so a caller cannot tell
    // them apart.
    Reset(false, "");
    EXPECT_EQ(PickAndReadFileWith(ShowFake), "");
    Reset(true, folder.File("gone.txt"));
    EXPECT_EQ(PickAndReadFileWith(ShowFake), "");
}
