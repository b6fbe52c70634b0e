#pragma once
#include <string>
#include <vector>

// Appends every line of the file (split at LF, one trailing CR removed, empty lines kept) to
// `lines`. A file that cannot be opened appends nothing. The path is used as given.
void ReadFileLines(const std::string& path, std::vector<std::string>& lines);
