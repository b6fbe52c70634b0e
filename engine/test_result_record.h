#pragma once
#include <cstdint>
#include <string>

// One row of a crawl or subscription result as the engine reports it: twelve texts and the
// progress of the row. s0 channel id, s1 row index, s2 URL, s8 percent, s9 error text,
// s10 a found text or "finished".
struct TestResultRecord {
    std::string s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11;
    float progress = 0.0f;
    float secondProgress = 0.0f;
    std::uint32_t tick = 0;
};
