#pragma once
// How long ago a tick-count stamp was, in the table's tooltips' words.
#include <cstdint>
#include <string>

// `now - stamp` is taken in unsigned arithmetic, so a stamp from before the tick count wrapped
// still reads as recent. Under a minute: whole seconds and text 168; under an hour: minutes
// with one decimal and text 169; else hours with one decimal and text 170.
std::string FormatTimeAgo(std::uint32_t stamp, std::uint32_t now);
// The same against the shell's clock.
std::string FormatTimeAgo(std::uint32_t stamp);
