#include <cstdio>
#include <cstring>

#include "tests/engine_bench/bench.h"

std::vector<BenchCase>& BenchCases()
{
    static std::vector<BenchCase> cases;
    return cases;
}

int main(int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : "";
    for (const BenchCase& bench : BenchCases()) {
        if (std::strstr(bench.name, filter) == nullptr) continue;
        std::printf("== %s\n", bench.name);
        std::fflush(stdout);
        bench.run();
        std::fflush(stdout);
    }
    return 0;
}
