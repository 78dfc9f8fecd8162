// Worker threads of the class library, started with normal priority.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win/WinTypes.h"

using WorkerProc = UINT (*)(void* param);

// A started worker: joinable through Join (or JoinServicingSends on a UI thread).
class CWorkerThread {
public:
    explicit CWorkerThread(std::thread thread);
    CWorkerThread(std::thread thread, DWORD threadId);
    ~CWorkerThread();  // joins if still joinable (detaches when run on the worker itself)
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    DWORD GetThreadId() const { return threadId_; }
    void Join();
    // Joins while servicing sent messages (for the UI thread).
    void JoinServicingSends();
    bool Joinable() const { return thread_.joinable(); }
    std::thread& Thread() { return thread_; }

private:
    std::thread thread_;
    DWORD threadId_ = 0;
};

// Takes the worker out of slot under mutex, then joins it servicing sends with mutex let go, so that the
// worker can take the lock meanwhile. Nothing when the slot is empty.
template <typename Mutex>
void TakeAndJoinServicingSends(Mutex& mutex, std::unique_ptr<CWorkerThread>& slot) {
    std::unique_ptr<CWorkerThread> thread;
    {
        std::lock_guard<Mutex> lock(mutex);
        thread = std::move(slot);
    }
    if (thread)
        thread->JoinServicingSends();
}

// Starts proc(param) on a new thread and returns once the thread's id (GetCurrentThreadId on the new
// thread) is known. Returns null when the thread could not be started.
std::unique_ptr<CWorkerThread> BeginWorkerThread(WorkerProc proc, void* param);
std::unique_ptr<CWorkerThread> BeginWorkerThread(std::function<UINT()> proc);
