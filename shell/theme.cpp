#include "shell/theme.h"

#include <mutex>

#include "common/files.h"
#include "common/location_names.h"
#include "common/paths.h"
#include "common/string_map.h"
#include "common/worker_threads.h"
#include "engine/speed_servers.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/update_check.h"

void ApplyTheme(int theme)
{
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(1.0f, 1.0f);
    if (theme != 2) return;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_TitleBg] = ImVec4(0.04f, 0.04f, 0.04f, 1.0f);
    colours[ImGuiCol_TitleBgCollapsed] = ImVec4(0.0f, 0.0f, 0.0f, 0.51f);
    colours[ImGuiCol_TitleBgActive] = ImVec4(0.08f, 0.08f, 0.08f, 1.0f);
    colours[ImGuiCol_Tab] = ImVec4(0.08f, 0.08f, 0.08f, 1.0f);
    colours[ImGuiCol_TabActive] = ImVec4(0.204f, 0.204f, 0.204f, 1.0f);
    colours[ImGuiCol_TabHovered] = ImVec4(0.15f, 0.15f, 0.15f, 1.0f);
    colours[ImGuiCol_ChildBg] = ImVec4(0.204f, 0.204f, 0.204f, 1.0f);
}

void StartLoaderThreads(AppWindow*, AppSettings* settings)
{
    // Cleared here, on the interface thread, before the loader exists: the frames drawn while
    // it has not yet run must already leave the image pack alone.
    settings->startupDataLoaded.store(0);
    if (!StartWorker("start-up loader", [settings] { StartupLoaderThread(settings); }))
        settings->startupDataLoaded.store(1);
}

void StartupLoaderThread(AppSettings* settings)
{
    settings->startupDataLoaded.store(0);
    {
        // Published whatever ends the loading: the pack is moved in whole or not at all, and a
        // flag left clear would keep every menu closed for the rest of the session.
        struct Publish {
            AppSettings* settings;
            ~Publish() { settings->startupDataLoaded.store(1); }
        } publish{settings};
        LoadImagePack(*settings);
        LoadLocationNames(settings->language);
    }
    PrepareSettingsLists(*settings);
    StartUpdateCheck(settings->serviceBase);
}

void LoadImagePack(AppSettings& settings)
{
    std::string bytes;
    if (!ReadFileBytes(GetExeDirectory() + "data\\imgstr.bin", bytes) || bytes.empty()) return;
    BinaryStringMap pack;
    pack.ReadStringMap(bytes);
    // Readers wait for startupDataLoaded, which stays clear until this returns; the map is
    // built apart and moved in whole.
    std::map<std::string, std::string> images(pack.map.begin(), pack.map.end());
    settings.imagePack = std::move(images);
}

void SplitSettingsList(const std::string& text, std::vector<std::string>& collection)
{
    static const char* const Separators[] = {";", ",", " ", "\n", "\r", "\xEF\xBC\x8C", "\xEF\xBC\x9B"};
    std::string entry;
    auto flush = [&]() {
        if (!entry.empty()) collection.push_back(entry.substr(0, 519));
        entry.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t matched = 0;
        for (const char* separator : Separators) {
            std::size_t length = std::char_traits<char>::length(separator);
            if (text.compare(i, length, separator) == 0) {
                matched = length;
                break;
            }
        }
        if (matched > 0) {
            flush();
            i += matched;
        } else {
            entry.push_back(text[i]);
            ++i;
        }
    }
    flush();
}

void PrepareSettingsLists(AppSettings& settings)
{
    CrawlerOptions& crawler = settings.crawler;
    struct Pair {
        const char* text;
        std::vector<std::string>* list;
    };
    const Pair pairs[] = {
        {crawler.keywords, &crawler.keywordList},
        {crawler.urlInclude, &crawler.urlIncludeList},
        {crawler.urlExclude, &crawler.urlExcludeList},
        {crawler.ContentInclude, &crawler.contentIncludeList},
        {crawler.ContentExclude, &crawler.contentExcludeList},
        {crawler.EmailOrNumInclude, &crawler.emailOrNumIncludeList},
        {crawler.EmailOrNumExclude, &crawler.emailOrNumExcludeList},
        {crawler.NumberFormat, &crawler.numberFormatList},
    };
    // This runs on the loader thread while the interface may read the lists: the texts are
    // copied and the finished lists put in place under the list lock, the splitting is done
    // outside it.
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (const Pair& pair : pairs) texts.emplace_back(pair.text);
    }
    std::vector<std::vector<std::string>> lists(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) SplitSettingsList(texts[i], lists[i]);
    {
        std::lock_guard<std::mutex> lock(settings.listLock);
        for (std::size_t i = 0; i < texts.size(); ++i) *pairs[i].list = std::move(lists[i]);
    }
    // The engine may not have its server list ready at once; a list still empty after 20
    // tries stays empty and start-up goes on.
    for (int attempt = 0; attempt < 20; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(settings.listLock);
            if (!settings.speedServers.empty()) return;
        }
        ReloadSpeedServers();
    }
}
