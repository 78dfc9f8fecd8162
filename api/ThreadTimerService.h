// Periodic callbacks, each timer on a worker thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/WinTypes.h"

class CWorkerThread;

using ThreadTimerCallback = void (*)(void* userData);
// How a timer thread sleeps one slice (at most 100 ms). Replaceable for tests.
using ThreadTimerSleep = std::function<void(DWORD ms)>;

// One running timer. Its thread reads intervalMs and running while other threads write them.
class ThreadTimer {
public:
    ThreadTimer(std::uint32_t id, std::uint32_t intervalMs, ThreadTimerCallback callback, void* userData);

    void SetInterval(std::uint32_t intervalMs) { intervalMs_.store(intervalMs); }
    // Also ends a sleep on the clock at once (a virtual clock that is not advanced included).
    void Stop();
    // Sets running; the service then starts the thread that runs Run.
    void Start() { running_.store(true); }
    bool IsRunning() const { return running_.load(); }
    std::uint32_t Id() const { return id_; }

    // The timer's thread: waits, calls, until stopped. sleep null: SleepMsUnless on the clock in force.
    void Run(const ThreadTimerSleep& sleep);

private:
    std::uint32_t id_;
    std::atomic<std::uint32_t> intervalMs_;
    std::atomic<bool> running_{false};
    ThreadTimerCallback callback_;
    void* userData_;
};

class CThreadTimerService {
public:
    // sleep null: sleeps on the clock in force, cut short when the timer stops.
    explicit CThreadTimerService(ThreadTimerSleep sleep = {});
    // Stops every timer and waits until every timer thread has ended, also those a Shutdown under way
    // on another thread is joining, and until that Shutdown has returned.
    ~CThreadTimerService();
    CThreadTimerService(const CThreadTimerService&) = delete;
    CThreadTimerService& operator=(const CThreadTimerService&) = delete;

    // Unknown id: starts a timer on a new thread. Known id: only its interval changes. Returns 0.
    // After Shutdown no timer starts.
    int StartTimer(std::uint32_t id, std::uint32_t intervalMs, ThreadTimerCallback callback, void* userData);
    // Stops the timer (no call follows; a call under way completes). Does not wait. Returns 0.
    int StopTimer(std::uint32_t id);

    // Stops every timer and joins every timer thread; afterwards StartTimer starts nothing. The
    // application calls it on the UI thread before the globals the callbacks use are destroyed; the
    // joins keep servicing sent messages, so a callback blocked in a send cannot deadlock it. Every
    // caller returns only when no callback runs any more, a second caller while the first still joins
    // included. From a callback it waits for every other timer thread; the callback's own thread is
    // joined later (by the next Shutdown, a later start or the destructor).
    void Shutdown();

private:
    struct TimerThread;
    void StopAll(bool servicingSends);
    void ReapFinishedLocked(std::vector<std::unique_ptr<TimerThread>>& finished);
    // The thread proc's last step: marks the entry done and wakes whoever waits for the threads to end.
    void ThreadEnded(TimerThread* slot);

    ThreadTimerSleep sleep_;
    std::mutex lock_;
    std::map<std::uint32_t, std::shared_ptr<ThreadTimer>> timers_;
    std::vector<std::unique_ptr<TimerThread>> threads_;
    bool shutDown_ = false;
    std::condition_variable changed_;  // live_ or stopping_ went down
    int live_ = 0;                     // timer threads started and not yet ended
    int stopping_ = 0;                 // StopAll calls under way
    std::vector<DWORD> waiters_;       // threads waiting in WaitServicingSends for live_ to drop
};

CThreadTimerService& GetThreadTimerService();
