// Periodic callbacks, each timer on a worker thread of its own.
#pragma once

#include <atomic>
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
    void Stop() { running_.store(false); }
    // Sets running; the service then starts the thread that runs Run.
    void Start() { running_.store(true); }
    bool IsRunning() const { return running_.load(); }
    std::uint32_t Id() const { return id_; }

    // The timer's thread: waits, calls, until stopped.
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
    // sleep null: SleepMs on the clock in force.
    explicit CThreadTimerService(ThreadTimerSleep sleep = {});
    // Stops every timer and joins every timer thread (Shutdown).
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
    // joins keep servicing sent messages, so a callback blocked in a send cannot deadlock it. Safe to
    // call twice. From a callback it cannot wait for that callback's own thread, which then ends alone.
    void Shutdown();

private:
    struct TimerThread;
    void StopAll(bool servicingSends);
    void ReapFinishedLocked(std::vector<std::unique_ptr<TimerThread>>& finished);

    ThreadTimerSleep sleep_;
    std::mutex lock_;
    std::map<std::uint32_t, std::shared_ptr<ThreadTimer>> timers_;
    std::vector<std::unique_ptr<TimerThread>> threads_;
    bool shutDown_ = false;
};

CThreadTimerService& GetThreadTimerService();
