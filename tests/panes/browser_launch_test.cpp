// Starting a browser: the exact command lines, the refused input, and under Wine a fake browser
// registered under App Paths that records how it was started.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "panes/browser_launch.h"
#include "tests/panes/pane_fixture.h"

namespace {

// The switches expected between the proxy switch and the profile folder. The text starts with a
// space and ends in "--user-data-dir=", so the quoted folder follows directly. It is compared
// character by character, so the repeated switches and the double space before --temp-profile
// belong to it.
const std::string Flags =
    " --disable-sync-preferences --bwsi --disable-sync --disable-sync-types --enable-local-sync-backend "
    "--enable-surface-synchronization --default-background-color=343434ff --log-level=3 --enable-local-sync-backend "
    "--fast-start --profile-directory=Default --local-sync-backend-dir=Default --disable-preconnect "
    "--disable-popup-blocking --disable-extensions --disable-infobars --disable-logging "
    "--disable-device-discovery-notifications --disable-notifications --disable-desktop-notifications "
    "--disable-infobars --ignore-user-profile-mapping-for-tests --no-first-run --noerrdialogs --clear-token-service "
    "--no-default-browser-check --disable-media-session-api --disable-local-storage  --temp-profile --user-data-dir=";

// The system as a test scripts it; records folders made and processes started.
class ScriptedSystem final : public LaunchSystem {
public:
    // An empty text stands for a program that is not registered.
    std::string ReadAppPath(const std::string& exeName) override
    {
        auto found = appPaths.find(exeName);
        return found == appPaths.end() ? std::string() : found->second;
    }
    // Compares the whole text, so a test must list a file with the same slashes and letter case
    // the launcher asks with.
    bool FileExists(const std::string& path) override
    {
        for (const std::string& file : files)
            if (file == path) return true;
        return false;
    }
    bool FolderExists(const std::string& path) override
    {
        for (const std::string& folder : folders)
            if (folder == path) return true;
        return false;
    }
    // The new folder joins `folders`, so a later `FolderExists` finds it, as on a real disk;
    // `created` counts the calls.
    void CreateFolder(const std::string& path) override { folders.push_back(path); ++created; }
    // Starts nothing and reports success, leaving the command line for the test to look at.
    bool StartProcess(const std::wstring& commandLine) override
    {
        started.push_back(commandLine);
        return true;
    }
    void CursorPos(float& x, float& y) override
    {
        x = cursorX;
        y = cursorY;
    }

    std::map<std::string, std::string> appPaths;
    std::vector<std::string> files, folders;
    std::vector<std::wstring> started;
    int created = 0;
    // With the cursor left at 0,0 a launch gets the window position "-20,100".
    float cursorX = 0.0f, cursorY = 0.0f;
};

// Cuts each character down to one byte, which keeps ASCII text intact; the command lines of these
// tests are ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Three shapes of command line: the default profile, an own profile behind a proxy, and an own
// profile without one. An empty proxy still gets a folder, tmp_0, and the switch
// --no-proxy-server, so the browser does not fall back on the system's proxy settings.
TEST(BrowserLaunch, ExactCommandLines)
{
    // The program's folder ends in a backslash; "temp\\tmp_..." is appended to it directly.
    const std::string exe = "C:\\corvo\\";
    const struct {
        const char* url;
        const char* proxy;
        bool defaultProfile;
        std::string line;
    } cases[] = {
        {"https://example.com/help/en/index.htm", "", true,
         "\"B\" --no-default-browser-check --profile-directory=Default --local-sync-backend-dir=Default "
         "--window-size=800,600 --window-position=-20,100 --new-window \"https://example.com/help/en/index.htm\""},
        {"http://ip.example/", "socks5://127.0.0.1:1080", false,
         "\"B\" --proxy-server=socks5://127.0.0.1:1080" + Flags +
             "\"C:\\corvo\\temp\\tmp_1073111001\" --window-size=800,600 --window-position=-20,100 --new-window "
             "\"http://ip.example/\""},
        {"http://ip.example/", "", false,
         "\"B\" --no-proxy-server" + Flags +
             "\"C:\\corvo\\temp\\tmp_0\" --window-size=800,600 --window-position=-20,100 --new-window "
             "\"http://ip.example/\""},
    };
    for (const auto& c : cases) {
        // "B" takes the place of the browser's path, which shows where the builder puts quotes
        // around it.
        const BrowserCommand command = BuildBrowserCommand("B", c.url, c.proxy, c.defaultProfile, exe, WindowPositionText(0, 0));
        EXPECT_TRUE(command.accepted) << c.url;
        EXPECT_EQ(command.commandLine, c.line);
    }
    // The folder's number depends on the proxy's text, so this expected name also pins the
    // numbering: if it changed, existing profile folders would no longer be found.
    EXPECT_EQ(ProfileFolder(exe, "127.0.0.1:7890"), "C:\\corvo\\temp\\tmp_1207797895");
}

TEST(BrowserLaunch, WindowPosition)
{
    // The expected position is the cursor moved 20 left and 100 down, with fractions cut toward
    // zero. 100.7 gives 80.7 and so 80; -5.5 gives -25.5 and so -25, where rounding down would
    // give -26.
    const struct {
        float x, y;
        const char* text;
    } cases[] = {{0, 0, "-20,100"}, {100.7f, 50.2f, "80,150"}, {-5.5f, -300.9f, "-25,-200"}, {20, -100, "0,0"}};
    for (const auto& c : cases) EXPECT_EQ(WindowPositionText(c.x, c.y), c.text) << c.x << "," << c.y;
}

TEST(BrowserLaunch, OnlyPlainAddressesAndProxies)
{
    // The URL goes into the command line between quotes, so a quote inside it would end the
    // argument and let the rest be read as further switches. Spaces, control characters and an
    // apostrophe are refused too. The scheme must be http or https in either letter case, with
    // something after the slashes.
    const struct {
        const char* url;
        bool safe;
    } urls[] = {
        {"http://x", true},
        {"HTTPS://ex.com/a?q=1&b=%20", true},
        {"https://ex.com/a b", false},
        {"https://ex.com/\"--x", false},
        {"https://ex.com/'", false},
        {"http://x\ty", false},
        {"http://x\ny", false},
        {"http://x\x7f", false},
        {"--app=calc", false},
        {"ftp://x", false},
        {"https://", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : urls) EXPECT_EQ(IsSafeBrowserUrl(c.url), c.safe) << c.url;
    // A proxy is either empty, meaning none, or a host with a port from 1 to 65535, optionally
    // after a scheme; 0 and 65536 are the first values outside that range. An IPv6 host stands in
    // brackets. A leading dash is refused, since it could be taken for a switch.
    const struct {
        const char* proxy;
        bool safe;
    } proxies[] = {
        {"", true},
        {"127.0.0.1:1080", true},
        {"socks5://127.0.0.1:1080", true},
        {"http://proxy.example:8080", true},
        {"[::1]:1080", true},
        {"127.0.0.1", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"a b:80", false},
        {"-x:1", false},
        {"socks5://:80", false},
        {"h:80 --y", false},
        {"\"q\":1", false},
        {"://h:1", false},
    };
    for (const auto& c : proxies) EXPECT_EQ(IsSafeProxyServer(c.proxy), c.safe) << c.proxy;
}

TEST(BrowserLaunch, ProgramSearchAndRefusals)
{
    // Written with forward slashes because the scripted `FileExists` compares the exact text the
    // launcher asks for.
    const std::string edgePath = "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";
    const std::string chromePath = "C:/Program Files (x86)/Google/Chrome/Application/chrome.exe";
    // The order of the search: Edge's registered path, Chrome's registered path, Edge's usual
    // file, Chrome's usual file. Each row takes away what the row before it found, down to nothing
    // at all. The registered E: paths are not among the scripted files, so they are used even
    // though `FileExists` would deny them.
    const struct {
        const char* edgeKey;
        const char* chromeKey;
        bool edgeFile, chromeFile;
        std::string program;  // "" : nothing starts
    } cases[] = {
        {"E:\\edge.exe", "E:\\chrome.exe", true, true, "E:\\edge.exe"},
        {"", "E:\\chrome.exe", true, true, "E:\\chrome.exe"},
        {"", "", true, true, edgePath},
        {"", "", false, true, chromePath},
        {"", "", false, false, ""},
    };
    for (const auto& c : cases) {
        ScriptedSystem system;
        // An empty entry is not put in the map, so the lookup misses as it does for a program that
        // was never registered.
        if (*c.edgeKey) system.appPaths["msedge.exe"] = c.edgeKey;
        if (*c.chromeKey) system.appPaths["chrome.exe"] = c.chromeKey;
        if (c.edgeFile) system.files.push_back(edgePath);
        if (c.chromeFile) system.files.push_back(chromePath);
        const BrowserCommand command = LaunchBrowser(system, "https://x/", "", true, "C:\\a\\");
        // Having no browser differs from refused input: nothing starts, and `refusal` stays empty.
        if (c.program.empty()) {
            EXPECT_TRUE(system.started.empty());
            EXPECT_TRUE(command.refusal.empty()) << "no browser is not reported";
            continue;
        }
        ASSERT_EQ(system.started.size(), 1u) << c.program;
        // The closing quote and the space after it make sure the whole path was matched and not
        // just its beginning.
        EXPECT_EQ(Narrow(system.started[0]).rfind("\"" + c.program + "\" ", 0), 0u) << Narrow(system.started[0]);
    }

    ScriptedSystem system;
    // A browser is registered, so the refusals below come from the input and not from a failed
    // search.
    system.appPaths["msedge.exe"] = "E:\\edge.exe";
    // A further switch is attached once to the URL and once to the proxy; either must stop the
    // launch.
    for (const auto& input : {std::make_pair("https://x/ --app=calc", ""), std::make_pair("https://x/", "h:1 --x")}) {
        const BrowserCommand command = LaunchBrowser(system, input.first, input.second, false, "C:\\a\\");
        EXPECT_FALSE(command.accepted);
        EXPECT_FALSE(command.refusal.empty()) << "the pane is told why";
    }
    EXPECT_TRUE(system.started.empty());
    // The input is checked before the disk is touched, so a refused launch leaves no profile
    // folder behind.
    EXPECT_EQ(system.created, 0);

    // The profile folder of a proxy is made once; the default profile makes none.
    LaunchBrowser(system, "https://x/", "127.0.0.1:1", false, "C:\\a\\");
    // Another page through the same proxy shares the folder, because its name comes from the proxy
    // and not from the URL.
    LaunchBrowser(system, "https://y/", "127.0.0.1:1", false, "C:\\a\\");
    LaunchBrowser(system, "https://y/", "", true, "C:\\a\\");
    // Three starts but one folder: the first call made it, the second found it, and the third uses
    // the default profile.
    EXPECT_EQ(system.created, 1);
    EXPECT_EQ(system.started.size(), 3u);
}

// Under Wine: the system's own launcher starts a fake browser found under App Paths.
class RegisteredBrowserTest : public ::testing::Test {
protected:
    // Ends in a backslash, so a program's file name can be added directly to form its key.
    static constexpr const char* AppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

    void SetUp() override
    {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        std::string folder = module;
        // Keeps the path up to and including its last separator, which leaves the folder the test
        // runs from.
        folder.resize(folder.find_last_of("\\/") + 1);
        fake = folder + "fake_browser.exe";
        ASSERT_NE(GetFileAttributesA(fake.c_str()), INVALID_FILE_ATTRIBUTES) << fake;
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps two runs at the same time out of each other's folder.
        root = std::string(temp) + "corvo_launch_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(root.c_str(), nullptr);
        // The launcher asks for one folder per proxy, temp\tmp_ and a number, so the parent folder
        // is made here beforehand.
        CreateDirectoryA((root + "temp").c_str(), nullptr);
        // A second copy, so that the command line tells which entry was taken.
        chrome = root + "fake_chrome.exe";
        ASSERT_TRUE(CopyFileA(fake.c_str(), chrome.c_str(), FALSE));
        log = root + "log.txt";
        // A started process inherits the environment, which is how the fake browser learns where
        // to write its log.
        SetEnvironmentVariableA("CORVO_FAKE_BROWSER_LOG", log.c_str());
        // Entries left by a run that was cut short would change which browser is found, so each
        // test starts without them.
        RemoveKeys();
    }
    void TearDown() override
    {
        RemoveKeys();
        // A null value removes the variable, so later tests in this process do not pass it on.
        SetEnvironmentVariableA("CORVO_FAKE_BROWSER_LOG", nullptr);
        // The profile folders and the copies go with the test's folder.
        SHFileOperationLike(root);
    }
    // The results are ignored on purpose: a key that does not exist is the state wanted here.
    static void RemoveKeys()
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(AppPaths) + "msedge.exe").c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(AppPaths) + "chrome.exe").c_str());
    }
    // Enters a program the way App Paths expects it, with the full path as the key's unnamed
    // default value. Returns false if the key cannot be opened for writing or the value is not
    // stored.
    static bool Register(const char* exeName, const std::string& path)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(AppPaths) + exeName).c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        // The size counts the closing zero, as the registry requires for REG_SZ.
        const LONG result = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                           static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }
    // Deletes a folder with all it holds. It goes depth first, because Windows removes empty
    // folders only. `folder` must end in a backslash, since names and the "*" are appended
    // directly.
    static void SHFileOperationLike(const std::string& folder)
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = data.cFileName;
                // Without this check the "." entry would send the recursion into the same folder
                // again and again.
                if (name == "." || name == "..") continue;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    SHFileOperationLike(folder + name + "\\");
                else
                    DeleteFileA((folder + name).c_str());
            } while (FindNextFileA(find, &data));
            // Closed before the folder is removed, as an open search keeps the folder in use.
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
    // The recorded command lines, once `count` are there (10 s at most).
    std::vector<std::string> WaitForLines(std::size_t count)
    {
        // The browser is a process of its own and may write its line after the launch has
        // returned, hence the polling. When time runs out, the lines found so far are returned, so
        // a caller has to check their number.
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            // The log is read from its start on each try, so lines of the try before must go. A
            // log not yet there reads as no lines.
            lines.clear();
            std::ifstream in(log);
            std::string line;
            while (std::getline(in, line)) lines.push_back(line);
            // More lines than asked for also end the wait; the callers compare the exact count to
            // catch a start too many.
            if (lines.size() >= count) break;
            Sleep(50);
        }
        return lines;
    }

    std::string fake, chrome, root, log;
};

// Counts the folders the system's own launcher makes.
class CountingSystem final : public LaunchSystem {
public:
    std::string ReadAppPath(const std::string& exeName) override { return system.ReadAppPath(exeName); }
    bool FileExists(const std::string& path) override { return system.FileExists(path); }
    bool FolderExists(const std::string& path) override { return system.FolderExists(path); }
    void CreateFolder(const std::string& path) override
    {
        ++created;
        system.CreateFolder(path);
    }
    bool StartProcess(const std::wstring& line) override
    {
        // Counted before the call, so a start that fails is counted as well.
        ++starts;
        return system.StartProcess(line);
    }
    void CursorPos(float& x, float& y) override { system.CursorPos(x, y); }

    // A reference to the real launcher, so the folders are really made and the processes really
    // started.
    LaunchSystem& system = GetWin32LaunchSystem();
    int created = 0, starts = 0;
};

TEST_F(RegisteredBrowserTest, FirstAppPathsEntryStartsWithItsProfile)
{
    // Both entries are valid, so the recorded path shows which was preferred: `fake` beside the
    // test program for Edge, `chrome` in the temporary folder for Chrome.
    ASSERT_TRUE(Register("msedge.exe", fake));
    ASSERT_TRUE(Register("chrome.exe", chrome));
    CountingSystem system;
    const std::string proxy = "socks5://127.0.0.1:1080";
    EXPECT_TRUE(LaunchBrowser(system, "https://example.com/a?b=1", proxy, false, root).accepted);
    std::vector<std::string> lines = WaitForLines(1);
    ASSERT_EQ(lines.size(), 1u);
    // The logged line is the command line as the process received it, so this covers the quoting
    // on the way through the system as well.
    EXPECT_EQ(lines[0].rfind("\"" + fake + "\" --proxy-server=" + proxy + Flags, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" --new-window \"https://example.com/a?b=1\""), std::string::npos) << lines[0];
    const std::string profile = ProfileFolder(root, proxy);
    EXPECT_NE(GetFileAttributesA(profile.c_str()), INVALID_FILE_ATTRIBUTES) << "the profile folder exists";

    // The same proxy again: the folder is there already.
    EXPECT_TRUE(LaunchBrowser(system, "https://example.com/2", proxy, false, root).accepted);
    // The default profile makes none.
    EXPECT_TRUE(LaunchBrowser(system, "https://example.com/3", "", true, root).accepted);
    // Refused input starts nothing.
    EXPECT_FALSE(LaunchBrowser(system, "https://example.com/ --x", "", true, root).accepted);
    // Here the proxy is what gets refused, with a valid URL.
    EXPECT_FALSE(LaunchBrowser(system, "https://example.com/", "1:2 --x", false, root).accepted);
    // The second and third browser start back to back and may log in either order, so their number
    // is checked and not which line is whose.
    lines = WaitForLines(3);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(system.created, 1);
    // Counts the starts themselves, so one for refused input would show even if its log line came
    // late.
    EXPECT_EQ(system.starts, 3);

    // Without the first entry, the second is taken.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(AppPaths) + "msedge.exe").c_str());
    // The earlier lines are already in the log, so the fourth one, at index 3, belongs to this
    // launch.
    EXPECT_TRUE(LaunchBrowser(system, "https://example.com/4", "", true, root).accepted);
    lines = WaitForLines(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("\"" + chrome + "\" ", 0), 0u) << lines[3];
}

using NodeBrowserTest = PaneTest;

// The browser test of a node: through the node's temporary channel, never directly when the
// channel does not start.
TEST_F(NodeBrowserTest, PageThroughANodeTakesItsTemporaryChannel)
{
    // Three cases: no node and so no channel, a node whose channel gives a proxy address, and a
    // node whose channel gives an empty answer, meaning it did not start.
    const struct {
        std::string link, channelAnswer;
        bool started;
        std::string proxyFlag;  // in the command line when started
    } cases[] = {
        {"", "", true, " --no-proxy-server "},
        {"ss://node", "127.0.0.1:3000", true, " --proxy-server=127.0.0.1:3000 "},
        {"ss://refused", "", false, ""},
    };
    for (const auto& c : cases) {
        // Clears the calls recorded for the case before; otherwise the count of one below would
        // not hold.
        engine->Reset();
        engine->ScriptAnswer("GoTempChannel", c.channelAnswer);
        ScriptedSystem system;
        system.appPaths["msedge.exe"] = "E:\\edge.exe";
        const BrowserCommand command = LaunchBrowserThroughNode(system, "https://ip.example/", c.link, "C:\\a\\");
        const std::vector<DoubleCall> calls = engine->CallsNamed("GoTempChannel");
        // Without a node the engine must not be asked for a channel at all.
        if (c.link.empty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.link;
            ASSERT_EQ(calls[0].args.size(), 5u);
            EXPECT_EQ(calls[0].args[1], "");
            EXPECT_EQ(calls[0].args[2], c.link);
            EXPECT_EQ(calls[0].args[3], "2");
            EXPECT_EQ(calls[0].args[4], "30");
        }
        EXPECT_EQ(command.accepted, c.started) << c.link;
        // A failed channel must not turn into a direct connection: nothing starts, and the caller
        // gets a text to show.
        if (!c.started) {
            EXPECT_TRUE(system.started.empty()) << c.link;
            EXPECT_FALSE(command.refusal.empty()) << "the user is told why";
            continue;
        }
        ASSERT_EQ(system.started.size(), 1u) << c.link;
        const std::string line = Narrow(system.started[0]);
        // The spaces around the expected switch keep port 3000 from matching a longer number such
        // as 30001.
        EXPECT_NE(line.find(c.proxyFlag), std::string::npos) << line;
        // The profile belongs to the channel's address, or to the empty proxy when there is no
        // node.
        EXPECT_NE(line.find(ProfileFolder("C:\\a\\", c.channelAnswer)), std::string::npos) << line;
        // The two Default switches are also in the long list of an own profile, so finding them
        // proves nothing. There --disable-preconnect follows them; directly before --window-size
        // they appear in the default profile's command line.
        EXPECT_EQ(line.find("--profile-directory=Default --local-sync-backend-dir=Default --window-size"),
                  std::string::npos)
            << "never the default profile";
    }
}

TEST(BrowserLaunch, HelpPagesFollowTheLanguage)
{
    // Languages 1, 2, 10 and 11 lead to the "cn" pages and the others tried here to "en",
    // including -1, so a number outside the known ones still gives a usable page.
    const struct {
        int language;
        const char* url;
    } cases[] = {
        {0, "https://s/help/en/index.htm"},  {1, "https://s/help/cn/index.htm"},  {2, "https://s/help/cn/index.htm"},
        {3, "https://s/help/en/index.htm"},  {9, "https://s/help/en/index.htm"},  {10, "https://s/help/cn/index.htm"},
        {11, "https://s/help/cn/index.htm"}, {12, "https://s/help/en/index.htm"}, {-1, "https://s/help/en/index.htm"},
    };
    for (const auto& c : cases) EXPECT_EQ(HelpPageUrl("https://s/", c.language), c.url) << c.language;
}

}  // namespace
