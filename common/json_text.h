#pragma once
#include <json/json.h>

#include <string>

// Reads `text` as one JSON value into `root`; false (root unspecified) when it is not JSON.
bool ParseJsonText(const std::string& text, Json::Value& root);
