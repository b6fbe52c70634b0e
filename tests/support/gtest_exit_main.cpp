// The main of the test programs: GoogleTest's own, but the process ends by TerminateProcess once
// the run's report is written.
//
// Under Wine a process that ends normally (ExitProcess) first tells the Wine server that its
// last thread is gone and only then runs its Unix side's exit: the atexit handlers and
// destructors of the host libraries it loaded, among them the graphics driver, which joins its
// worker threads. The server gives a process about a second for that and then kills it with
// SIGKILL. On a loaded machine the teardown takes longer, and a program whose every case passed
// ends with status -9. TerminateProcess on the own process ends the Unix side at once (_exit),
// with the status given here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The output goes through buffers that the process's end would not flush.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
