// Figures of the update's two heavy steps on a release of 2,000 files and 100 MB: the program's
// verify and unpack (SHA-256 of the archive, then every entry written), and the updater's copy
// over an installation with the display pauses taken out. Prints; never fails on a time.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "common/zip_extract.h"
#include "engine/engine_loader.h"
#include "tests/support/test_paths.h"
#include "updater/copy_tree.h"
#include "zip.h"

namespace {

constexpr int FileCount = 2000;
constexpr std::size_t TotalBytes = 100u * 1024u * 1024u;

class NoSink : public CopySink {
public:
    void ShowMarks(const std::wstring&) override {}
    void CopyFinished() override {}
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes that compress about as well as program files do (about half), not as text would.
std::string Content(int index, std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(index);
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>((i & 1) ? (state & 0xFF) : (state & 0x0F));
    }
    return bytes;
}

}  // namespace

int main()
{
    ScratchFolder folder("update_bench");
    const std::string archive = folder.File("Release130.zip");
    const std::size_t each = TotalBytes / FileCount;
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return 1;
    for (int i = 0; i < FileCount; ++i) {
        std::string name = "bin/" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".dat";
        zip_fileinfo info = {};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        std::string bytes = Content(i, each);
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);

    auto start = std::chrono::steady_clock::now();
    std::string hash = FileSha256(archive);
    double hashSeconds = Seconds(start);
    const std::string release = folder.File("Release");
    CreateDirectoryA(release.c_str(), nullptr);
    bool whole = false;
    {
        ZipExtractor extractor(archive, "");
        whole = extractor.ExtractAllEntries(release);
    }
    double verifyUnpack = Seconds(start);
    std::printf("verify and unpack: %d files, %.0f MB: %.2f s (SHA-256 %.2f s)%s\n", FileCount,
                TotalBytes / 1048576.0, verifyUnpack, hashSeconds, whole && hash.size() == 64 ? "" : " FAILED");

    const std::string install = folder.File("install");
    CreateDirectoryA(install.c_str(), nullptr);
    NoSink sink;
    std::atomic<bool> stop{false};
    const CopyPacing noPauses{0, 0};
    std::wstring wideInstall(install.begin(), install.end()), wideRelease(release.begin(), release.end());
    for (const char* pass : {"into an empty installation", "over the installed files"}) {
        start = std::chrono::steady_clock::now();
        CopyResult result = CopyReleaseTree(wideInstall + L"\\", wideRelease, sink, noPauses, stop);
        std::printf("updater copy %s: %.2f s (%d copied%s)\n", pass, Seconds(start), result.counter - 1,
                    result.outcome == CopyOutcome::Complete ? "" : ", NOT WHOLE");
    }
    return 0;
}
