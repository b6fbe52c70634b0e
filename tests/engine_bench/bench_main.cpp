#include <cstdio>
#include <cstring>
#include <string>

#include "tests/engine_bench/bench.h"

std::vector<BenchCase>& BenchCases()
{
    static std::vector<BenchCase> cases;
    return cases;
}

namespace {

// A fixed piece of plain work (Base64 of 64 MB, no allocation in the loop), timed before the
// benchmarks: on a machine that other work shares, the figures scale with it.
void PrintMachineReference()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in(64u << 20, '\0');
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * 31);
    std::string out((in.size() + 2) / 3 * 4, '\0');
    Stopwatch watch;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    char* o = &out[0];
    for (std::size_t i = 0; i + 3 <= in.size(); i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    std::printf("machine reference (Base64 of 64 MB in a plain loop): %.3f s wall / %.3f s CPU [%c]\n",
                watch.Wall(), watch.Cpu(), out[out.size() / 2]);
    // Memory the process touches for the first time: on a virtual machine each new page can
    // cost far more than the work done in it, and a save or load of a large file touches
    // several hundred megabytes.
    watch = Stopwatch();
    {
        std::string fresh(100u << 20, 'x');
        std::printf("machine reference (100 MB of fresh memory filled): %.3f s wall / %.3f s CPU [%c]\n",
                    watch.Wall(), watch.Cpu(), fresh[fresh.size() / 3]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* filter = argc > 1 ? argv[1] : "";
    PrintMachineReference();
    for (const BenchCase& bench : BenchCases()) {
        if (std::strstr(bench.name, filter) == nullptr) continue;
        std::printf("== %s\n", bench.name);
        std::fflush(stdout);
        bench.run();
        std::fflush(stdout);
    }
    return 0;
}
