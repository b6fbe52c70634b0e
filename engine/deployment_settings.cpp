/*
 * Builds the process-wide deployment settings in two layers: built-in values first, then the
 * "Key=Value" lines of deployment.txt laid over them. GetDeploymentSettings runs both steps once
 * and hands every caller a reference to the same constant object. Because the overrides start from
 * a filled structure, a key missing from the text keeps its default, and an unreadable file leaves
 * all defaults in place.
 */
#include "engine/deployment_settings.h"

#include "common/files.h"
#include "common/paths.h"

namespace {

constexpr std::size_t MaxOverrideLine = 2048;

std::string Trimmed(const std::string& text)
{
    // A text of blanks only ends here as empty, so the search from the back always finds a
    // character.
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

DeploymentSettings DefaultDeploymentSettings()
{
    DeploymentSettings settings;
    settings.engineAccessText = "CorvoAccess2026";
    settings.serviceBaseUrl = "https://download.corvo.example";
    // Joined here from the default base address, so overriding ServiceBaseUrl alone does not move
    // this URL; LibraryDownloadUrl needs its own line.
    settings.libraryDownloadUrl = settings.serviceBaseUrl + "/Download/proxy.dll";
    settings.chatServiceUrl = "https://chatgpt.com/";
    settings.ipEchoUrls =
        "https://api.ipify.org/,https://ifconfig.me/ip,https://icanhazip.com/,https://ipinfo.io/ip,"
        "https://checkip.amazonaws.com/,https://ident.me/,https://ipecho.net/plain,https://myexternalip.com/raw,"
        "https://wtfismyip.com/text,https://api.my-ip.io/ip,https://ip.sb/,https://ifconfig.co/ip,"
        "https://ipapi.co/ip/,https://www.cloudflare.com/cdn-cgi/trace";
    settings.defaultUploadUrls = "http://speedtest1.corvo.example:8080/speedtest/upload.php,"
                                 "http://speedtest2.corvo.example:8080/speedtest/upload.php";
    settings.aboutFirstText = "Built with";
    settings.aboutIcon = "AppIco";
    settings.aboutSecondText = "Dear ImGui";
    settings.aboutThirdText = "Made by";
    settings.aboutCardLabel = "Corvo";
    return settings;
}

void ApplyDeploymentOverrides(const std::string& text, DeploymentSettings& settings)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without '\n' runs to the end of the text; start then passes text.size() and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() > MaxOverrideLine) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = Trimmed(line.substr(0, equals));
        std::string value = Trimmed(line.substr(equals + 1));
        // Keys are case-sensitive and a later line wins over an earlier one. Keys tested with
        // !value.empty() keep their previous value on a blank entry, while the others can be
        // blanked: "LibrarySha256=" stores an empty text.
        if (key == "EngineAccessText") settings.engineAccessText = value.substr(0, 15);
        else if (key == "LibraryDownloadUrl") settings.libraryDownloadUrl = value;
        else if (key == "LibrarySha256") settings.librarySha256 = value;
        else if (key == "ServiceBaseUrl") settings.serviceBaseUrl = value;
        else if (key == "SettingsIvPhrase" && !value.empty()) settings.settingsIvPhrase = value;
        else if (key == "SettingsKeyPhrase" && !value.empty()) settings.settingsKeyPhrase = value;
        else if (key == "ChatServiceUrl" && !value.empty()) settings.chatServiceUrl = value;
        else if (key == "IpEchoUrls" && !value.empty()) settings.ipEchoUrls = value;
        else if (key == "DefaultUploadUrls" && !value.empty()) settings.defaultUploadUrls = value;
        else if (key == "AboutFirstText") settings.aboutFirstText = value;
        else if (key == "AboutIcon") settings.aboutIcon = value;
        else if (key == "AboutSecondText") settings.aboutSecondText = value;
        else if (key == "AboutThirdText") settings.aboutThirdText = value;
        else if (key == "AboutCardLabel") settings.aboutCardLabel = value;
    }
}

const DeploymentSettings& GetDeploymentSettings()
{
    // A local static is initialised once even when threads race here, so edits to the file count
    // only after a restart.
    static const DeploymentSettings settings = [] {
        DeploymentSettings loaded = DefaultDeploymentSettings();
        std::string text;
        if (ReadFileBytes(GetExeDirectory() + "deployment.txt", text))
            ApplyDeploymentOverrides(text, loaded);
        return loaded;
    }();
    return settings;
}
