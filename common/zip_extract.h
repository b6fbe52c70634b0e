#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Unpacks a zip archive (the update download's release archive) into a folder.
// Errors are thrown as std::runtime_error with the texts below; callers catch them, so a damaged
// archive never ends the program.

struct ZipEntry {
    std::string name;       // as stored, '/' separated; directories end in '/'
    std::string timestamp;  // "2026-1-5 9:3:7": plain numbers, no leading zeros
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t dosDateTime = 0;  // date in the high 16 bits
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    bool IsValid() const { return !name.empty(); }
};

// The most an archive may unpack to, all entries together: a release (the program, its library,
// fonts and the location database) is a few hundred megabytes at most, while a small archive of
// zeros can hold many gigabytes.
constexpr std::uint64_t MaxUnpackedBytes = std::uint64_t(1) << 30;

class ZipExtractor {
public:
    // Opens the archive; throws "Error loading zip file!" when it cannot.
    ZipExtractor(const std::string& archivePath, const std::string& password);
    ~ZipExtractor();
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    // Writes every entry below `destination` in archive order. False at the first entry that
    // was not written (a file that cannot be created, an entry name that would leave the
    // destination); later entries are not tried. False with nothing written when the entries
    // together unpack to more than `maxBytes`. Damaged entries throw.
    bool ExtractAllEntries(const std::string& destination, std::uint64_t maxBytes = MaxUnpackedBytes);

    // Closes the archive; a second call does nothing.
    void Close();

private:
    struct Impl;

    ZipEntry GetCurrentEntryInfo();
    bool ExtractCurrentEntry(const ZipEntry& entry, const std::string& filePath, bool& opened);

    std::string archivePath_;
    std::string password_;
    bool open_ = false;
    std::unique_ptr<Impl> impl_;
};
