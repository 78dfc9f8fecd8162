// SIGTERM and the program's own requests to end turned into WM_CLOSE for the program's main window.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/TerminationWatch.h"

using namespace wintest;

namespace {

// Takes what the queue holds until a message the test waits for came.
bool PumpUntil(const std::function<bool(const std::vector<MSG>&)>& seen) {
    std::vector<MSG> taken;
    return WaitFor([&] {
        const std::vector<MSG> now = Pump();
        taken.insert(taken.end(), now.begin(), now.end());
        return seen(taken);
    });
}

bool HasQuit(const std::vector<MSG>& taken) {
    return std::any_of(taken.begin(), taken.end(), [](const MSG& m) { return m.message == WM_QUIT; });
}

}  // namespace

TEST(TerminationWatch, SignalPostsACloseToTheTargetWindow) {
    TestWindow window;
    std::atomic<HWND> target{nullptr};
    {
        CTerminationWatch watch([&] { return target.load(); });
        // No window yet: the request is kept for the program to act on, and the UI thread's loop (a box
        // shown before the window) ends.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(WaitFor([] { return CTerminationWatch::Requested(); }));
        EXPECT_TRUE(PumpUntil(HasQuit));
        EXPECT_EQ(window.Count(WM_CLOSE), 0u);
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

// A request from another thread (the display's, when the X server goes) reaches the UI thread as the
// signal does.
TEST(TerminationWatch, RequestFromAnotherThreadReachesTheUiThread) {
    TestWindow window;
    std::atomic<HWND> target{nullptr};
    CTerminationWatch watch([&] { return target.load(); });
    std::thread([] { CTerminationWatch::Request(); }).join();
    EXPECT_TRUE(CTerminationWatch::Requested());
    EXPECT_TRUE(PumpUntil(HasQuit));  // the quit is the watch maker's, not the requesting thread's
    target = window.hwnd();
    std::thread([] { CTerminationWatch::Request(); }).join();
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return window.Count(WM_CLOSE) == 1;
    }));
}

// A SIGTERM and the display's loss at once close the window once: a second WM_CLOSE would reach the
// first close's own wait and give it up.
TEST(TerminationWatch, EachWindowIsClosedOnceWhateverTheRequests) {
    TestWindow first;
    TestWindow second;
    std::atomic<HWND> target{first.hwnd()};
    std::atomic<int> looks{0};  // the watch looks for the window once per request
    CTerminationWatch watch([&] {
        ++looks;
        return target.load();
    });
    ASSERT_EQ(::raise(SIGTERM), 0);
    std::thread([] { CTerminationWatch::Request(); }).join();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return looks == 3; }));
    Pump();
    EXPECT_EQ(first.Count(WM_CLOSE), 1u);
    // Another window is closed in its turn.
    target = second.hwnd();
    CTerminationWatch::Request();
    ASSERT_TRUE(WaitFor([&] {
        Pump();
        return second.Count(WM_CLOSE) == 1;
    }));
    EXPECT_EQ(first.Count(WM_CLOSE), 1u);
}
