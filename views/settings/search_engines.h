#pragma once
// The search engines the search page offers: a setting of the build, read-only at run time.

constexpr int SearchEngineDomainCount = 191;
constexpr int SearchEngineMaxLength = 13;
extern const char* const SearchEngineDomains[SearchEngineDomainCount];
// The position of the first domain equal to the stored engine byte for byte, else 0.
int SearchEngineChoice(const char* stored);
