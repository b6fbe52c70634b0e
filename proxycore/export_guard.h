#pragma once
// What every entry point of the library shares: nothing may throw out of it, and a text answer
// stays valid for the calling thread until that thread's next call (the program copies it
// before then).
#include <string>

namespace proxycore {

// The calling thread's answer (proxycore/thread_answer.cpp).
std::string& ThreadAnswer();

template <typename F>
const char* Answer(F&& make)
{
    std::string& answer = ThreadAnswer();
    try {
        answer = make();
    } catch (...) {
        answer.clear();
    }
    return answer.c_str();
}

template <typename F>
void Guarded(F&& action)
{
    try {
        action();
    } catch (...) {
    }
}

}  // namespace proxycore
