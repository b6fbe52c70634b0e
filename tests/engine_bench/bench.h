#pragma once
// The benchmarks of bench_engine register themselves; main runs those whose name contains the
// first argument (all without one).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

struct BenchCase {
    const char* name;
    void (*run)();
};

std::vector<BenchCase>& BenchCases();

struct BenchRegistrar {
    BenchRegistrar(const char* name, void (*run)()) { BenchCases().push_back({name, run}); }
};

#define CORVO_BENCH(name)                                     \
    static void name();                                       \
    static BenchRegistrar name##Registrar(#name, name);       \
    static void name()

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (every thread, user and kernel), in seconds. On a machine that
// other work shares, wall time says little; the CPU time of a step is what it costs.
inline double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// Wall and CPU time of one step.
struct Stopwatch {
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
    double cpuStart = ProcessCpuSeconds();
    double Wall() const { return SecondsSince(wallStart); }
    double Cpu() const { return ProcessCpuSeconds() - cpuStart; }
};
