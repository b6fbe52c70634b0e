#include "views/settings/font_choices.h"

#include "common/strings.h"
#include "views/settings/settings_rules.h"

const BuiltInFont BuiltInFonts[BuiltInFontCount] = {
    {"simhei.ttf", "黑体"},       {"simkai.ttf", "楷体"},       {"simfang.ttf", "仿宋"},
    {"simsun.ttc", "宋体"},       {"SIMLI.TTF", "隶书"},        {"SIMYOU.TTF", "幼圆"},
    {"Deng.ttf", "等线"},         {"simsun.ttc", "新宋体"},     {"mingliub.ttc", "细明体"},
    {"msyh.ttc", "微软雅黑"},     {"FZSTK.TTF", "方正舒体"},    {"FZYTK.TTF", "方正姚体"},
    {"STSONG.TTF", "华文宋体"},   {"STZHONGS.TTF", "华文中宋"}, {"STXINGKA.TTF", "华文行楷"},
    {"STXINWEI.TTF", "华文新魏"}, {"STXIHEI.TTF", "华文细黑"},  {"STLITI.TTF", "华文隶书"},
    {"STKAITI.TTF", "华文楷体"},  {"STHUPO.TTF", "华文琥珀"},   {"STFANGSO.TTF", "华文仿宋"},
    {"STCAIYUN.TTF", "华文彩云"},
};

namespace {

const char* const Placeholder = "...";
const char* const DefaultFontName = "微软雅黑";

}  // namespace

void FontChoices::Update(FontFolderProbe& probe, int language, const std::string& storedFontFile)
{
    // The scan thread owns `scanned_` until it sets the flag.
    if (!ready_.load(std::memory_order_acquire)) return;
    const bool placeholder = !paths_.empty() && paths_[0] == Placeholder;
    if (!items_.empty() && !placeholder) return;  // built once a run
    // A Chinese list that came out empty (no built-in font present) is tried again each frame.
    if (!scanned_.empty() || IsChineseLanguage(language)) {
        Rebuild(probe, storedFontFile);
        return;
    }
    // Other languages list the installed fonts first: one scan a run; a scan that found none
    // leaves the placeholder up.
    if (paths_.empty() && items_.empty()) {
        ready_.store(false, std::memory_order_release);
        items_.assign(1, Placeholder);
        paths_.assign(1, Placeholder);
        probe.StartScan(&scanned_, &ready_);
    }
}

void FontChoices::Rebuild(FontFolderProbe& probe, const std::string& storedFontFile)
{
    items_.clear();
    paths_.clear();
    chosen_ = 0;
    struct Entry {
        std::string text;
        bool scanned;
    };
    std::vector<Entry> entries;
    entries.reserve(scanned_.size() + BuiltInFontCount);
    for (const std::string& text : scanned_) entries.push_back({text, true});
    const std::string windows = probe.WindowsFolder();
    if (!windows.empty()) {
        const std::string folder = windows + "\\Fonts\\";
        for (const BuiltInFont& font : BuiltInFonts) {
            const std::string path = folder + font.file;
            if (probe.FileExists(path)) entries.push_back({std::string(font.name) + "," + path, false});
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::vector<std::string> pieces = SplitByCharStream(entries[i].text, ',');
        const std::string face = pieces.empty() ? std::string() : pieces[0];
        const std::string path = pieces.size() == 2 ? pieces[1] : std::string();
        // Only scanned names come in the ANSI code page; the built-in ones are UTF-8 already.
        const std::string name = entries[i].scanned ? probe.AnsiToUtf8(face) : face;
        if ((storedFontFile.empty() && name == DefaultFontName) || (!storedFontFile.empty() && storedFontFile == path))
            chosen_ = static_cast<int>(i);
        items_.push_back(name);
        paths_.push_back(path);
    }
}
