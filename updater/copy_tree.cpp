#include "updater/copy_tree.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Beside the target, so that the rename stays on one volume and is a plain replacement.
const wchar_t* const TemporarySuffix = L".update-new";

bool IsLink(const fs::path& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(const fs::path& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReplaceFile(const fs::path& source, const fs::path& target)
{
    fs::path temporary = target;
    temporary += TemporarySuffix;
    if (!CopyFileW(source.c_str(), temporary.c_str(), FALSE)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(temporary.c_str());
    return false;
}

class TreeCopy {
public:
    TreeCopy(CopySink& sink, const CopyPacing& pacing, const std::atomic<bool>& stop)
        : sink_(sink), pacing_(pacing), stop_(stop)
    {
    }

    // Each folder has its own run of marks: while a sub-folder is copied the strip shows its
    // run, and the parent's run comes back with the parent's next file.
    bool CopyFolder(const fs::path& source, const fs::path& target, std::wstring& marks)
    {
        std::error_code error;
        fs::directory_iterator entries(source, error);
        if (error) {
            result.outcome = CopyOutcome::Unreadable;
            return false;
        }
        for (fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (stop_.load()) {
                result.outcome = CopyOutcome::Stopped;
                return false;
            }
            const fs::path& entry = entries->path();
            fs::path destination = target / entry.filename();
            if (IsLink(entry)) continue;
            if (IsFolder(entry)) {
                if (!IsFolder(destination)) CreateDirectoryW(destination.c_str(), nullptr);
                std::wstring own;
                if (!CopyFolder(entry, destination, own)) return false;
                continue;
            }
            if (ReplaceFile(entry, destination))
                ++result.counter;
            else
                ++result.filesSkipped;
            marks += CopyMark;
            sink_.ShowMarks(marks);
            if (pacing_.afterFileMs > 0) Sleep(pacing_.afterFileMs);
        }
        if (error) {
            result.outcome = CopyOutcome::Unreadable;
            return false;
        }
        return true;
    }

    void Fill(std::wstring& marks)
    {
        while (result.counter < FullStripCount) {
            ++result.counter;
            marks += CopyMark;
            sink_.ShowMarks(marks);
            if (pacing_.afterFillerMs > 0) Sleep(pacing_.afterFillerMs);
        }
    }

    CopyResult result;

private:
    CopySink& sink_;
    const CopyPacing& pacing_;
    const std::atomic<bool>& stop_;
};

}  // namespace

CopyResult CopyReleaseTree(const std::wstring& installRoot, const std::wstring& releaseRoot, CopySink& sink,
                           const CopyPacing& pacing, const std::atomic<bool>& stop)
{
    TreeCopy copy(sink, pacing, stop);
    std::wstring marks;
    if (!IsFolder(installRoot)) CreateDirectoryW(installRoot.c_str(), nullptr);
    if (copy.CopyFolder(fs::path(releaseRoot), fs::path(installRoot), marks)) copy.Fill(marks);
    sink.CopyFinished();
    return copy.result;
}
