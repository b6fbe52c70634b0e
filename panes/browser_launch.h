#pragma once
// Starting Edge or Chrome as an ordinary browser process that opens one page in a new window
// near the pointer: through one proxy with a temporary profile of its own per proxy text (so
// that browsing through one proxy never shares cookies with another), or with the user's
// default profile. The program keeps nothing of the process.
//
// The command line is built by plain functions; the registry, the files, the process start and
// the pointer sit behind LaunchSystem, so the rules are tested without starting anything.
// Every text that reaches the command line is checked first: a page or proxy that could be read
// as a switch of the browser (which may run programs) starts nothing.
#include <string>

class AppWindow;
struct TabPane;

class LaunchSystem {
public:
    virtual ~LaunchSystem() = default;
    // The default value of an App Paths key under HKEY_LOCAL_MACHINE; "" when there is none.
    virtual std::string ReadAppPath(const std::string& exeName) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool FolderExists(const std::string& path) = 0;
    // A single-level create; a failure is not reported.
    virtual void CreateFolder(const std::string& path) = 0;
    virtual bool StartProcess(const std::wstring& commandLine) = 0;
    virtual void CursorPos(float& x, float& y) = 0;
};

// The system's own: the registry, the file system, CreateProcessW and GetCursorPos.
LaunchSystem& GetWin32LaunchSystem();

// The browser program: App Paths of Edge, then of Chrome, then the two fixed 32-bit locations;
// "" when none is found.
std::string FindBrowserProgram(LaunchSystem& system);
// "x,y" of the window's top-left corner for a pointer at (x, y): 20 left and 100 below.
std::string WindowPositionText(float cursorX, float cursorY);
// Only http and https addresses free of whitespace, quotes and control characters.
bool IsSafeBrowserUrl(const std::string& url);
// [scheme://]host:port with a port 1 to 65535; the empty text (no proxy) is safe as well.
bool IsSafeProxyServer(const std::string& proxy);
// The temporary profile folder of a proxy text under the executable's folder (ending in "\").
std::string ProfileFolder(const std::string& exeFolder, const std::string& proxy);

struct BrowserCommand {
    bool accepted = false;
    std::string refusal;   // why nothing may start, for the user
    std::string commandLine;
    std::string profileFolder;  // "" with the default profile
};

BrowserCommand BuildBrowserCommand(const std::string& program, const std::string& url, const std::string& proxy,
                                   bool useDefaultProfile, const std::string& exeFolder, const std::string& position);

// Finds the browser, checks the input, makes the profile folder once and starts the process.
// The result says whether a start was asked for; a refusal carries its reason.
BrowserCommand LaunchBrowser(LaunchSystem& system, const std::string& url, const std::string& proxy,
                             bool useDefaultProfile, const std::string& exeFolder);
// The program's own: the system's services and folder; a refusal is shown to the pane.
void LaunchBrowser(AppWindow& app, const std::string& url, const std::string& proxy, bool useDefaultProfile,
                   TabPane* pane);

// A page through one node, as the proxy table's browser test of a node and the tool bar's
// public-IP button ask for it: through a temporary channel of the node (`TempChannel` with 2
// and 30) when it has a share link, else with no proxy; never the default profile. A link whose
// channel does not start starts nothing.
BrowserCommand LaunchBrowserThroughNode(LaunchSystem& system, const std::string& url, const std::string& shareLink,
                                        const std::string& exeFolder);
void LaunchBrowserThroughNode(AppWindow& app, const std::string& url, const std::string& shareLink, TabPane* pane);
// The help pages under the service base (ending in '/'): Chinese for languages 1, 2, 10, 11.
std::string HelpPageUrl(const std::string& serviceBase, int language);
// The tool bar's help: the help pages with the default profile and no proxy.
void LaunchHelpPages(AppWindow& app);
