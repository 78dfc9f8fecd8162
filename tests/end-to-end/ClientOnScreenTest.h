// A test fixture around ClientOnScreen: skipped where the X tools are missing, the world prepared
// before each test, and the client's output and threads shown when a test failed.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/end-to-end/ClientOnScreen.h"
#include "tests/end-to-end/ProgramStacks.h"

namespace e2e {

class ClientOnScreenTest : public ::testing::Test, protected ClientOnScreen {
protected:
    void SetUp() override {
        std::string why;
        if (!CanRun(why))
            GTEST_SKIP() << why;
        std::string error;
        ASSERT_TRUE(Prepare(error)) << error;
    }
    void TearDown() override {
        if (HasFailure() && !clientLog_.empty())
            std::cerr << "client output:\n" << ReadTextFile(clientLog_) << "\n";
        if (HasFailure() && client_.Running())
            std::cerr << "the client's threads:\n" << StacksOf(client_.Pid()) << "\n";
    }
};

}  // namespace e2e
