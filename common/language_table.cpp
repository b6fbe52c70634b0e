#include "common/language_table.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "common/default_texts.h"
#include "common/language_build.h"

namespace {

// The table GetText reads. Workers (imports, jobs, the engine's callback) read it without a
// lock; a language switch builds the new table aside and swaps this pointer, and the old table
// stays allocated, so a text a worker is still formatting is never freed under it.
std::atomic<const LanguageTable*> loadedTable{nullptr};

// Every table ever published, owned here for the rest of the run. Deliberately never
// destroyed, not even by static destruction: detached workers may still read texts while the
// process exits.
std::mutex publishedMutex;  // guards publishedTables
std::vector<std::unique_ptr<const LanguageTable>>* publishedTables =
    new std::vector<std::unique_ptr<const LanguageTable>>();

}  // namespace

const char* LocaleNameOfLanguage(int code)
{
    switch (code) {
    case 1: return "zh-CN";
    case 2: return "zh-TW";
    case 3: return "fr-FR";
    case 4: return "ja-JP";
    case 5: return "de-DE";
    case 6: return "es-ES";
    case 7: return "pt-PT";
    case 8: return "ru-RU";
    case 9: return "ko-KR";
    case 12: return "it-IT";
    default: return "en-US";  // 0, the traditional-Chinese codes 10 and 11, and unknown codes
    }
}

const char* GetText(int number, bool allowAnyNumber)
{
    const LanguageTable* table = loadedTable.load(std::memory_order_acquire);
    if (table == nullptr || number < 0) return "";
    if (!allowAnyNumber && number >= kDefaultTextCount) return "";
    if (static_cast<std::size_t>(number) >= table->size()) return "";
    return (*table)[static_cast<std::size_t>(number)].text.c_str();
}

const LanguageTable& DefaultLanguageTable()
{
    // Never freed, for the reason given at publishedTables: ImGui and workers hold its texts.
    static const LanguageTable* const table = [] {
        auto* built = new LanguageTable();
        built->reserve(kDefaultTextCount);
        for (int i = 0; i < kDefaultTextCount; ++i) built->push_back(LanguageEntry{i, kBuiltInTexts[i]});
        return built;
    }();
    return *table;
}

const LanguageTable* PublishLanguageTable(LanguageTable table)
{
    std::lock_guard<std::mutex> lock(publishedMutex);
    const LanguageTable* published = nullptr;
    // Switching back and forth between languages must not grow memory without bound.
    for (const auto& kept : *publishedTables) {
        if (*kept == table) {
            published = kept.get();
            break;
        }
    }
    if (published == nullptr) {
        publishedTables->push_back(std::make_unique<const LanguageTable>(std::move(table)));
        published = publishedTables->back().get();
    }
    loadedTable.store(published, std::memory_order_release);
    return published;
}
