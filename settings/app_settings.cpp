/*
 * Builds a settings record with its defaults and gives the whole program access to one such
 * record. Callers reach it through a plain pointer set once a record is installed. Strings that
 * threads exchange are copied in and out under a mutex, so a reader's copy stays unchanged by
 * later writes.
 */
#include "settings/app_settings.h"

#include <cstring>

#include "engine/deployment_settings.h"

namespace {
// Deployment values of the record; a build for another deployment replaces them here.
const char* const kDefaultStartPage = "https://www.bing.com/";
const char* const kDefaultSpecificSites =
    "chatgpt.com,claude.ai,gemini.google.com,google.com,youtube.com,netflix.com,"
    "facebook.com,x.com,instagram.com";

AppSettings* installedSettings = nullptr;
}  // namespace

AppSettings::AppSettings()
{
    // Copies at most 259 characters; the zero-initialised last byte keeps the text terminated.
    std::strncpy(DefaultURL, kDefaultStartPage, sizeof(DefaultURL) - 1);
    specificsites = kDefaultSpecificSites;
    serviceBase = GetDeploymentSettings().serviceBaseUrl;
    // The empty test must come first, as back() on an empty string is undefined; "host/api"
    // becomes "host/api/", and an empty base "/".
    if (serviceBase.empty() || serviceBase.back() != '/')
        serviceBase += '/';
    for (const char* name : {"URL", "base64", "JSON", "v2ray", "clash"}) {
        ExportTemplate entry;
        entry.name = name;
        exportTemplates.push_back(entry);
    }
}

std::string AppSettings::GetCommandWord() const
{
    std::lock_guard<std::mutex> lock(commandWordLock_);
    return commandWord;
}

void AppSettings::SetCommandWord(const std::string& word)
{
    std::lock_guard<std::mutex> lock(commandWordLock_);
    commandWord = word;
}

std::string AppSettings::GetChosenFilePath() const
{
    std::lock_guard<std::mutex> lock(chosenFileLock_);
    return chosenFilePath_;
}

void AppSettings::SetChosenFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(chosenFileLock_);
    chosenFilePath_ = path;
}

AppSettings& GetSettings()
{
    if (installedSettings != nullptr)
        return *installedSettings;
    // Values written to this record are not carried over to one installed later.
    static AppSettings standIn;
    return standIn;
}

void InstallSettings(AppSettings* settings)
{
    installedSettings = settings;
}

std::string AppSettings::GetSharedText(std::string AppSettings::*field) const
{
    std::lock_guard<std::mutex> lock(sharedTextLock_);
    return this->*field;
}

void AppSettings::SetSharedText(std::string AppSettings::*field, const std::string& text)
{
    std::lock_guard<std::mutex> lock(sharedTextLock_);
    this->*field = text;
}
