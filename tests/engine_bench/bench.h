#pragma once
// The benchmarks of bench_engine register themselves; main runs those whose name contains the
// first argument (all without one).
#include <chrono>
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
