#pragma once
#include <string>

// Values that belong to a deployment rather than to the code: what proves the program to the
// proxy core library, where a missing library may be fetched from and which build of it is
// trusted, and the maker's service address. Built-in defaults, each overridable by a line
// "Key=Value" in "deployment.txt" beside the executable.
struct DeploymentSettings {
    std::string engineAccessText;    // key EngineAccessText: 15 characters
    std::string libraryDownloadUrl;  // key LibraryDownloadUrl: fetched only when https
    // key LibrarySha256: 64 hex digits; a fetched library is kept only when its SHA-256 equals
    // it. Empty: a missing library is never fetched.
    std::string librarySha256;
    std::string serviceBaseUrl;      // key ServiceBaseUrl: no trailing '/'
    // keys SettingsIvPhrase and SettingsKeyPhrase: pass phrases of the settings file's cipher
    // in place of the built-in ones (common/cipher_phrases.h, those every existing settings
    // file was written with). Empty: the built-in phrase. Not read here during static
    // initialisation, when the built-in phrases may not be constructed yet.
    std::string settingsIvPhrase;
    std::string settingsKeyPhrase;
    // key ChatServiceUrl: where the proxy table's site test sends a site naming the chat
    // service, whose own address does not answer the test.
    std::string chatServiceUrl;
    // key IpEchoUrls: comma-separated pages that show the caller's public address; a browser
    // test through a node opens one of them. No page needs an access token.
    std::string ipEchoUrls;
    // key DefaultUploadUrls: the two comma-separated upload addresses that the local bandwidth
    // test uses while the speed-test URL list is empty.
    std::string defaultUploadUrls;
    // The About box's two attribution lines: keys AboutFirstText, AboutIcon (an image-pack
    // name drawn between the first two texts), AboutSecondText; AboutThirdText, followed by a
    // card button carrying AboutCardLabel.
    std::string aboutFirstText;
    std::string aboutIcon;
    std::string aboutSecondText;
    std::string aboutThirdText;
    std::string aboutCardLabel;
};

DeploymentSettings DefaultDeploymentSettings();

// Applies the "Key=Value" lines of `text` over `settings`. Unknown keys, lines without '=' and
// lines longer than 2048 characters are ignored; a trailing '\r' and blanks around the value
// are dropped.
void ApplyDeploymentOverrides(const std::string& text, DeploymentSettings& settings);

// The defaults with the overrides of "deployment.txt" in the executable's folder, read on
// first use (which may be during static initialisation) and kept.
const DeploymentSettings& GetDeploymentSettings();
