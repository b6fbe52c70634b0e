/*
 * Keeps one process-wide atomic flag, which reads as owned until set otherwise.
 */
#include "common/folder_owner.h"

#include <atomic>

namespace {

std::atomic<bool> folderOwned{true};

}  // namespace

void SetFolderOwned(bool owned)
{
    folderOwned.store(owned);
}

bool IsFolderOwned()
{
    return folderOwned.load();
}
