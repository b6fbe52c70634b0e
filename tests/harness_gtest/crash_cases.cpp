// The ways a faulty test ends its program, one case each, for gtest_run_check.py: every run
// that selects one of them behind a passing case must be failed by gtest_run.py, whatever
// status the program ends with under Wine. Never a ctest entry of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

unsigned long __stdcall WriteThroughNull(void*) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}

}  // namespace

TEST(HarnessCrash, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(HarnessCrash, AccessViolation) { WriteThroughNull(nullptr); }

// Off the test's own thread no handler of GoogleTest's stands between the fault and the
// process, as with a library's worker.
TEST(HarnessCrash, AccessViolationOnThread) {
    HANDLE thread = CreateThread(nullptr, 0, &WriteThroughNull, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// The thread body has no catch-all on purpose: this is the fault the harness must see.
TEST(HarnessCrash, ThrowFromThread) {
    std::thread thrower([] { throw std::runtime_error("escaped its thread"); });
    thrower.join();
}

TEST(HarnessCrash, Abort) { std::abort(); }

// Ends with status 0 in the middle of the run: only the missing report tells.
TEST(HarnessCrash, ExitProcessZero) { ExitProcess(0); }

TEST(HarnessCrash, PassesAfter) { EXPECT_EQ(3 * 3, 9); }
