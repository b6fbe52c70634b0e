/*
 * Runs the system's Open and Save dialogs and turns a choice into a path or a file's bytes. The
 * filter tables are flattened by BuildFilterText, DialogSetup puts that text and a path buffer
 * into the dialog structure, and the `show` call fills the buffer. The plain entry points pass the
 * Win32 calls as `show`; PickAndReadFileWith builds on the Open path and then reads the file.
 */
#include "common/file_dialogs.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "common/files.h"

const std::vector<FileFilter>& OpenFileFilters(OpenFileForm form)
{
    static const std::vector<FileFilter> plain = {
        {"All(*.*)", "*.*"},
        {"Text(*.txt)", "*.TXT"},
        {"JSON(*.json)", "*.json"},
        {"YAML(*.yaml;*.yml)", "*.yaml;*.yml"},
    };
    static const std::vector<FileFilter> import = {
        {"All(*.*)", "*.*"},
        {"Text(*.txt)", "*.TXT"},
        {"JSON(*.json)", "*.json"},
        {"YAML(*.yaml;*.yml)", "*.yaml;*.yml"},
        {"Pending(*.pending)", "*.PENDING"},
        {"Finished(*.finished)", "*.FINISHED"},
    };
    return form == OpenFileForm::Import ? import : plain;
}

const std::vector<FileFilter>& SaveFileFilters()
{
    static const std::vector<FileFilter> filters = {{"All Files(*.*)", "*.*"}};
    return filters;
}

// The NULs are pushed one by one because appending a C string stops before its terminator. The
// single Save filter gives 14 + 1 + 3 + 1 + 1 = 20 bytes.
std::string BuildFilterText(const std::vector<FileFilter>& filters)
{
    std::string text;
    for (const FileFilter& filter : filters) {
        text.append(filter.description).push_back('\0');
        text.append(filter.pattern).push_back('\0');
    }
    text.push_back('\0');
    return text;
}

namespace {

// The structure keeps bare pointers to `filterText` and `path`, so both must outlive the `show`
// call; callers hold the filter text in a named local for that reason. `path` must have room for
// kDialogPathSize bytes.
OPENFILENAMEA DialogSetup(const std::string& filterText, char* path, DWORD flags)
{
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = filterText.c_str();
    // The index counts from 1, so this selects the first pair, the "all files" one.
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kDialogPathSize;
    dialog.Flags = flags;
    return dialog;
}

}  // namespace

bool ChooseOpenFileWith(FileDialogCall show, char* path, OpenFileForm form)
{
    if (path == nullptr) return false;
    // The dialog starts from an empty name and writes into its own buffer, so a cancelled
    // dialog leaves the caller's text as it was.
    char chosen[kDialogPathSize] = {};
    std::string filterText = BuildFilterText(OpenFileFilters(form));
    OPENFILENAMEA dialog = DialogSetup(filterText, chosen, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (!show(&dialog)) return false;
    // Ends the text whatever `show` wrote, since strlen below relies on a terminator.
    chosen[kDialogPathSize - 1] = '\0';
    std::memcpy(path, chosen, std::strlen(chosen) + 1);
    return true;
}

bool ChooseOpenFile(char* path, OpenFileForm form)
{
    return ChooseOpenFileWith(GetOpenFileNameA, path, form);
}

bool ChooseSaveFileWith(FileDialogCall show, const char* defaultName, char* path)
{
    if (path == nullptr) return false;
    path[0] = '\0';
    if (defaultName != nullptr) {
        // strncpy adds no terminator when the name fills the count, hence the explicit one after
        // it.
        std::strncpy(path, defaultName, kDialogPathSize - 1);
        path[kDialogPathSize - 1] = '\0';
    }
    // The dialog refuses to open on a name with forbidden characters. "a:b?" becomes "a b": two
    // blanks are put in and the trailing one is cut.
    SanitizeFileName(path);
    std::string filterText = BuildFilterText(SaveFileFilters());
    OPENFILENAMEA dialog = DialogSetup(filterText, path, OFN_PATHMUSTEXIST);
    if (!show(&dialog)) {
        // The buffer still holds the suggested name here, which must not pass for a choice.
        path[0] = '\0';
        return false;
    }
    path[kDialogPathSize - 1] = '\0';
    return true;
}

bool ChooseSaveFile(const char* defaultName, char* path)
{
    return ChooseSaveFileWith(GetSaveFileNameA, defaultName, path);
}

std::string PickAndReadFileWith(FileDialogCall show)
{
    char path[kDialogPathSize] = {};
    if (!ChooseOpenFileWith(show, path, OpenFileForm::Import)) return std::string();
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

std::string PickAndReadFile()
{
    return PickAndReadFileWith(GetOpenFileNameA);
}
