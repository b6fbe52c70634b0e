#pragma once
#include <string>

// Folder helpers for the working folders ("temp", "Download"). Nothing here reports errors:
// what cannot be created or removed is left as it is.

// Creates the one folder when it is missing (parents are not created); empties an existing
// folder when `clean` is set.
void EnsureDirectory(const std::string& path, bool clean);

// Removes the folder's contents and keeps the folder. A sub-folder holding a file that another
// process has open is kept whole, so a running program's folder is not left half deleted.
void CleanDirectory(const std::string& folder);

// Clears `unlocked` at the first file below `folder` that cannot be opened for exclusive read
// and write, and stops there; leaves it as it was otherwise. Changes nothing on disk.
void CleanDirectoryRecursive(const std::string& folder, bool& unlocked);
