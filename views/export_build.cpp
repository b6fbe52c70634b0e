/*
 * Turns a set of proxy links into the text of each chosen export format. PlanExport collects the
 * selected templates as entries; TemplateExportWork holds such entries with their source and
 * converts one per BuildContent call. The first call joins the links into one list, which later
 * calls reuse, so only the final conversion is repeated for each entry.
 */
#include "views/export_build.h"

#include <cstring>
#include <utility>

#include "common/base64.h"
#include "common/fnv1a.h"
#include "common/strings.h"
#include "engine/engine_binding.h"

ExportKind ExportKindOf(const std::string& templateName)
{
    // Names are matched by hash after lowering their case, so "Clash" and "CLASH" are the same
    // kind.
    switch (Fnv1a64(ToLowerCopy(templateName))) {
    case Fnv1a64("url"): return ExportKind::Url;
    case Fnv1a64("json"): return ExportKind::Json;
    case Fnv1a64("base64"): return ExportKind::Base64;
    case Fnv1a64("v2ray"): return ExportKind::V2ray;
    case Fnv1a64("clash"): return ExportKind::Clash;
    case Fnv1a64("singbox"): return ExportKind::Singbox;
    default: return ExportKind::Other;
    }
}

// Links starting with a brace are converted by the engine, and without an engine they add an empty
// text. No newline is put before the first text: "a", "", "b" gives "a", an empty line and "b",
// while a leading empty link leaves no line.
std::string BuildExportLinkList(EngineBinding* engine, const std::vector<std::string>& links)
{
    std::string list;
    for (const std::string& link : links) {
        if (!list.empty()) list += '\n';
        if (!link.empty() && link[0] == '{') list += engine != nullptr ? engine->ProxyToUrl(link) : std::string();
        else list += link;
    }
    return list;
}

std::string BuildExportContent(EngineBinding* engine, const ExportEntry& entry, const std::string& linkList,
                               const ExportSource& source)
{
    const ExportKind kind = ExportKindOf(entry.name);
    // Needs no engine, so it is answered before the null test that ends the other kinds with an
    // empty text.
    if (kind == ExportKind::Base64) return Base64Encode(linkList);
    if (engine == nullptr) return std::string();
    // A template file replaces what the program would otherwise put in: the listening address
    // of a v2ray configuration, the port of a clash or sing-box one.
    const bool ownTemplate = !entry.templateFile.empty();
    switch (kind) {
    case ExportKind::Url: return engine->ProxyToUrl(linkList);
    case ExportKind::Json: return engine->ProxyToJson(linkList);
    case ExportKind::V2ray:
        return engine->CreateConfigFile(linkList, ownTemplate ? std::string() : source.channelKey, false,
                                        entry.templateFile);
    case ExportKind::Clash:
        return engine->ToClash(linkList, std::string(), std::string(), entry.templateFile, std::string(),
                               ownTemplate ? std::string() : source.portText);
    case ExportKind::Singbox:
        return engine->ToSingbox(linkList, std::string(), std::string(), entry.templateFile, std::string(),
                                 ownTemplate ? std::string() : source.portText);
    default: return std::string();
    }
}

TemplateExportWork::TemplateExportWork(std::vector<ExportEntry> entries, ExportSource source)
    : entries_(std::move(entries)), source_(std::move(source))
{
}

// Calls on one object must not overlap, since the first one fills linkList_ and empties
// source_.links without a lock. An index past the entries throws from at().
std::string TemplateExportWork::BuildContent(std::size_t index)
{
    EngineBinding* engine = GetEngine();
    if (!linksBuilt_) {
        linkList_ = BuildExportLinkList(engine, source_.links);
        linksBuilt_ = true;
        // The raw links are not needed again: give their memory back before the conversions.
        std::vector<std::string>().swap(source_.links);
    }
    return BuildExportContent(engine, entries_.at(index), linkList_, source_);
}

ExportPlan PlanExport(const std::vector<ExportTemplate>& templates)
{
    ExportPlan plan;
    for (const ExportTemplate& entry : templates) {
        if (entry.selected == 0) continue;
        // The length is bounded by the array, so a text that fills it without a terminator is
        // still read correctly.
        const std::string file(entry.text, strnlen(entry.text, sizeof(entry.text)));
        plan.queue = true;
        if (ExportKindOf(entry.name) == ExportKind::Other && file.empty()) {
            plan.queue = false;
            plan.needsTemplate = true;
        }
        plan.entries.push_back(ExportEntry{entry.name, file});
    }
    return plan;
}
