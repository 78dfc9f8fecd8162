// Window and thread timers, the clock behind them, and the order of generated messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"

using namespace wintest;

namespace {

constexpr UINT WM_TEST_POST = WM_USER + 1;

// The timer messages the calling thread's queue gives now, as (hwnd, id) pairs.
std::vector<std::pair<HWND, UINT_PTR>> Timers() {
    std::vector<std::pair<HWND, UINT_PTR>> result;
    for (const MSG& msg : Pump()) {
        if (msg.message == WM_TIMER) {
            result.emplace_back(msg.hwnd, msg.wParam);
        }
    }
    return result;
}

}  // namespace

TEST(Timer, FiresWhenDueAndRepeats) {
    VirtualClockScope scope;
    TestWindow window;
    ASSERT_EQ(SetTimer(window.hwnd(), 5, 100), 5u);
    using Fired = std::vector<std::pair<HWND, UINT_PTR>>;
    struct Step {
        std::uint64_t advance;
        std::size_t expected;
    } steps[] = {{0, 0}, {99, 0},  {1, 1},  {0, 0}, {99, 0},
                 {1, 1}, {250, 1}, {99, 0}, {1, 1}};  // the next period starts when the late one is generated
    int i = 0;
    for (const auto& step : steps) {
        scope.clock.Advance(step.advance);
        Fired fired = Timers();
        ASSERT_EQ(fired.size(), step.expected) << "step " << i;
        if (!fired.empty()) {
            EXPECT_EQ(fired[0], (std::pair<HWND, UINT_PTR>{window.hwnd(), 5})) << "step " << i;
        }
        ++i;
    }
    EXPECT_EQ(window.Count(WM_TIMER), 4u);
    EXPECT_TRUE(KillTimer(window.hwnd(), 5));
}

TEST(Timer, ALateLoopGetsOneTimerMessageNotABacklog) {
    VirtualClockScope scope;
    TestWindow window;
    SetTimer(window.hwnd(), 1, 100);
    scope.clock.Advance(1000);  // ten intervals
    EXPECT_EQ(Timers().size(), 1u);
    scope.clock.Advance(99);
    EXPECT_EQ(Timers().size(), 0u);
    scope.clock.Advance(1);
    EXPECT_EQ(Timers().size(), 1u);
}

TEST(Timer, RearmingReplacesTheIntervalAndRestarts) {
    VirtualClockScope scope;
    TestWindow window;
    SetTimer(window.hwnd(), 9, 1000);
    scope.clock.Advance(600);
    EXPECT_EQ(SetTimer(window.hwnd(), 9, 200), 9u);  // restarts at 200 from now
    scope.clock.Advance(199);
    EXPECT_TRUE(Timers().empty());
    scope.clock.Advance(1);
    EXPECT_EQ(Timers().size(), 1u);
    scope.clock.Advance(200);
    EXPECT_EQ(Timers().size(), 1u);
    // Re-arming with the same interval restarts it too.
    scope.clock.Advance(150);
    SetTimer(window.hwnd(), 9, 200);
    scope.clock.Advance(150);
    EXPECT_TRUE(Timers().empty());
    scope.clock.Advance(50);
    EXPECT_EQ(Timers().size(), 1u);
}

TEST(Timer, KillTimerStopsItAndUnknownTimersFail) {
    VirtualClockScope scope;
    TestWindow window;
    TestWindow other;
    SetTimer(window.hwnd(), 1, 100);
    SetTimer(window.hwnd(), 2, 100);
    SetTimer(other.hwnd(), 1, 100);
    EXPECT_TRUE(KillTimer(window.hwnd(), 1));
    EXPECT_FALSE(KillTimer(window.hwnd(), 1));
    EXPECT_FALSE(KillTimer(window.hwnd(), 3));
    EXPECT_FALSE(KillTimer(nullptr, 2));  // a window timer is not a thread timer
    scope.clock.Advance(100);
    auto fired = Timers();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(window.Count(WM_TIMER), 1u);
    EXPECT_EQ(window.Messages().back().wParam, 2u);
    EXPECT_EQ(other.Count(WM_TIMER), 1u);
}

TEST(Timer, TimersOfADestroyedWindowStopAndCannotBeSet) {
    VirtualClockScope scope;
    HWND gone;
    {
        TestWindow window;
        gone = window.hwnd();
        SetTimer(gone, 1, 100);
    }
    scope.clock.Advance(500);
    EXPECT_TRUE(Timers().empty());
    EXPECT_EQ(SetTimer(gone, 1, 100), 0u);
    EXPECT_FALSE(KillTimer(gone, 1));
}

TEST(Timer, ThreadTimersGetNewIdsAndArriveWithoutWindow) {
    VirtualClockScope scope;
    UINT_PTR first = SetTimer(nullptr, 0, 100);
    UINT_PTR second = SetTimer(nullptr, 1224, 300);  // the asked-for id is not used
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    scope.clock.Advance(100);
    EXPECT_EQ(Timers(), (std::vector<std::pair<HWND, UINT_PTR>>{{nullptr, first}}));
    scope.clock.Advance(200);
    auto fired = Timers();
    ASSERT_EQ(fired.size(), 2u);  // both due: the one due earlier first
    EXPECT_EQ(fired[0].first, nullptr);
    EXPECT_EQ(fired[0].second, first);
    EXPECT_EQ(fired[1].second, second);
    // Its own id re-arms it.
    EXPECT_EQ(SetTimer(nullptr, first, 1000), first);
    EXPECT_TRUE(KillTimer(nullptr, second));
    EXPECT_FALSE(KillTimer(nullptr, second));
    scope.clock.Advance(999);
    EXPECT_TRUE(Timers().empty());
    scope.clock.Advance(1);
    EXPECT_EQ(Timers().size(), 1u);
    EXPECT_TRUE(KillTimer(nullptr, first));
}

// Advancing the virtual clock wakes a loop that is blocked waiting, with no real-time timeout.
TEST(Timer, AdvancingTheVirtualClockWakesAWaitingLoop) {
    VirtualClockScope scope;
    std::atomic<int> ticks{0};
    std::atomic<DWORD> workerId{0};
    std::thread worker([&] {
        UINT_PTR id = SetTimer(nullptr, 0, 60000);
        workerId = GetCurrentThreadId();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_TIMER && msg.wParam == id) {
                if (++ticks == 2) {
                    PostQuitMessage(0);
                }
            }
        }
    });
    ASSERT_TRUE(WaitFor([&] { return workerId.load() != 0; }));
    scope.clock.Advance(60000);
    ASSERT_TRUE(WaitFor([&] { return ticks.load() == 1; }));
    scope.clock.Advance(60000);
    worker.join();
    EXPECT_EQ(ticks.load(), 2);
}

TEST(Timer, RealClockTimerEndsAWaitingGetMessage) {
    TestWindow window;
    SetTimer(window.hwnd(), 3, 10);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 3u);
    KillTimer(window.hwnd(), 3);
}

TEST(Timer, InstallingAClockRestartsArmedTimersOnIt) {
    TestWindow window;
    SetTimer(window.hwnd(), 1, 100);  // armed on the system clock
    VirtualClockScope scope(5);
    EXPECT_TRUE(Timers().empty());
    scope.clock.Advance(100);
    EXPECT_EQ(Timers().size(), 1u);
    KillTimer(window.hwnd(), 1);
}

TEST(Clock, GetTickCountIsTheLow32BitsOfTheClock) {
    VirtualClockScope scope;
    struct Case {
        std::uint64_t now;
        DWORD tick;
    } cases[] = {
        {0, 0},
        {123456, 123456},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {0x100000000ull, 0},
        {0x100000005ull, 5},
        {0x2FFFFFFFEull, 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        scope.clock.Set(c.now);
        EXPECT_EQ(GetTickCount(), c.tick) << c.now;
    }
    // Differences of tick counts stay right across the wrap.
    scope.clock.Set(0xFFFFFFFFull - 4);
    DWORD before = GetTickCount();
    scope.clock.Advance(10);
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 10u);
}

TEST(Clock, TimersKeepWorkingAcrossTheTickWrap) {
    VirtualClockScope scope(0xFFFFFFFFull - 50);
    TestWindow window;
    SetTimer(window.hwnd(), 1, 100);
    scope.clock.Advance(99);
    EXPECT_TRUE(Timers().empty());
    scope.clock.Advance(1);
    EXPECT_EQ(Timers().size(), 1u);
}

TEST(Clock, SleepMsOnAVirtualClockEndsWhenTheClockReachesIt) {
    VirtualClockScope scope(0);
    std::atomic<bool> woke{false};
    std::atomic<bool> started{false};
    std::thread sleeper([&] {
        started = true;
        SleepMs(1000);
        woke = true;
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    // Move the clock in small steps until the sleeper is through: it must not end before 1000 ms
    // have passed on the clock after it started sleeping.
    std::uint64_t advanced = 0;
    while (!woke.load() && advanced < 100000) {
        scope.clock.Advance(10);
        advanced += 10;
        std::this_thread::yield();
    }
    sleeper.join();
    EXPECT_GE(advanced, 1000u);
}

// Generated messages come after every send and post: timers first, then paint.
TEST(MessageOrder, SendsThenPostsThenTimersThenPaint) {
    VirtualClockScope scope;
    TestWindow window({}, WS_POPUP | WS_VISIBLE);
    Pump();  // the paint of the new window
    window.Clear();
    SetTimer(window.hwnd(), 1, 100);
    scope.clock.Advance(100);
    InvalidateRect(window.hwnd(), nullptr, TRUE);
    PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0);
    constexpr UINT WM_TEST_SEND = WM_USER + 2;
    std::thread worker([&] { SendMessageW(window.hwnd(), WM_TEST_SEND, 0, 0); });
    ASSERT_TRUE(WaitFor([&] {
        MSG peek;
        // Any peek services the send first; the post must still be there afterwards.
        PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
        return window.Count(WM_TEST_SEND) == 1;
    }));
    worker.join();
    Pump();
    EXPECT_EQ(window.Ids(), (std::vector<UINT>{WM_TEST_SEND, WM_TEST_POST, WM_TIMER, WM_PAINT}));
    KillTimer(window.hwnd(), 1);
}

TEST(Paint, InvalidateGivesOnePaintWhenIdleAndOnlyWhileVisible) {
    TestWindow window;  // hidden
    InvalidateRect(window.hwnd(), nullptr, TRUE);
    InvalidateRect(window.hwnd(), nullptr, TRUE);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 0u);
    ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 1u);  // two marks, one paint
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 1u);
    InvalidateRect(window.hwnd(), nullptr, FALSE);
    EXPECT_TRUE(UpdateWindow(window.hwnd()));  // paints at once
    EXPECT_EQ(window.Count(WM_PAINT), 2u);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 2u);
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, FALSE));
}

// The part to repaint: marks add up until a paint takes them; a whole-window mark (or none, for a paint
// nobody marked) reads as an empty rectangle.
TEST(Paint, MarkedPartsAddUpUntilThePaintTakesThem) {
    std::vector<RECT> parts;
    TestWindow window(
        [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_PAINT) {
                PAINTSTRUCT ps;
                BeginPaint(hwnd, &ps);
                parts.push_back(ps.rcPaint);
                EndPaint(hwnd, &ps);
            }
            return 0;
        },
        WS_POPUP | WS_VISIBLE);
    Pump();  // the new window's own paint: all of it
    const RECT a{10, 20, 30, 40}, b{25, 5, 60, 30};
    InvalidateRect(window.hwnd(), &a, FALSE);
    InvalidateRect(window.hwnd(), &b, FALSE);
    Pump();
    InvalidateRect(window.hwnd(), &a, FALSE);
    InvalidateRect(window.hwnd(), nullptr, FALSE);
    Pump();
    SendMessageW(window.hwnd(), WM_PAINT, 0, 0);
    auto same = [](const RECT& x, const RECT& y) {
        return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
    };
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(same(parts[0], RECT{}));
    EXPECT_TRUE(same(parts[1], RECT{10, 5, 60, 40}));
    EXPECT_TRUE(same(parts[2], RECT{}));
    EXPECT_TRUE(same(parts[3], RECT{}));
}

// A minimised window shows nothing: it is not painted until it is restored, and then once.
TEST(Paint, MinimisedWindowPaintsOnlyOnceRestored) {
    TestWindow window({}, WS_POPUP | WS_VISIBLE);
    Pump();
    ShowWindow(window.hwnd(), SW_MINIMIZE);
    window.Clear();
    InvalidateRect(window.hwnd(), nullptr, FALSE);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 0u);
    ShowWindow(window.hwnd(), SW_RESTORE);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 1u);
    // Restored without a mark of its own, it still repaints what it missed.
    ShowWindow(window.hwnd(), SW_MINIMIZE);
    Pump();
    ShowWindow(window.hwnd(), SW_RESTORE);
    Pump();
    EXPECT_EQ(window.Count(WM_PAINT), 2u);
}
