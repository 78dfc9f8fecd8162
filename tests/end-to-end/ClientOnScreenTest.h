// A test fixture around ClientOnScreen: skipped where the X tools are missing, the world prepared
// before each test, and the client's output and threads shown when a test failed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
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
    // A real click on the close button of the window at g: the program ends within moments, cleanly.
    void CloseAndExpectTheEnd(const testx::WindowGeometry& g) {
        const POINT close = ScreenCentreOf(g, L"closebtn");
        ASSERT_GT(close.x, 0);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(x_.Click(close.x, close.y));
        int status = 0;
        ASSERT_TRUE(client_.Wait(20000, status)) << "the client is still running after the click";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cout << "the client ended " << took.count() << " ms after the click\n";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
        EXPECT_LT(took, std::chrono::seconds(15));
    }
    void TearDown() override {
        if (HasFailure() && !clientLog_.empty())
            std::cerr << "client output:\n" << ReadTextFile(clientLog_) << "\n";
        if (HasFailure() && client_.Running())
            std::cerr << "the client's threads:\n" << StacksOf(client_.Pid()) << "\n";
    }
};

}  // namespace e2e
