/*
 * Finds an installed Edge or Chrome, checks the page address and proxy text, builds one command
 * line from them and starts the browser as a separate process. The launch functions all end in the
 * LaunchBrowser overload that takes a LaunchSystem, which picks the program, lets
 * BuildBrowserCommand decide and only then touches the disk or starts anything. A BrowserCommand
 * carries the outcome back: a filled refusal becomes a toast, while a missing browser or a failed
 * process start leaves both accepted and refusal unset. The node variant first asks the engine for
 * a temporary channel and uses its answer as the proxy.
 */
#include "panes/browser_launch.h"

#include <cstdio>

#include <windows.h>

#include "common/encoding.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "engine/engine_binding.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"

namespace {

// These names serve as subkeys of App Paths, so they must stay bare file names without a folder.
const char* const EdgeKey = "msedge.exe";
const char* const ChromeKey = "chrome.exe";
const char* const EdgePath = "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe";
const char* const ChromePath = "C:/Program Files (x86)/Google/Chrome/Application/chrome.exe";

// The text must end with "--user-data-dir=", because BuildBrowserCommand appends the quoted
// profile folder directly behind it. A flag added after that point would become part of the
// folder's name.
const char* const ProfileFlags =
    " --disable-sync-preferences --bwsi --disable-sync --disable-sync-types --enable-local-sync-backend "
    "--enable-surface-synchronization --default-background-color=343434ff --log-level=3 --enable-local-sync-backend "
    "--fast-start --profile-directory=Default --local-sync-backend-dir=Default --disable-preconnect "
    "--disable-popup-blocking --disable-extensions --disable-infobars --disable-logging "
    "--disable-device-discovery-notifications --disable-notifications --disable-desktop-notifications "
    "--disable-infobars --ignore-user-profile-mapping-for-tests --no-first-run --noerrdialogs "
    "--clear-token-service --no-default-browser-check --disable-media-session-api --disable-local-storage  "
    "--temp-profile --user-data-dir=";

const char* const RefusedUrl =
    u8"网址无效，浏览器未启动。\nThe address is not a plain http or https address; no browser was started.";
const char* const RefusedProxy =
    u8"代理地址无效，浏览器未启动。\nThe proxy is not of the form host:port; no browser was started.";
const char* const RefusedNode =
    u8"节点的临时通道未能启动，浏览器未启动。\nThe node's temporary channel did not start; no browser was started.";

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Plain comparison is defined for negative char values too, which the C library's isdigit does not
// promise.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes outside ASCII fail here, so an international host name passes only in its ASCII form.
bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '-' || c == '_';
}

// A quoted item of the command line: the checks above leave no quote to escape.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class Win32LaunchSystem final : public LaunchSystem {
public:
    std::string ReadAppPath(const std::string& exeName) override
    {
        // The key's default value is read, which is what the null value name below asks for.
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exeName;
        char value[260] = {};
        DWORD size = sizeof(value);
        if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
            return std::string();
        // Guarantees an end to the text, whatever the registry call wrote into the buffer.
        value[sizeof(value) - 1] = '\0';
        return value;
    }
    bool FileExists(const std::string& path) override
    {
        // A folder of that name does not count as a file, so a browser path has to name a real
        // file.
        const DWORD attributes = GetFileAttributesW(ToWide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    bool FolderExists(const std::string& path) override
    {
        return GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    void CreateFolder(const std::string& path) override { CreateDirectoryW(ToWide(path).c_str(), nullptr); }
    bool StartProcess(const std::wstring& commandLine) override
    {
        // CreateProcessW may write into the command line it is given, so it gets a local, writable
        // copy instead of the caller's constant text.
        std::wstring line = commandLine;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_SHOW;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, L".", &startup, &process))
            return false;
        // Closing both handles does not end the browser; it only gives up this program's hold on
        // it. Left open, they would leak with each launch.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    void CursorPos(float& x, float& y) override
    {
        // The zeros remain as the position if the pointer cannot be read.
        POINT point = {0, 0};
        GetCursorPos(&point);
        x = static_cast<float>(point.x);
        y = static_cast<float>(point.y);
    }
};

}  // namespace

LaunchSystem& GetWin32LaunchSystem()
{
    static Win32LaunchSystem system;
    return system;
}

// The registry goes before the fixed locations, and Edge before Chrome within each. A Chrome
// registered under App Paths is therefore chosen over an Edge that is found only at its fixed
// path.
std::string FindBrowserProgram(LaunchSystem& system)
{
    for (const char* key : {EdgeKey, ChromeKey}) {
        std::string path = system.ReadAppPath(key);
        if (!path.empty()) return path;
    }
    // The path that was found is the one started: a short 8.3 form fails where short names
    // are switched off.
    for (const char* path : {EdgePath, ChromePath})
        if (system.FileExists(path)) return path;
    return std::string();
}

// A pointer at (500, 300) gives "480,400". The fraction is cut off by the cast, and two int values
// with the comma fit the buffer even at their longest.
std::string WindowPositionText(float cursorX, float cursorY)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d,%d", static_cast<int>(cursorX - 20.0f), static_cast<int>(cursorY + 100.0f));
    return text;
}

bool IsSafeBrowserUrl(const std::string& url)
{
    std::size_t rest;
    if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else
        return false;
    if (url.size() <= rest || url.size() > 2048) return false;
    for (char c : url) {
        // The unsigned value matters: where char is signed, a UTF-8 byte above 0x7f would be
        // negative and fall under the 0x20 limit. Such bytes pass, while spaces, control
        // characters and quotes are refused, because the address later stands inside quotes on the
        // command line.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '`') return false;
    }
    return true;
}

bool IsSafeProxyServer(const std::string& proxy)
{
    if (proxy.empty()) return true;
    if (proxy.size() > 300) return false;
    std::string rest = proxy;
    const std::size_t scheme = proxy.find("://");
    if (scheme != std::string::npos) {
        if (scheme == 0) return false;
        for (std::size_t i = 0; i < scheme; ++i) {
            const char c = proxy[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '+' || c == '-' || c == '.'))
                return false;
        }
        rest = proxy.substr(scheme + 3);
    }
    // The last colon is the one before the port, which keeps an IPv6 host whole: "[::1]:8080"
    // splits into "[::1]" and "8080". An address without brackets such as "::1:8080" leaves colons
    // in the host and fails the host check.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    // With at most five digits the conversion below cannot overflow; a value such as 99999 is then
    // refused by the range check.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!IsDigit(c)) return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
    if (host.front() == '[') {
        // An IPv6 address in brackets.
        if (host.size() < 3 || host.back() != ']') return false;
        for (std::size_t i = 1; i + 1 < host.size(); ++i) {
            const char c = host[i];
            if (!(IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')) return false;
        }
        return true;
    }
    if (host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
        if (!IsHostChar(c)) return false;
    return true;
}

// The same proxy text leads to the same folder on each launch, so its profile is found again. The
// text is hashed as written: the same server with and without a scheme counts as two proxies. The
// hash also keeps characters such as ':' and '/' out of the folder name.
std::string ProfileFolder(const std::string& exeFolder, const std::string& proxy)
{
    // The interface library's hash: CRC-32 of the text, 0 for the empty one.
    return exeFolder + "temp\\tmp_" + std::to_string(static_cast<unsigned>(ImHashStr(proxy.c_str(), 0, 0)));
}

// Works on its arguments alone and starts nothing. The address is judged before the proxy, so when
// both are bad the user is told about the address.
BrowserCommand BuildBrowserCommand(const std::string& program, const std::string& url, const std::string& proxy,
                                   bool useDefaultProfile, const std::string& exeFolder, const std::string& position)
{
    BrowserCommand command;
    if (!IsSafeBrowserUrl(url)) {
        command.refusal = RefusedUrl;
        return command;
    }
    // With the default profile the proxy is neither checked nor used, since it never reaches the
    // command line.
    if (!useDefaultProfile && !IsSafeProxyServer(proxy)) {
        command.refusal = RefusedProxy;
        return command;
    }
    // No browser installed is no fault of the input: nothing starts and nothing is said.
    if (program.empty()) return command;
    std::string line = Quoted(program);
    if (useDefaultProfile) {
        line += " --no-default-browser-check --profile-directory=Default --local-sync-backend-dir=Default "
                "--window-size=800,600 --window-position=";
    } else {
        // An empty proxy must be stated with a switch of its own; without it the browser would
        // follow the Windows proxy settings.
        line += proxy.empty() ? " --no-proxy-server" : " --proxy-server=" + proxy;
        command.profileFolder = ProfileFolder(exeFolder, proxy);
        line += ProfileFlags;
        line += Quoted(command.profileFolder);
        line += " --window-size=800,600 --window-position=";
    }
    line += position;
    line += " --new-window ";
    line += Quoted(url);
    command.commandLine = line;
    command.accepted = true;
    return command;
}

BrowserCommand LaunchBrowser(LaunchSystem& system, const std::string& url, const std::string& proxy,
                             bool useDefaultProfile, const std::string& exeFolder)
{
    float x = 0.0f, y = 0.0f;
    system.CursorPos(x, y);
    BrowserCommand command =
        BuildBrowserCommand(FindBrowserProgram(system), url, proxy, useDefaultProfile, exeFolder, WindowPositionText(x, y));
    if (!command.accepted) return command;
    // Only the last level is created, so the "temp" folder has to exist already. With the default
    // profile the folder text is empty and nothing is created.
    if (!command.profileFolder.empty() && !system.FolderExists(command.profileFolder))
        system.CreateFolder(command.profileFolder);
    // From here accepted tells whether the process started, no longer just whether the input
    // passed.
    command.accepted = system.StartProcess(AnsiToWide(command.commandLine));
    return command;
}

void LaunchBrowser(AppWindow& app, const std::string& url, const std::string& proxy, bool useDefaultProfile,
                   TabPane* pane)
{
    const BrowserCommand command = LaunchBrowser(GetWin32LaunchSystem(), url, proxy, useDefaultProfile,
                                                 GetSettings().exeFolder);
    if (!command.refusal.empty()) app.ShowToast(command.refusal.c_str(), pane);
}

// An empty share link asks for no channel and goes on with an empty proxy, which means a direct
// connection. The channel's answer passes through the same proxy check as a typed one before it
// reaches the command line.
BrowserCommand LaunchBrowserThroughNode(LaunchSystem& system, const std::string& url, const std::string& shareLink,
                                        const std::string& exeFolder)
{
    std::string proxy;
    if (!shareLink.empty()) {
        EngineBinding* engine = GetEngine();
        // A missing engine ends in the same empty text as a channel that did not start, so both
        // are refused below.
        proxy = engine != nullptr ? engine->TempChannel(std::string(), shareLink, 2, 30) : std::string();
        // Without its channel the page would open directly and show this computer's own address
        // as if it were the node's.
        if (proxy.empty()) {
            BrowserCommand command;
            command.refusal = RefusedNode;
            return command;
        }
    }
    return LaunchBrowser(system, url, proxy, false, exeFolder);
}

std::string HelpPageUrl(const std::string& serviceBase, int language)
{
    const bool chinese = language == 1 || language == 2 || language == 10 || language == 11;
    return serviceBase + (chinese ? "help/cn/index.htm" : "help/en/index.htm");
}

void LaunchBrowserThroughNode(AppWindow& app, const std::string& url, const std::string& shareLink, TabPane* pane)
{
    const BrowserCommand command =
        LaunchBrowserThroughNode(GetWin32LaunchSystem(), url, shareLink, GetSettings().exeFolder);
    if (!command.refusal.empty()) app.ShowToast(command.refusal.c_str(), pane);
}

void LaunchHelpPages(AppWindow& app)
{
    const AppSettings& settings = GetSettings();
    LaunchBrowser(app, HelpPageUrl(settings.serviceBase, settings.language), std::string(), true, nullptr);
}
