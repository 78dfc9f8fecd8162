// SIGTERM turned into WM_CLOSE for the program's main window.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "WinTestSupport.h"
#include "platform/win/TerminationWatch.h"

using namespace wintest;

TEST(TerminationWatch, SignalPostsACloseToTheTargetWindow) {
    TestWindow window;
    std::atomic<HWND> target{nullptr};
    {
        CTerminationWatch watch([&] { return target.load(); });
        // No window yet: the request is kept for the program to act on.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(WaitFor([] { return CTerminationWatch::Requested(); }));
        EXPECT_TRUE(Pump().empty());
        target = window.hwnd();
        ASSERT_EQ(::raise(SIGTERM), 0);
        // The close comes through the queue, as the close button's does.
        ASSERT_TRUE(WaitFor([&] {
            Pump();
            return window.Count(WM_CLOSE) == 1;
        }));
    }
    EXPECT_EQ(window.Count(WM_CLOSE), 1u);
    // After the watch the signal has its default action again.
    struct sigaction action {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}
