#include "updater/copy_tree.h"

#include <cwchar>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Beside the target, so that the rename stays on one volume and is a plain replacement.
const wchar_t* const TemporarySuffix = L".update-new";
// The installed file as it was, beside it, until the whole release is in place.
const wchar_t* const KeptSuffix = L".update-old";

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

bool Exists(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

fs::path WithSuffix(const fs::path& path, const wchar_t* suffix)
{
    fs::path named = path;
    named += suffix;
    return named;
}

bool EqualsNoCase(const std::wstring& text, std::size_t from, std::size_t length, const wchar_t* word)
{
    const int wordLength = static_cast<int>(wcslen(word));
    return CompareStringOrdinal(text.c_str() + from, static_cast<int>(length), word, wordLength, TRUE) == CSTR_EQUAL;
}

// Whether nothing stands in the way of replacing the file: no other program holds it without
// sharing, and it is not read-only. GetLastError says why when not.
bool OpensForReplacing(const fs::path& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The installed file's bytes under a second name: a second link to them where the volume has
// links (nothing is copied, and the rename over the target leaves them to that name), else a copy.
// Neither replaces a file already under that name.
bool KeepAside(const fs::path& target, const fs::path& kept)
{
    return CreateHardLinkW(kept.c_str(), target.c_str(), nullptr) || CopyFileW(target.c_str(), kept.c_str(), TRUE);
}

// "<name>.update-old", or "<name>.<n>.update-old" with the first free n: a kept copy already
// there is an earlier update's that could not be put back, and stays the user's to find.
fs::path FreeKeptName(const fs::path& target)
{
    fs::path kept = WithSuffix(target, KeptSuffix);
    for (int n = 1; Exists(kept) && n < 1000; ++n)
        kept = WithSuffix(target, (L"." + std::to_wstring(n) + KeptSuffix).c_str());
    return kept;
}

// What the target resolves to decides whether it is a user's file: a release file named with the
// 8.3 alias of "settings.txt.unreadable" opens that very file.
bool IsUsersTarget(const fs::path& entry, const fs::path& target)
{
    if (IsUserFileName(entry.filename().wstring())) return true;
    DWORD length = GetLongPathNameW(target.c_str(), nullptr, 0);
    if (length == 0) return false;  // no such file: nothing of the user's is replaced
    std::wstring resolved(length, L'\0');
    length = GetLongPathNameW(target.c_str(), &resolved[0], length);
    if (length == 0 || length >= resolved.size()) return false;
    resolved.resize(length);
    return IsUserFileName(fs::path(resolved).filename().wstring());
}

// The system's code of a listing's error; 0 when the library gave one of its own.
DWORD SystemError(const std::error_code& error)
{
    return error.category() == std::system_category() ? static_cast<DWORD>(error.value()) : 0;
}

// One change the copy made to the installation, kept so that it can be taken back.
struct Change {
    enum Kind { Replaced, Added, MadeFolder } kind;
    fs::path target;
    fs::path kept;  // where a replaced file's old bytes wait
};

class TreeCopy {
public:
    TreeCopy(CopySink& sink, const CopyPacing& pacing, const std::atomic<bool>& stop)
        : sink_(sink), pacing_(pacing), stop_(stop)
    {
    }

    void Fail(CopyOutcome outcome, const fs::path& path, DWORD error)
    {
        result.outcome = outcome;
        result.failedPath = path.wstring();
        result.error = error;
    }

    // Every target of the release can be replaced now, tried again while one cannot: replacing
    // nothing is better than putting a release back file by file.
    bool CheckTargets(const fs::path& source, const fs::path& target)
    {
        fs::path blocked;
        DWORD error = 0;
        bool listed = true;
        bool clear = Retry([&] {
            blocked.clear();
            listed = FindBlocked(source, target, blocked, error);
            return !listed || blocked.empty();
        });
        if (!listed) return false;
        if (!clear) Fail(CopyOutcome::NotReplaced, blocked, error);
        return clear;
    }

    // Each folder has its own run of marks: while a sub-folder is copied the strip shows its
    // run, and the parent's run comes back with the parent's next file.
    bool CopyFolder(const fs::path& source, const fs::path& target, std::wstring& marks)
    {
        std::error_code error;
        fs::directory_iterator entries(source, error);
        if (error) {
            Fail(CopyOutcome::Unreadable, source, SystemError(error));
            return false;
        }
        for (fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (stop_.load()) {
                result.outcome = CopyOutcome::Stopped;
                return false;
            }
            const fs::path& entry = entries->path();
            fs::path destination = target / entry.filename();
            if (IsLink(entry) || IsUsersTarget(entry, destination)) continue;
            if (IsFolder(entry)) {
                if (!MakeFolder(destination)) return false;
                std::wstring own;
                if (!CopyFolder(entry, destination, own)) return false;
                continue;
            }
            if (!PutInPlace(entry, destination)) return false;
            ++result.counter;
            marks += CopyMark;
            sink_.ShowMarks(marks);
            if (pacing_.afterFileMs > 0) Sleep(pacing_.afterFileMs);
        }
        if (error) {
            Fail(CopyOutcome::Unreadable, source, SystemError(error));
            return false;
        }
        return true;
    }

    bool MakeFolder(const fs::path& folder)
    {
        if (IsFolder(folder)) return true;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            Fail(CopyOutcome::NotReplaced, folder, GetLastError());
            return false;
        }
        changes_.push_back({Change::MadeFolder, folder, fs::path()});
        return true;
    }

    // The release's whole: the kept copies of the old files go.
    void DropKeptCopies()
    {
        for (const Change& change : changes_)
            if (change.kind == Change::Replaced) DeleteFileW(change.kept.c_str());
        changes_.clear();
    }

    // Takes every change back, the last first. A replaced file that cannot be put back keeps
    // its old copy beside it, for the user to find.
    void TakeBack()
    {
        for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
            const fs::path& target = change->target;
            bool undone = true;
            if (change->kind == Change::Replaced) {
                const fs::path& kept = change->kept;
                undone = Retry([&] { return MoveFileExW(kept.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
            } else if (change->kind == Change::Added) {
                // A file recorded but never renamed into place is not there to delete.
                undone = Retry(
                    [&] { return DeleteFileW(target.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND; });
            } else {
                // Empty once what was added into it has gone.
                RemoveDirectoryW(target.c_str());
            }
            if (!undone) result.restored = false;
        }
        changes_.clear();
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

    // A folder the installation did not have, made before the copy's first file.
    void MadeRoot(const fs::path& root) { changes_.push_back({Change::MadeFolder, root, fs::path()}); }

    CopyResult result;

private:
    bool Retry(const std::function<bool()>& attempt)
    {
        const int attempts = pacing_.replaceAttempts > 1 ? pacing_.replaceAttempts : 1;
        for (int i = 1;; ++i) {
            if (attempt()) return true;
            if (i >= attempts) return false;
            if (pacing_.retryPause)
                pacing_.retryPause(pacing_.retryStepMs);
            else
                Sleep(pacing_.retryStepMs);
        }
    }

    // The first target below `target` that cannot be replaced now: an installed file that does
    // not open for reading, writing and deletion (another program holds it, or it is read-only),
    // or a file where the release has a folder. False when a release folder cannot be listed.
    bool FindBlocked(const fs::path& source, const fs::path& target, fs::path& blocked, DWORD& blockedError)
    {
        std::error_code error;
        fs::directory_iterator entries(source, error);
        for (fs::directory_iterator end; !error && entries != end && blocked.empty(); entries.increment(error)) {
            const fs::path& entry = entries->path();
            fs::path destination = target / entry.filename();
            if (IsLink(entry) || IsUsersTarget(entry, destination)) continue;
            if (IsFolder(entry)) {
                if (Exists(destination) && !IsFolder(destination)) {
                    blocked = destination;
                    blockedError = ERROR_ALREADY_EXISTS;
                } else if (!FindBlocked(entry, destination, blocked, blockedError)) {
                    return false;
                }
                continue;
            }
            if (Exists(destination) && !OpensForReplacing(destination)) {
                blocked = destination;
                blockedError = GetLastError();
            }
        }
        if (error) {
            Fail(CopyOutcome::Unreadable, source, SystemError(error));
            return false;
        }
        return true;
    }

    // The installed file is kept aside first, so that it can be put back; the new one goes to a
    // temporary name and is renamed over it, so the target is never missing.
    bool PutInPlace(const fs::path& source, const fs::path& target)
    {
        const bool existed = Exists(target);
        fs::path kept;
        const fs::path temporary = WithSuffix(target, TemporarySuffix);
        bool keptReady = !existed;
        bool recorded = false;
        DWORD error = 0;
        bool placed = Retry([&] {
            // A file another program holds is left alone: even its second link could not be
            // removed again while it is held.
            if (!keptReady) {
                if (!OpensForReplacing(target)) {
                    error = GetLastError();
                    return false;
                }
                kept = FreeKeptName(target);
                if (!KeepAside(target, kept)) {
                    error = GetLastError();
                    kept.clear();
                    return false;
                }
            }
            keptReady = true;
            if (!CopyFileW(source.c_str(), temporary.c_str(), FALSE)) {
                error = GetLastError();
                return false;
            }
            // Known to the take-back before the rename: whatever is thrown once the new file is
            // in place, it is taken back with the rest. Until then taking it back changes nothing.
            if (!recorded) {
                changes_.push_back({existed ? Change::Replaced : Change::Added, target, kept});
                recorded = true;
            }
            if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                error = GetLastError();
                return false;
            }
            if (pacing_.afterPlaced) pacing_.afterPlaced(target.wstring());
            return true;
        });
        if (!placed) {
            if (recorded) changes_.pop_back();
            DeleteFileW(temporary.c_str());
            // Only the copy this placing made goes; the target still has the same bytes.
            if (!kept.empty()) DeleteFileW(kept.c_str());
            Fail(CopyOutcome::NotReplaced, target, error);
            return false;
        }
        return true;
    }

    CopySink& sink_;
    const CopyPacing& pacing_;
    const std::atomic<bool>& stop_;
    std::vector<Change> changes_;
};

}  // namespace

bool IsUserFileName(const std::wstring& name)
{
    if (EqualsNoCase(name, 0, name.size(), L"settings.txt") || EqualsNoCase(name, 0, name.size(), L"settingstmp.txt"))
        return true;
    // The settings file moves aside as "settings.txt.unreadable", then ".unreadable1" and on.
    const wchar_t* const aside = L"settings.txt.unreadable";
    const std::size_t prefix = wcslen(aside);
    if (name.size() < prefix || !EqualsNoCase(name, 0, prefix, aside)) return false;
    return name.find_first_not_of(L"0123456789", prefix) == std::wstring::npos;
}

CopyResult CopyReleaseTree(const std::wstring& installRoot, const std::wstring& releaseRoot, CopySink& sink,
                           const CopyPacing& pacing, const std::atomic<bool>& stop)
{
    TreeCopy copy(sink, pacing, stop);
    std::wstring marks;
    const fs::path release(releaseRoot), install(installRoot);
    try {
        if (copy.CheckTargets(release, install)) {
            if (!IsFolder(install) && CreateDirectoryW(install.c_str(), nullptr)) copy.MadeRoot(install);
            if (copy.CopyFolder(release, install, marks)) {
                copy.result.outcome = CopyOutcome::Complete;
                copy.DropKeptCopies();
                copy.Fill(marks);
            } else {
                copy.TakeBack();
            }
        }
    } catch (...) {
        // Whatever was thrown, the installation must not stay a mix of two versions; the caller
        // learns of the error from the exception itself.
        copy.TakeBack();
        throw;
    }
    sink.CopyFinished();
    return copy.result;
}
