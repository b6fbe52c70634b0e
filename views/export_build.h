#pragma once
// The conversions behind the export pop-up: which conversion a template's name chooses, what
// the proxy core library is asked for each, and the work that job 48 carries out. Plain values
// in, texts out; no interface calls, so the rules are tested without a window.
//
// The interface thread only copies (the selected templates, the channel's links, its key and
// port); every library call runs on the job thread from those copies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/export_template.h"
#include "engine/export_work.h"

class EngineBinding;

enum class ExportKind { Url, Json, Base64, V2ray, Clash, Singbox, Other };

// The conversion of a template, by its name compared in lower case ("BaSe64" is base64).
ExportKind ExportKindOf(const std::string& templateName);

// One selected template as the export found it.
struct ExportEntry {
    std::string name;
    std::string templateFile;  // empty: none
};

// What the export reads from the channel.
struct ExportSource {
    std::vector<std::string> links;  // the live list's share links, in list order
    std::string channelKey;          // listen host, ':' and port
    std::string portText;            // the port in decimal
};

// The links one per line; a link in JSON form ('{' first) goes in as the library's share link.
std::string BuildExportLinkList(EngineBinding* engine, const std::vector<std::string>& links);

// The file content of one template from the link list. A missing library gives empty texts,
// and so does a template of another name: only its file would say what to write.
std::string BuildExportContent(EngineBinding* engine, const ExportEntry& entry, const std::string& linkList,
                               const ExportSource& source);

// Job 48's work: the library is the process's binding, reached when the job runs. The link
// list is built once, before the first template.
class TemplateExportWork : public ExportWork {
public:
    TemplateExportWork(std::vector<ExportEntry> entries, ExportSource source);
    std::size_t TemplateCount() const override { return entries_.size(); }
    std::string TemplateName(std::size_t index) const override { return entries_.at(index).name; }
    std::string BuildContent(std::size_t index) override;

    const std::vector<ExportEntry>& Entries() const { return entries_; }
    const ExportSource& Source() const { return source_; }

private:
    std::vector<ExportEntry> entries_;
    ExportSource source_;
    bool linksBuilt_ = false;
    std::string linkList_;
};

// What pressing export decides, from the templates in list order: every selected template
// is written; whether the job is queued follows the last selected one (a template of another
// name without a file stops it, a later one that converts starts it again).
struct ExportPlan {
    std::vector<ExportEntry> entries;
    bool queue = false;
    bool needsTemplate = false;  // a selected template of another name had no file (text 443)
};
ExportPlan PlanExport(const std::vector<ExportTemplate>& templates);
