#pragma once
// What job 48 writes: one file per export template, named after the template. The export
// pop-up prepares the work on the interface thread from copies of its own (the selected
// templates, the channel's links), so that a later export or an edit of the templates cannot
// change what an earlier job writes; the job thread then converts and writes. The conversions
// belong to the views, which is why the engine reaches them only through this interface.
#include <cstddef>
#include <string>

class ExportWork {
public:
    virtual ~ExportWork() = default;
    virtual std::size_t TemplateCount() const = 0;
    // The template's name as the file name takes it.
    virtual std::string TemplateName(std::size_t index) const = 0;
    // The file content of template `index`. Called on the job thread, once per template, in
    // order; it may call the proxy core library.
    virtual std::string BuildContent(std::size_t index) = 0;
};
