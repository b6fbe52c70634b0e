// A chosen file longer than the preview shows: the preview holds its head, cut at a line
// break, and OK imports the whole file, with the head as the user left it.
#include <gtest/gtest.h>

#include <string>

#include "shell/import_form.h"

namespace {

std::string Lines(std::size_t bytes)
{
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) text += "socks5://10.0.0.1:" + std::to_string(1000 + i % 60000) + "\n";
    return text;
}

}  // namespace

TEST(ImportPreview, ALongFileShowsItsHeadAndImportsWhole)
{
    const std::string small = Lines(1000);
    const std::string big = Lines(3 * kImportPreviewHead);
    const struct {
        const char* name;
        const std::string& file;
        bool edit;  // the user adds a line at the top of the preview
    } cases[] = {{"short file", small, false}, {"long file", big, false}, {"long file, head edited", big, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportFormState state;
        ShowChosenFile(state, c.file);
        ASSERT_LE(state.preview.size(), kImportPreviewHead);
        EXPECT_EQ(c.file.compare(0, state.preview.size(), state.preview), 0) << "the preview is the file's head";
        EXPECT_EQ(state.preview.back(), '\n') << "cut at a line break";
        if (c.file.size() <= kImportPreviewHead) {
            EXPECT_EQ(state.preview, c.file);
        }
        if (c.edit) state.preview = "vmess://added\n" + state.preview;
        const std::string taken = TakeImportText(state);
        EXPECT_EQ(taken, (c.edit ? "vmess://added\n" : "") + c.file);
    }
}
