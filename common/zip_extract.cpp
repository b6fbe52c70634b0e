#include "common/zip_extract.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <windows.h>

#include "common/zip_paths.h"
// unzip.h brings the zlib declarations that iowin32.h relies on.
#include "unzip.h"
#include "iowin32.h"

namespace {
constexpr std::size_t kReadPiece = 8192;
constexpr std::size_t kMaxEntryName = 255;

std::string EntryError(const char* what, int code, const std::string& name) {
    return "Error " + std::to_string(code) + " " + what + " '" + name + "' in zip";
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
}  // namespace

struct ZipExtractor::Impl {
    unzFile archive = nullptr;
    std::vector<char> buffer = std::vector<char>(kReadPiece);
};

ZipExtractor::ZipExtractor(const std::string& archivePath, const std::string& password)
    : archivePath_(archivePath), password_(password), impl_(std::make_unique<Impl>()) {
    zlib_filefunc64_def functions;
    fill_win32_filefunc64A(&functions);
    impl_->archive = unzOpen2_64(archivePath_.c_str(), &functions);
    if (!impl_->archive) {
        impl_.reset();
        throw std::runtime_error("Error loading zip file!");
    }
    open_ = true;
}

ZipExtractor::~ZipExtractor() { Close(); }

void ZipExtractor::Close() {
    if (!open_) return;
    unzClose(impl_->archive);
    impl_->archive = nullptr;
    open_ = false;
}

ZipEntry ZipExtractor::GetCurrentEntryInfo() {
    unz_file_info64 info = {};
    char name[kMaxEntryName + 1] = {};
    if (unzGetCurrentFileInfo64(impl_->archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        throw std::runtime_error("Error, couln't get the current entry info");
    }
    ZipEntry entry;
    entry.name = name;
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    entry.dosDateTime = std::uint32_t(info.dosDate);
    entry.year = int(info.tmu_date.tm_year);
    entry.month = int(info.tmu_date.tm_mon) + 1;  // minizip counts months from 0
    entry.day = int(info.tmu_date.tm_mday);
    entry.hour = int(info.tmu_date.tm_hour);
    entry.minute = int(info.tmu_date.tm_min);
    entry.second = int(info.tmu_date.tm_sec);
    entry.timestamp = std::to_string(entry.year) + "-" + std::to_string(entry.month) + "-" +
                      std::to_string(entry.day) + " " + std::to_string(entry.hour) + ":" +
                      std::to_string(entry.minute) + ":" + std::to_string(entry.second);
    return entry;
}

bool ZipExtractor::ExtractCurrentEntry(const ZipEntry& entry, const std::string& filePath,
                                       bool& opened) {
    opened = false;
    CreateDirectoryTree(ParentDirectory(filePath), std::string());
    if (entry.name.back() == '/') return IsDirectory(ParentDirectory(filePath));

    std::unique_ptr<FILE, FileCloser> file(std::fopen(filePath.c_str(), "wb"));
    if (!file) return false;

    int code = unzOpenCurrentFilePassword(impl_->archive,
                                          password_.empty() ? nullptr : password_.c_str());
    if (code != UNZ_OK) throw std::runtime_error(EntryError("opening internal file", code, entry.name));
    opened = true;

    int got;
    do {
        got = unzReadCurrentFile(impl_->archive, impl_->buffer.data(), unsigned(kReadPiece));
        if (got > 0 && std::fwrite(impl_->buffer.data(), 1, std::size_t(got), file.get()) != std::size_t(got))
            got = -1;
    } while (got > 0);
    std::fflush(file.get());
    file.reset();

    SetFileDosTime(filePath, entry.dosDateTime);
    return got == 0;
}

bool ZipExtractor::ExtractAllEntries(const std::string& destination, std::uint64_t maxBytes) {
    if (!open_) return false;
    std::vector<ZipEntry> entries;
    // Each entry's place in the directory, kept from this one pass: finding entries again by
    // name reads the directory from its start every time, which takes minutes for a release of
    // a few thousand files.
    std::vector<unz64_file_pos> places;
    for (int code = unzGoToFirstFile(impl_->archive); code == UNZ_OK;
         code = unzGoToNextFile(impl_->archive)) {
        ZipEntry entry = GetCurrentEntryInfo();
        if (!entry.IsValid()) break;
        unz64_file_pos place = {};
        if (unzGetFilePos64(impl_->archive, &place) != UNZ_OK) break;
        entries.push_back(std::move(entry));
        places.push_back(place);
    }

    // The reader never gives more of an entry than its stated size (a longer stream then fails
    // its check when the entry is closed), so the stated sizes bound what is written: an archive
    // past the ceiling is refused before anything is.
    std::uint64_t stated = 0;
    for (const ZipEntry& entry : entries) {
        if (entry.uncompressedSize > maxBytes - stated) return false;
        stated += entry.uncompressedSize;
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        if (unzGoToFilePos64(impl_->archive, &places[i]) != UNZ_OK) continue;
        // Checked before anything is created for the entry: '/' and '\' both separate here,
        // whatever the archive's writer meant.
        if (!IsSafeZipEntryName(entry.name)) return false;
        std::string target = destination.empty() ? entry.name : destination + "\\" + entry.name;

        bool opened = false;
        bool written = false;
        try {
            written = ExtractCurrentEntry(entry, target, opened);
        } catch (...) {
            if (opened) unzCloseCurrentFile(impl_->archive);
            throw;
        }
        if (!written) {
            if (opened) unzCloseCurrentFile(impl_->archive);
            return false;
        }
        // Folder entries open nothing in the archive, so there is nothing to close for them.
        if (opened) {
            int code = unzCloseCurrentFile(impl_->archive);
            if (code != UNZ_OK)
                throw std::runtime_error(EntryError("openinginternal file", code, entry.name));
        }
    }
    return true;
}
