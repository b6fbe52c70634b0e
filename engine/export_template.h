#pragma once
#include <cstdint>
#include <string>

// A user's export format for node lists.
struct ExportTemplate {
    std::string name;
    char text[260] = {};        // the user's template
    std::uint8_t selected = 0;  // takes part in the next export
};
