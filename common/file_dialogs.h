#pragma once
#include <string>
#include <vector>

// The common Open and Save dialogs, without an owner window. Deciding what the dialog shows
// (filters, flags, the cleaned default name) is kept apart from the one call that shows it, so
// it is tested without a window; the *With forms take that call as a parameter.

struct tagOFNA;  // OPENFILENAMEA
using FileDialogCall = int(__stdcall*)(tagOFNA* dialog);

// Buffers the dialogs fill: 260 bytes, terminator included.
constexpr int kDialogPathSize = 260;

// Plain: lists, exports and templates. Import: also the crawler's pending and finished lists.
enum class OpenFileForm { Plain, Import };

struct FileFilter {
    const char* description;
    const char* pattern;
};

const std::vector<FileFilter>& OpenFileFilters(OpenFileForm form);
const std::vector<FileFilter>& SaveFileFilters();

// Description and pattern texts each ending in NUL, the list ending in one more NUL: the
// form the dialog reads.
std::string BuildFilterText(const std::vector<FileFilter>& filters);

// Shows the Open dialog (the path and the file must exist); on success copies the chosen path
// into `path` and returns true; otherwise `path` is unchanged.
bool ChooseOpenFile(char* path, OpenFileForm form = OpenFileForm::Plain);
bool ChooseOpenFileWith(FileDialogCall show, char* path, OpenFileForm form);

// Puts `defaultName`, cleaned by SanitizeFileName, into `path` and shows the Save dialog (the
// folder must exist, the file may be new). Returns true with the chosen path in `path`; when
// cancelled `path` becomes the empty text.
bool ChooseSaveFile(const char* defaultName, char* path);
bool ChooseSaveFileWith(FileDialogCall show, const char* defaultName, char* path);

// Shows the Open dialog in its Import form and returns the chosen file's bytes unchanged;
// empty when cancelled or unreadable.
std::string PickAndReadFile();
std::string PickAndReadFileWith(FileDialogCall show);
