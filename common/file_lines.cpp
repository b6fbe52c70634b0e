/*
 * Splits a file into lines, opened in binary so that the CR handling below does not depend on
 * text-mode translation.
 */
#include "common/file_lines.h"

#include <fstream>

void ReadFileLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    std::string line;
    while (std::getline(file, line)) {
        // "a\r\r\n" keeps one CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
}
