// Loading the library: the working copy, the checked download of a missing library, and the
// messages of the failed loads. The platform steps are replaced where a test cannot cause the
// real condition (an anti-virus refusal, a network).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "engine/deployment_settings.h"
#include "engine/engine_binding.h"
#include "engine/engine_loader.h"
#include "engine/notifier.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/test_paths.h"

namespace {

// Stands in for the message boxes. Each box is kept as one "caption|text" string, so comparing the
// whole vector checks the number, order and wording of the boxes at once.
class BoxRecorder : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override
    {
        boxes.push_back(caption + "|" + text);
    }
    std::vector<std::string> boxes;
};

// Routes message boxes into the recorder for the length of one test. The notifier is set back to
// null in TearDown, before the recorder member is destroyed, so no pointer to a dead recorder
// remains.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { SetNotifier(&recorder); }
    void TearDown() override { SetNotifier(nullptr); }

    // Ends in a backslash, so a file name can be appended directly. LoadEngineFrom is given the
    // folder in this form too.
    std::string Folder() const { return scratch.Path() + "\\"; }
    bool Exists(const std::string& name) const
    {
        return GetFileAttributesA((Folder() + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Hooks that record what the load asks for instead of doing it.
    EngineLoadHooks FakeHooks(unsigned long lastError, void* module = nullptr)
    {
        // The copy is a real one, so the working copy on disk can be checked; download, load and
        // resolve only record. The lambdas hold a pointer to the fixture, so the hooks must not be
        // used after the test ends.
        EngineLoadHooks hooks;
        hooks.copy = CopyFileBinary;
        hooks.download = [this](const std::string& url, const std::string&) {
            downloads.push_back(url);
            return false;
        };
        hooks.load = [this, lastError, module](const std::string& path) {
            loadedPaths.push_back(path);
            EngineLoadResult result;
            // The module and the error code are set independently: a null module is a failed load,
            // and a non-null one with an error code imitates a success that leaves an old error
            // behind.
            result.module = module;
            result.lastError = lastError;
            return result;
        };
        // Every name resolves to null, so a binding loaded through these hooks has no entry point
        // to call. Only the names asked for, and their order, are of interest.
        hooks.resolve = [this](void*, const char* name) -> void* {
            resolved.push_back(name);
            return nullptr;
        };
        return hooks;
    }

    // A library loaded by one test stays mapped, so every test gets a folder of its own.
    ScratchFolder scratch{std::string("loader_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    BoxRecorder recorder;
    std::vector<std::string> downloads, loadedPaths, resolved;
};

// Joined in the same "caption|text" form as BoxRecorder uses, so it can be compared with a
// recorded box.
const std::string MissingBox = std::string(EngineMissingCaption) + "|" + EngineMissingText;
const std::string BlockedBox = std::string(EngineBlockedCaption) + "|" + EngineBlockedText;

// Runs the real hooks on a real library: load, resolve, then unload, with the calls that reach the
// library read back through the double's client.
TEST_F(LoaderTest, LoadsTheWorkingCopyAndResolvesWhatTheLibraryExports)
{
    ASSERT_TRUE(CopyFileBinary(GetExeDirectory() + "proxy.dll", Folder() + "proxy.dll"));
    // Planted so that the comparison after the load shows the working copy was replaced, not
    // merely found.
    WriteWholeFile(Folder() + "~proxy.dll", "stale copy of an older library");
    EngineBinding binding;
    binding.LoadEngineFrom(Folder(), DefaultEngineLoadHooks());
    ASSERT_TRUE(binding.IsLoaded());
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(ReadWholeFile(Folder() + "~proxy.dll"), ReadWholeFile(Folder() + "proxy.dll"));
    EXPECT_NE(binding.EntryPoint(EngineExport::GoGetPort), nullptr);
    EXPECT_NE(binding.EntryPoint(EngineExport::GoPostOrGet), nullptr);
    // Names the program never calls may be missing from a stand-in library.
    EXPECT_EQ(binding.EntryPoint(EngineExport::GoSetPAC), nullptr);

    // Built while the module is still loaded, because UnloadEngine comes before the recorded calls
    // are read.
    EngineDoubleClient calls(binding.module);
    ASSERT_TRUE(calls.Ready());
    // Drops whatever the load itself recorded, so the list read after UnloadEngine holds the
    // unload's calls alone.
    calls.Reset();
    binding.UnloadEngine();
    EXPECT_EQ(calls.CallNames(), std::vector<std::string>({"GoRelease"}));
    calls.Reset();
}

// Another run of the same folder holds its working copy loaded: it is neither replaced nor, at
// this run's end, deleted, also where the system would let it be deleted (a loaded library is
// held with delete sharing under Wine). It is loaded only when it is the library as it is now.
TEST_F(LoaderTest, WorkingCopyInUseIsLoadedOnlyWhenItIsTheLibrary)
{
    // Neither mode shares writing, so the held copy cannot be overwritten, while sharing reads
    // still lets its content be compared. The second mode also permits deletion, so there only the
    // loader's own restraint keeps the file.
    for (DWORD sharing : {DWORD(FILE_SHARE_READ), DWORD(FILE_SHARE_READ | FILE_SHARE_DELETE)}) {
        SCOPED_TRACE(sharing);
        struct Case {
            const char* heldCopy;
            const char* loaded;
        };
        // The library's content is "library". Only an identical copy may be loaded; "libr" is a
        // true beginning of it, 4 of 7 bytes, so a comparison that stops at the end of the shorter
        // file would wrongly accept it.
        const Case cases[] = {
            {"library", "~proxy.dll"},
            {"copy of an older library", "proxy.dll"},
            {"libr", "proxy.dll"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.heldCopy);
            loadedPaths.clear();
            resolved.clear();
            WriteWholeFile(Folder() + "proxy.dll", "library");
            WriteWholeFile(Folder() + "~proxy.dll", c.heldCopy);
            // Opened after both files are written, since the handle would block that write, and
            // closed only after UnloadEngine, so that load and unload both meet a copy in use. It
            // must be closed before the next round writes the file again.
            HANDLE held = CreateFileA((Folder() + "~proxy.dll").c_str(), GENERIC_READ, sharing, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
            EngineBinding binding;
            // The value 1 is no real module. It is merely non-null, which makes the load count as
            // successful.
            binding.LoadEngineFrom(Folder(), FakeHooks(0, reinterpret_cast<void*>(1)));
            binding.UnloadEngine();
            CloseHandle(held);
            ASSERT_EQ(loadedPaths.size(), 1u);
            EXPECT_EQ(loadedPaths[0], Folder() + c.loaded);
            EXPECT_TRUE(Exists("~proxy.dll")) << "the other run's copy was deleted";
            EXPECT_EQ(ReadWholeFile(Folder() + "~proxy.dll"), c.heldCopy);
            // One request per export; the first and last names also pin the order of the table.
            EXPECT_EQ(resolved.size(), static_cast<std::size_t>(EngineExportCount));
            EXPECT_EQ(resolved.front(), "GoUpdateIP");
            EXPECT_EQ(resolved.back(), "GoDownloadStop");
            EXPECT_TRUE(recorder.boxes.empty());
        }
    }
}

// A full disk cuts the working copy short, or leaves none: the library itself is loaded and
// serves, and no cut copy stays behind for a later start.
TEST_F(LoaderTest, CopyCutShortOrFailedIsRemovedAndTheLibraryItselfLoaded)
{
    const std::string library = ReadWholeFile(GetExeDirectory() + "proxy.dll");
    // Makes sure the 4096-byte case below really is a cut and not the whole library.
    ASSERT_GT(library.size(), 4096u);
    ASSERT_TRUE(WriteWholeFile(Folder() + "proxy.dll", library));
    struct Case {
        const char* name;
        std::size_t written;  // bytes of the library that reach the copy
        bool reported;        // what the copy returns
    };
    // What the copy returns and what it wrote are varied separately. In two cases it reports
    // success for a short file, once with a single byte missing, so the result alone cannot be
    // relied on and the copy has to be checked against the library.
    const Case cases[] = {
        {"cut, reported as done", 1u << 12, true},
        {"cut, reported as failed", library.size() / 2, false},
        {"last byte missing", library.size() - 1, true},
        {"nothing written", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything but the copy is real, so the library truly gets loaded and Windows can be
        // asked which file it came from.
        EngineLoadHooks hooks = DefaultEngineLoadHooks();
        hooks.copy = [&c, &library](const std::string&, const std::string& destination) {
            WriteWholeFile(destination, library.substr(0, c.written));
            return c.reported;
        };
        EngineBinding binding;
        binding.LoadEngineFrom(Folder(), hooks);
        ASSERT_TRUE(binding.IsLoaded());
        char loadedFrom[MAX_PATH] = {};
        // Asks the system for the file behind the module. The assertion above matters here: with a
        // null module this call would return the path of the test program instead.
        GetModuleFileNameA(static_cast<HMODULE>(binding.module), loadedFrom, MAX_PATH);
        EXPECT_EQ(std::string(loadedFrom), Folder() + "proxy.dll");
        EXPECT_NE(binding.EntryPoint(EngineExport::GoGetPort), nullptr);
        EXPECT_FALSE(Exists("~proxy.dll"));
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

TEST_F(LoaderTest, MissingLibraryWithoutTrustedDownloadShowsOneWarning)
{
    // The built-in settings name no digest, so nothing is fetched.
    ASSERT_TRUE(GetDeploymentSettings().librarySha256.empty());
    EngineBinding binding;
    binding.LoadEngineFrom(Folder(), FakeHooks(0));
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(loadedPaths.empty());
    EXPECT_EQ(recorder.boxes, std::vector<std::string>({MissingBox}));
    // Calling into a binding without a library is allowed and gives 0.
    EXPECT_EQ(binding.NumGoroutine(), 0);
}

TEST_F(LoaderTest, FailedLoadsShowTheirMessageAndResolveNothing)
{
    struct Case {
        unsigned long lastError;
        bool libraryRemains;  // the anti-virus program may remove the file while refusing it
        std::vector<std::string> boxes;
    };
    // For the same virus error the message depends on whether the library is still there after the
    // refusal: present means blocked, gone means missing. The other errors put their own text
    // under the missing caption.
    const Case cases[] = {
        {EngineLoadVirusInfected, true, {BlockedBox}},
        {EngineLoadVirusInfected, false, {MissingBox}},
        // Without a library no channel listens: the user is told why.
        {ERROR_BAD_EXE_FORMAT, true, {std::string(EngineMissingCaption) + "|" + EngineNotLoadedMessage(ERROR_BAD_EXE_FORMAT)}},
        {ERROR_DISK_FULL, true, {std::string(EngineMissingCaption) + "|" + EngineNotLoadedMessage(ERROR_DISK_FULL)}},
    };
    for (const Case& c : cases) {
        recorder.boxes.clear();
        downloads.clear();
        resolved.clear();
        // Written anew each round, because the round before may have deleted it.
        WriteWholeFile(Folder() + "proxy.dll", "library");
        EngineLoadHooks hooks = FakeHooks(c.lastError);
        bool remains = c.libraryRemains;
        std::string library = Folder() + "proxy.dll";
        // Keeps the recording hook under its own name. The lambda below captures it by value, so
        // replacing hooks.load does not make it call itself.
        auto load = hooks.load;
        hooks.load = [=](const std::string& path) {
            if (!remains) {
                DeleteFileA(library.c_str());
            }
            return load(path);
        };
        EngineBinding binding;
        binding.LoadEngineFrom(Folder(), hooks);
        EXPECT_FALSE(binding.IsLoaded());
        EXPECT_TRUE(resolved.empty());
        EXPECT_TRUE(downloads.empty()) << "nothing is fetched after a refused load";
        EXPECT_EQ(recorder.boxes, c.boxes) << c.lastError;
    }
}

TEST(EngineLoaderHelpers, NotLoadedMessageNamesTheErrorInBothLanguages)
{
    const std::string text = EngineNotLoadedMessage(ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(text.find(u8"无法加载 proxy.dll（错误 193："), std::string::npos) << text;
    EXPECT_NE(text.find("proxy.dll could not be loaded (error 193: "), std::string::npos) << text;
    // The system's text for error 193 carries the insert mark "%1", and system messages end in a
    // line break; neither may show up in the box.
    EXPECT_EQ(text.find("%"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r"), std::string::npos) << text;
}

// Success is judged by the module, not by the error code: a non-null module with
// ERROR_MOD_NOT_FOUND still has all its exports resolved and shows no box.
TEST_F(LoaderTest, StaleLastErrorAfterASuccessfulLoadStillResolves)
{
    WriteWholeFile(Folder() + "proxy.dll", "library");
    EngineBinding binding;
    binding.LoadEngineFrom(Folder(), FakeHooks(ERROR_MOD_NOT_FOUND, reinterpret_cast<void*>(1)));
    EXPECT_EQ(resolved.size(), static_cast<std::size_t>(EngineExportCount));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(LoaderTest, FetchKeepsOnlyAnHttpsDownloadWithTheConfiguredDigest)
{
    const std::string body = "abc";
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string library = Folder() + "proxy.dll";
    struct Case {
        const char* url;
        std::string digest;
        bool fetchCalled;
        bool kept;
    };
    // Scheme and digest are compared without regard to case. A digest that does not match is
    // noticed only after the fetch, and the file is then dropped. Another scheme, an address
    // without a host or an empty digest is turned down before anything is fetched.
    const Case cases[] = {
        {"https://host/Download/proxy.dll", digest, true, true},
        {"HTTPS://host/Download/proxy.dll", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true, true},
        {"https://host/Download/proxy.dll", std::string(64, '0'), true, false},
        {"http://host/Download/proxy.dll", digest, false, false},
        {"https://", digest, false, false},
        {"ftp://host/proxy.dll", digest, false, false},
        {"https://host/Download/proxy.dll", "", false, false},
    };
    for (const Case& c : cases) {
        // Removes what an earlier round kept, so the Exists check below speaks for this round
        // alone.
        DeleteFileA(library.c_str());
        int fetches = 0;
        EngineLoadHooks hooks;
        hooks.download = [&](const std::string&, const std::string& path) {
            ++fetches;
            EXPECT_NE(path, library) << "an unchecked download must not take the library's name";
            return WriteWholeFile(path, body);
        };
        EXPECT_EQ(FetchEngineLibrary(c.url, c.digest, library, hooks), c.kept) << c.url;
        EXPECT_EQ(fetches > 0, c.fetchCalled) << c.url;
        EXPECT_EQ(Exists("proxy.dll"), c.kept) << c.url;
        // The temporary name must be gone either way: renamed after a match, removed after a
        // mismatch.
        EXPECT_FALSE(Exists("proxy.dll.download")) << c.url;
    }
}

TEST(EngineLoaderHelpers, Sha256OfAFile)
{
    ScratchFolder folder("sha256");
    WriteWholeFile(folder.File("abc"), "abc");
    WriteWholeFile(folder.File("empty"), "");
    EXPECT_EQ(FileSha256(folder.File("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileSha256(folder.File("empty")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // An unreadable file gives an empty string, which cannot be confused with the digest of an
    // empty file above.
    EXPECT_EQ(FileSha256(folder.File("missing")), "");
}

TEST(EngineLoaderHelpers, CopyFileBinaryKeepsEveryByte)
{
    ScratchFolder folder("copy_binary");
    // The length is given because of the zero byte inside. The literal is split before "c", which
    // would otherwise be read as a further hex digit of \x1a. That byte and the CR LF pair are the
    // ones a text-mode copy would alter.
    std::string bytes("a\0b\r\n\x1a" "c", 7);
    WriteWholeFile(folder.File("from"), bytes);
    // At 18 bytes it is longer than the 7 copied over it, so a copy that did not truncate would
    // leave 11 old bytes at the end.
    WriteWholeFile(folder.File("to"), "longer old content");
    EXPECT_TRUE(CopyFileBinary(folder.File("from"), folder.File("to")));
    EXPECT_EQ(ReadWholeFile(folder.File("to")), bytes);
    EXPECT_FALSE(CopyFileBinary(folder.File("missing"), folder.File("to2")));
    EXPECT_FALSE(CopyFileBinary(folder.File("from"), folder.File("no\\such\\folder")));
}

TEST(DeploymentSettings, OverridesApplyOverTheDefaults)
{
    DeploymentSettings defaults = DefaultDeploymentSettings();
    EXPECT_EQ(defaults.engineAccessText.size(), 15u);
    EXPECT_TRUE(IsHttpsUrl(defaults.libraryDownloadUrl));
    EXPECT_NE(defaults.libraryDownloadUrl.find("/Download/proxy.dll"), std::string::npos);
    // No replacement: the settings file keeps the built-in pass phrases of existing files.
    EXPECT_TRUE(defaults.settingsIvPhrase.empty());
    EXPECT_TRUE(defaults.settingsKeyPhrase.empty());

    DeploymentSettings s = defaults;
    // Mixes line ends, blanks around the equals sign, a line without one and an unknown name; the
    // last two must not disturb the lines after them.
    ApplyDeploymentOverrides("EngineAccessText = 0123456789abcdefXYZ\r\n"
                             "LibrarySha256=abcd\n"
                             "no equals sign\n"
                             "Unknown=1\n"
                             "ServiceBaseUrl=https://svc.example\n"
                             "SettingsIvPhrase=iv-of-this-site\n"
                             "SettingsKeyPhrase=\n"
                             "LibraryDownloadUrl=" + std::string(3000, 'x') + "\n",
                             s);
    // The 19 characters given are cut to the first 15, the length of the default.
    EXPECT_EQ(s.engineAccessText, "0123456789abcde");
    EXPECT_EQ(s.librarySha256, "abcd");
    EXPECT_EQ(s.serviceBaseUrl, "https://svc.example");
    // Unlike the access text, a 3000-character address is not cut to fit: the whole override is
    // ignored and the earlier value stays.
    EXPECT_EQ(s.libraryDownloadUrl, defaults.libraryDownloadUrl);
    EXPECT_EQ(s.settingsIvPhrase, "iv-of-this-site");
    EXPECT_EQ(s.settingsKeyPhrase, "");
}

}  // namespace
