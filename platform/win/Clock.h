// The clock behind window timers, thread timers and GetTickCount. Tests may install a virtual clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/win/WinTypes.h"

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, never going back.
    virtual std::uint64_t NowMs() = 0;
    // True for a clock that only moves when told to (loops then do not sleep on real time for timers).
    virtual bool IsVirtual() const { return false; }
};

// The clock in force. The default is the monotonic system clock.
IClock& GetClock();
// Installs a clock (null restores the system clock). The caller keeps it alive while installed.
void SetClock(IClock* clock);

// A clock that tests advance by hand. Advance and Set wake every loop so due timers fire, and every
// SleepMs. Installing a clock (SetClock) restarts the armed timers from the new clock's present time.
class VirtualClock : public IClock {
public:
    explicit VirtualClock(std::uint64_t startMs = 0) : now_(startMs) {}
    std::uint64_t NowMs() override;
    bool IsVirtual() const override { return true; }
    void Advance(std::uint64_t ms);
    void Set(std::uint64_t ms);

private:
    std::atomic<std::uint64_t> now_;
};

// A wrapping 32-bit millisecond count from the clock in force.
DWORD GetTickCount();
// Sleeps on the clock in force (a virtual clock: until it has been advanced far enough).
void SleepMs(DWORD ms);
// The same, but ends early once stop() is true. stop() is checked again whenever WakeSleepers is
// called, so a thread that sets what stop() reads and then calls WakeSleepers ends the sleep at once,
// on a virtual clock that does not move as well as on the system clock.
void SleepMsUnless(DWORD ms, const std::function<bool()>& stop);
void WakeSleepers();
