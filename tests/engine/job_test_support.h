#pragma once
// Shared by the job, batch and event tests: the engine double loaded through the real binding,
// reset before each test.
#include <gtest/gtest.h>

#include "engine/engine_binding.h"
#include "tests/double/engine_double_client.h"

// The binding of this process, bound once (loads the double beside the executable).
inline EngineDoubleClient& DoubleEngine()
{
    static EngineDoubleClient client(BindEngine()->module);
    return client;
}

// Resets the double before each test; a missing double fails the test.
class DoubleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DoubleEngine().Ready()) << "engine double not loaded";
        DoubleEngine().Reset();
    }
    void TearDown() override
    {
        if (DoubleEngine().Ready()) DoubleEngine().Reset();
    }
    EngineDoubleClient& engine() { return DoubleEngine(); }
};
