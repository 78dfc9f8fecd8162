#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ThreadTimerService.h"
#include "platform/win/Clock.h"
#include "tests/thread_count.h"

namespace {

constexpr std::uint32_t kId = 0x7400;

// Records what a timer thread does: the time it has slept when each call comes. The sleep returns
// at once, so a 10-second interval runs in microseconds.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    CThreadTimerService* service = nullptr;
    std::uint64_t slept = 0;  // ms slept in total
    unsigned slices = 0;      // sleep calls
    unsigned longestSlice = 0;
    std::vector<std::uint64_t> callsAt;  // slept total at each call of the first callback
    std::vector<std::uint64_t> otherCallsAt;
    unsigned stopAfter = 2;  // the first callback stops its timer after this many calls
    unsigned stops = 0;      // stops the first callback has made
    // Optional hook run inside the sleep, after the slice has been counted.
    std::function<void(Probe&)> duringSleep;

    void Sleep(DWORD ms) {
        std::function<void(Probe&)> hook;
        {
            std::lock_guard<std::mutex> guard(mutex);
            slept += ms;
            ++slices;
            longestSlice = std::max<unsigned>(longestSlice, ms);
            hook = duringSleep;
        }
        if (hook) {
            hook(*this);
        }
    }

    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), done);
    }

    static void OnTimer(void* data) {
        auto* probe = static_cast<Probe*>(data);
        bool stop;
        {
            std::lock_guard<std::mutex> guard(probe->mutex);
            probe->callsAt.push_back(probe->slept);
            stop = probe->callsAt.size() >= probe->stopAfter;
        }
        if (stop) {
            probe->service->StopTimer(kId);  // a callback stopping its own timer
            std::lock_guard<std::mutex> guard(probe->mutex);
            ++probe->stops;
        }
        probe->changed.notify_all();
    }

    static void OnOtherTimer(void* data) {
        auto* probe = static_cast<Probe*>(data);
        {
            std::lock_guard<std::mutex> guard(probe->mutex);
            probe->otherCallsAt.push_back(probe->slept);
        }
        probe->service->StopTimer(kId);
        probe->changed.notify_all();
    }
};

struct TimerFixture {
    Probe probe;
    std::unique_ptr<CThreadTimerService> service;

    TimerFixture() {
        service = std::make_unique<CThreadTimerService>([this](DWORD ms) { probe.Sleep(ms); });
        probe.service = service.get();
    }
};

struct WaitCase {
    std::uint32_t intervalMs;
    std::uint64_t waitMs;
};

TEST(ThreadTimerService, WaitBeforeEachCallFollowsTheSliceFormula) {
    const WaitCase cases[] = {
        {0, 0},     {1, 1},     {50, 50},   {99, 99},   {100, 100},   {101, 100},    {150, 100},
        {199, 100}, {200, 100}, {201, 200}, {250, 200}, {5000, 4900}, {10000, 9900},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        TimerFixture f;
        EXPECT_EQ(f.service->StartTimer(kId, c.intervalMs, &Probe::OnTimer, &f.probe), 0);
        ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.callsAt.size() >= 2; }));
        f.service.reset();  // joins the timer thread
        ASSERT_EQ(f.probe.callsAt.size(), 2u) << "a call came after the callback stopped its timer";
        EXPECT_EQ(f.probe.callsAt[0], c.waitMs);
        EXPECT_EQ(f.probe.callsAt[1], 2 * c.waitMs);
        EXPECT_LE(f.probe.longestSlice, 100u);
    }
}

TEST(ThreadTimerService, KnownIdOnlyChangesTheIntervalOfTheRunningTimer) {
    TimerFixture f;
    // Halfway through the first 10000 ms wait, the id is started again with 1000 ms and another
    // callback: the wait left is cut to 1000 ms (nine more slices), and the old callback stays.
    f.probe.duringSleep = [](Probe& p) {
        unsigned slices;
        {
            std::lock_guard<std::mutex> guard(p.mutex);
            slices = p.slices;
        }
        if (slices == 50) {
            EXPECT_EQ(p.service->StartTimer(kId, 1000, &Probe::OnOtherTimer, &p), 0);
        }
    };
    f.service->StartTimer(kId, 10000, &Probe::OnTimer, &f.probe);
    ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.callsAt.size() >= 2; }));
    f.service.reset();
    EXPECT_TRUE(f.probe.otherCallsAt.empty());
    ASSERT_EQ(f.probe.callsAt.size(), 2u);
    EXPECT_EQ(f.probe.callsAt[0], 5000u + 900u);
    EXPECT_EQ(f.probe.callsAt[1], 5000u + 900u + 900u);
}

TEST(ThreadTimerService, LongerIntervalTakesEffectWithTheNextCycle) {
    TimerFixture f;
    f.probe.duringSleep = [](Probe& p) {
        unsigned slices;
        {
            std::lock_guard<std::mutex> guard(p.mutex);
            slices = p.slices;
        }
        if (slices == 2) {
            p.service->StartTimer(kId, 1000, &Probe::OnTimer, &p);
        }
    };
    f.service->StartTimer(kId, 500, &Probe::OnTimer, &f.probe);
    ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.callsAt.size() >= 2; }));
    f.service.reset();
    ASSERT_EQ(f.probe.callsAt.size(), 2u);
    EXPECT_EQ(f.probe.callsAt[0], 400u);
    EXPECT_EQ(f.probe.callsAt[1], 400u + 900u);
}

TEST(ThreadTimerService, StopDuringAWaitEndsTheTimerWithoutAnotherCall) {
    TimerFixture f;
    std::atomic<bool> stopped{false};
    f.probe.stopAfter = 1000;
    // After the first call, the test stops the timer from its own thread while the timer thread is
    // in the middle of its second wait.
    f.probe.duringSleep = [&](Probe& p) {
        std::unique_lock<std::mutex> lock(p.mutex);
        if (p.callsAt.size() == 1 && p.slept == 1000 + 500) {
            p.changed.notify_all();
            p.changed.wait(lock, [&] { return stopped.load(); });
        }
    };
    f.service->StartTimer(kId, 1100, &Probe::OnTimer, &f.probe);
    ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.slept == 1500; }));
    EXPECT_EQ(f.service->StopTimer(kId), 0);
    {
        std::lock_guard<std::mutex> guard(f.probe.mutex);
        stopped = true;
    }
    f.probe.changed.notify_all();
    f.service.reset();
    EXPECT_EQ(f.probe.callsAt.size(), 1u);
    EXPECT_LE(f.probe.slept, 1600u) << "the thread went on sleeping after the stop";
}

TEST(ThreadTimerService, StopOfAnUnknownIdChangesNothing) {
    TimerFixture f;
    f.probe.stopAfter = 3;
    f.service->StartTimer(kId, 300, &Probe::OnTimer, &f.probe);
    EXPECT_EQ(f.service->StopTimer(kId + 1), 0);
    ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.callsAt.size() >= 3; }));
    f.service.reset();
    EXPECT_EQ(f.probe.callsAt.size(), 3u);
}

// The first callback restarts its own timer (stop, then start the same id): a new timer with the
// new callback runs, the old thread makes no further call.
void RestartOwnTimer(void* data) {
    auto* probe = static_cast<Probe*>(data);
    {
        std::lock_guard<std::mutex> guard(probe->mutex);
        probe->callsAt.push_back(probe->slept);
    }
    probe->service->StopTimer(kId);
    probe->service->StartTimer(kId, 200, &Probe::OnOtherTimer, probe);
    probe->changed.notify_all();
}

TEST(ThreadTimerService, CallbackCanRestartItsOwnTimer) {
    TimerFixture f;
    f.service->StartTimer(kId, 1000, &RestartOwnTimer, &f.probe);
    ASSERT_TRUE(f.probe.WaitFor([&] { return !f.probe.otherCallsAt.empty(); }));
    f.service.reset();
    EXPECT_EQ(f.probe.callsAt.size(), 1u);
    ASSERT_EQ(f.probe.otherCallsAt.size(), 1u);
    // The new timer waited its own full 100 ms after the restart (slept totals are shared).
    EXPECT_GE(f.probe.otherCallsAt[0], 900u + 100u);
}

void Nothing(void*) {}

TEST(ThreadTimerService, TeardownAndShutdownJoinEveryTimerThread) {
    const int before = BaselineThreadCount();
    {
        // Real sleeps: the timers are in their 100 ms slices when the service goes.
        CThreadTimerService service;
        service.StartTimer(1, 10000, &Nothing, nullptr);
        service.StartTimer(2, 5000, &Nothing, nullptr);
        service.StartTimer(3, 150, &Nothing, nullptr);
        service.StopTimer(2);  // stopped but perhaps still finishing its slice
        EXPECT_GE(ThreadCount(), before + 2);
    }
    EXPECT_LE(ThreadCountAfterJoins(before), before);

    CThreadTimerService service;
    service.StartTimer(1, 10000, &Nothing, nullptr);
    service.Shutdown();
    EXPECT_LE(ThreadCountAfterJoins(before), before);
    service.StartTimer(4, 10000, &Nothing, nullptr);  // after the shutdown nothing starts
    EXPECT_LE(ThreadCountAfterJoins(before), before);
    service.Shutdown();
}

TEST(ThreadTimerService, ThreadsOfEndedTimersAreReapedWhileRunning) {
    const int before = BaselineThreadCount();
    TimerFixture f;
    for (unsigned round = 0; round < 20; ++round) {
        {
            std::lock_guard<std::mutex> guard(f.probe.mutex);
            f.probe.callsAt.clear();
        }
        f.service->StartTimer(kId, 100, &Probe::OnTimer, &f.probe);
        ASSERT_TRUE(f.probe.WaitFor([&] { return f.probe.stops == round + 1; }));
    }
    // Each start joins the threads that have ended since; at most a few are still winding down (on a
    // loaded machine a stopped timer's thread may take a moment to leave).
    EXPECT_LE(ThreadCountAfterJoins(before + 2), before + 2);
    f.service.reset();
    EXPECT_LE(ThreadCountAfterJoins(before), before);
}

// A callback that stays inside until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::atomic<bool> returned{false};
    CThreadTimerService* service = nullptr;
    bool shutDownInside = false;  // the callback calls Shutdown before it waits

    static void OnTimer(void* data) {
        auto* gate = static_cast<Gate*>(data);
        if (gate->returned.load()) {
            return;  // once is enough
        }
        if (gate->shutDownInside) {
            gate->service->Shutdown();
        }
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::seconds(20), [gate] { return gate->open; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->returned.store(true);
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

void Immediately(DWORD) {}

// However many threads shut the service down at once, none returns while a callback still runs.
TEST(ThreadTimerService, EveryShutdownWaitsForTheRunningCallback) {
    Gate gate;
    CThreadTimerService service(&Immediately);
    service.StartTimer(kId, 100, &Gate::OnTimer, &gate);
    ASSERT_TRUE(gate.WaitEntered());
    std::atomic<int> returnedEarly{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            service.Shutdown();
            returnedEarly += gate.returned.load() ? 0 : 1;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the callers reach their waits
    gate.Open();
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(returnedEarly.load(), 0);
}

// A Shutdown from inside a callback: the service's end still waits for that callback, and joins its
// thread (the sanitizer build's leak check sees a thread entry left behind).
TEST(ThreadTimerService, ShutdownFromACallbackIsWaitedForAndJoined) {
    const int before = BaselineThreadCount();
    Gate gate;
    auto service = std::make_unique<CThreadTimerService>(&Immediately);
    gate.service = service.get();
    gate.shutDownInside = true;
    service->StartTimer(kId, 100, &Gate::OnTimer, &gate);
    service->StartTimer(kId + 1, 100, &Nothing, nullptr);
    ASSERT_TRUE(gate.WaitEntered());
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.Open();
    });
    service.reset();
    EXPECT_TRUE(gate.returned.load());
    opener.join();
    EXPECT_LE(ThreadCountAfterJoins(before), before);
}

// Timer threads sleeping on a virtual clock that nobody advances are woken by the shutdown.
TEST(ThreadTimerService, ShutdownWakesTimersSleepingOnAStoppedVirtualClock) {
    VirtualClock clock(5000);
    SetClock(&clock);
    auto service = std::make_unique<CThreadTimerService>();
    service->StartTimer(1, 10000, &Nothing, nullptr);
    service->StartTimer(2, 50, &Nothing, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both threads in their sleep
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        service->Shutdown();
        finished = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished.load()) << "Shutdown waited for the virtual clock";
    while (!finished) {
        clock.Advance(1000000);  // release a hung shutdown so the test can end
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopper.join();
    service.reset();
    SetClock(nullptr);
}

}  // namespace
