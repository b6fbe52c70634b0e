#pragma once
#include <cstdint>
#include <string>

// A number value of the settings file: it passes the decimal test (digits, at most one inner
// '.'), and its integer part fits a signed 32-bit integer. `result` is left as it is otherwise.
bool ReadIntValue(const std::string& value, std::int32_t& result);
