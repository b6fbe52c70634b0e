#include <thread>

#include <gtest/gtest.h>

#include "engine/com_apartment.h"

namespace {

// What a fresh CoInitializeEx answers on this thread, undone again.
HRESULT ProbeApartment(DWORD model)
{
    const HRESULT result = CoInitializeEx(nullptr, model);
    if (SUCCEEDED(result)) CoUninitialize();
    return result;
}

}  // namespace

TEST(ComApartment, AJobThreadIsInAnApartmentForTheCallAndLeftCleanAfterIt)
{
    HRESULT inside = E_FAIL, after = E_FAIL, nested = E_FAIL;
    bool ready = false;
    std::thread job([&] {
        {
            const ComApartment com;
            ready = com.Ready();
            inside = ProbeApartment(COINIT_APARTMENTTHREADED);  // already initialised: S_FALSE
            {
                const ComApartment again;  // a dialog called from inside another
                nested = ProbeApartment(COINIT_APARTMENTTHREADED);
            }
        }
        // Balanced: the thread can still join the multithreaded apartment afterwards.
        after = ProbeApartment(COINIT_MULTITHREADED);
    });
    job.join();
    EXPECT_TRUE(ready);
    EXPECT_EQ(inside, S_FALSE);
    EXPECT_EQ(nested, S_FALSE);
    EXPECT_EQ(after, S_OK);
}

TEST(ComApartment, AThreadInTheMultithreadedApartmentIsLeftAsItWas)
{
    HRESULT after = E_FAIL;
    bool ready = false;
    std::thread job([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const ComApartment com;
            ready = com.Ready();
        }
        after = ProbeApartment(COINIT_MULTITHREADED);  // still initialised once, as before
        CoUninitialize();
    });
    job.join();
    EXPECT_TRUE(ready);
    EXPECT_EQ(after, S_FALSE);
}
