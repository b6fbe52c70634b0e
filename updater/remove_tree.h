#pragma once
// The removal of the unpacked release folder once its files are installed.
#include <string>

// Removes the release folder's entries and then the folder. A sub-folder holding a file that
// cannot be opened exclusively (in use) stays whole; a file directly in the folder that cannot
// be removed (the running updater's own copy) ends the removal there, and the folder stays.
// A link (junction or symbolic link) is removed as a link: the walk never goes through it, so
// nothing outside the release is touched. True when the folder is gone.
bool RemoveReleaseTree(const std::wstring& releaseFolder);

// False at the first file below `folder` (links not followed) that cannot be opened for
// exclusive read and write.
bool CanOpenAllFiles(const std::wstring& folder);
