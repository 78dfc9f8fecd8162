/*
 * Supplies the clock in force: an installed clock held in an atomic pointer, else a lazily made
 * steady system clock. SetClock, VirtualClock::Advance and VirtualClock::Set all end in
 * ClockMoved, which notifies every sleeper and wakes every loop so they check due times again.
 * Sleeps on a virtual clock wait on one shared condition variable until the clock reaches their
 * end, stop() holds, or another clock is installed.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/MessageCore.h"

namespace {

class SystemClock : public IClock {
public:
    std::uint64_t NowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
};

IClock& GetSystemClock() {
    // Never freed, so it stays usable during static destruction; the same holds for the sleepers
    // below.
    static IClock* clock = new SystemClock;
    return *clock;
}

// Null means the system clock.
std::atomic<IClock*> g_clock{nullptr};

struct Sleepers {
    std::mutex mutex;
    std::condition_variable cv;
};

Sleepers& GetSleepers() {
    static Sleepers* sleepers = new Sleepers;
    return *sleepers;
}

void ClockMoved() {
    wincore::NotifyClockSleepers();
    wincore::WakeAllLoops();
}

}  // namespace

void wincore::NotifyClockSleepers() {
    Sleepers& sleepers = GetSleepers();
    { std::lock_guard<std::mutex> lock(sleepers.mutex); }
    sleepers.cv.notify_all();
}

IClock& GetClock() {
    IClock* clock = g_clock.load();
    return clock ? *clock : GetSystemClock();
}

void SetClock(IClock* clock) {
    // Stored before RebaseTimers, so the timers restart from the new clock's present time.
    g_clock.store(clock);
    // Timers armed on the previous clock restart on the new one.
    wincore::RebaseTimers();
    ClockMoved();
}

std::uint64_t VirtualClock::NowMs() {
    return now_.load();
}

void VirtualClock::Advance(std::uint64_t ms) {
    now_.fetch_add(ms);
    ClockMoved();
}

void VirtualClock::Set(std::uint64_t ms) {
    now_.store(ms);
    ClockMoved();
}

DWORD GetTickCount() {
    // Keeps the low 32 bits: a NowMs of 4294967301 gives 5.
    return static_cast<DWORD>(GetClock().NowMs() & 0xFFFFFFFFu);
}

void SleepMsUnless(DWORD ms, const std::function<bool()>& stop) {
    IClock& clock = GetClock();
    Sleepers& sleepers = GetSleepers();
    std::unique_lock<std::mutex> lock(sleepers.mutex);
    if (!clock.IsVirtual()) {
        // On the system clock, the predicate is checked again at each notify, so only WakeSleepers
        // or the timeout ends the wait.
        sleepers.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop(); });
        return;
    }
    const std::uint64_t until = clock.NowMs() + ms;
    // Example: with the virtual clock at 100 and ms 50, the sleep ends once Advance or Set brings
    // NowMs to 150 or more.
    sleepers.cv.wait(lock, [&] { return stop() || &GetClock() != &clock || clock.NowMs() >= until; });
}

void WakeSleepers() {
    wincore::NotifyClockSleepers();
}

void SleepMs(DWORD ms) {
    IClock& clock = GetClock();
    if (!clock.IsVirtual()) {
        // A real-time sleep holds no lock and is not woken by notifies.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const std::uint64_t until = clock.NowMs() + ms;
    Sleepers& sleepers = GetSleepers();
    std::unique_lock<std::mutex> lock(sleepers.mutex);
    // Ends when the clock has moved far enough, or when another clock has been installed.
    sleepers.cv.wait(lock, [&] { return &GetClock() != &clock || clock.NowMs() >= until; });
}
