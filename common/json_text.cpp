/*
 * Parses the text's full length with a JsonCpp reader created per call; parser messages are
 * dropped.
 */
#include "common/json_text.h"

#include <memory>

bool ParseJsonText(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}
