#include "common/language_build.h"
#include "common/language_table.h"

#include "imgui.h"
#include "imgui_internal.h"

#include "common/files.h"
#include "common/paths.h"
#include "common/traditional_map.h"

namespace {

bool ReadLanguageFile(const std::string& name, std::string& bytes)
{
    // Bytes unchanged: a CR before the LF belongs to the text.
    return ReadFileBytes(MakeAbsolutePath(name), bytes);
}

}  // namespace

void RegisterImGuiTexts(const LanguageTable& table)
{
    if (ImGui::GetCurrentContext() == nullptr) return;
    // The context keeps the pointers; published tables are never freed, so they stay valid
    // after later switches, when ImGui still shows the texts of the last built-in language.
    ImGuiLocEntry entries[ImGuiLocKey_COUNT];
    int count = 0;
    for (std::size_t i = 0; i < table.size() && i < static_cast<std::size_t>(ImGuiLocKey_COUNT); ++i) {
        const LanguageEntry& entry = table[i];
        if (entry.number < 0 || entry.number >= ImGuiLocKey_COUNT) continue;
        entries[count].Key = static_cast<ImGuiLocKey>(entry.number);
        entries[count].Text = entry.text.c_str();
        ++count;
    }
    ImGui::LocalizeRegisterEntries(entries, count);
}

void LoadLanguage(int code)
{
    LanguageSources sources;
    sources.readFile = ReadLanguageFile;
    sources.toTraditional = ToTraditionalChinese;
    const LanguageTable* table = PublishLanguageTable(BuildLanguageTable(code, sources));
    // File languages leave ImGui with the texts registered last (its English defaults at first).
    if (IsBuiltInLanguage(code)) RegisterImGuiTexts(*table);
}
