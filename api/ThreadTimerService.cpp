#include "api/ThreadTimerService.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/classlib/WorkerThread.h"
#include "platform/win/Clock.h"

namespace {
constexpr std::uint32_t kSliceMs = 100;
}

ThreadTimer::ThreadTimer(std::uint32_t id, std::uint32_t intervalMs, ThreadTimerCallback callback,
                         void* userData)
    : id_(id), intervalMs_(intervalMs), callback_(callback), userData_(userData) {}

void ThreadTimer::Run(const ThreadTimerSleep& sleep) {
    while (running_.load()) {
        std::uint32_t left = intervalMs_.load();
        do {
            sleep(std::min(left, kSliceMs));
            left -= kSliceMs;  // wraps below zero; the interval check below pulls it back
            std::uint32_t interval = intervalMs_.load();
            if (interval < left) {
                left = interval;
            }
        } while (running_.load() && left > kSliceMs);
        if (running_.load() && callback_ != nullptr) {
            callback_(userData_);
        }
    }
}

// A timer thread the service still has to join; done is set as the thread's last step.
struct CThreadTimerService::TimerThread {
    std::unique_ptr<CWorkerThread> worker;
    std::atomic<bool> done{false};
};

CThreadTimerService::CThreadTimerService(ThreadTimerSleep sleep) : sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](DWORD ms) { SleepMs(ms); };
    }
}

CThreadTimerService::~CThreadTimerService() {
    // Plain joins: at process exit the message queues may already be gone.
    StopAll(false);
}

void CThreadTimerService::Shutdown() {
    // The UI thread calls this; a callback may be blocked sending to it, so keep servicing sends.
    StopAll(true);
}

void CThreadTimerService::StopAll(bool servicingSends) {
    std::vector<std::unique_ptr<TimerThread>> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        shutDown_ = true;
        for (auto& [id, timer] : timers_) {
            timer->Stop();
        }
        timers_.clear();
        threads.swap(threads_);
    }
    for (auto& thread : threads) {
        if (!thread->worker || !thread->worker->Joinable()) {
            continue;
        }
        if (thread->worker->Thread().get_id() == std::this_thread::get_id()) {
            // Called from a callback: this thread cannot join itself. It ends on its own once the
            // callback returns (its timer is stopped); its entry stays alive for its last step.
            thread->worker->Thread().detach();
            (void)thread.release();
        } else if (servicingSends) {
            thread->worker->JoinServicingSends();
        } else {
            thread->worker->Join();
        }
    }
}

void CThreadTimerService::ReapFinishedLocked(std::vector<std::unique_ptr<TimerThread>>& finished) {
    auto firstDone =
        std::stable_partition(threads_.begin(), threads_.end(),
                              [](const std::unique_ptr<TimerThread>& t) { return !t->done.load(); });
    std::move(firstDone, threads_.end(), std::back_inserter(finished));
    threads_.erase(firstDone, threads_.end());
}

int CThreadTimerService::StartTimer(std::uint32_t id, std::uint32_t intervalMs, ThreadTimerCallback callback,
                                    void* userData) {
    std::vector<std::unique_ptr<TimerThread>> finished;  // joined after the lock is released
    std::lock_guard<std::mutex> guard(lock_);
    ReapFinishedLocked(finished);
    if (shutDown_) {
        return 0;
    }
    auto known = timers_.find(id);
    if (known != timers_.end()) {
        known->second->SetInterval(intervalMs);
        return 0;
    }
    auto timer = std::make_shared<ThreadTimer>(id, intervalMs, callback, userData);
    auto entry = std::make_unique<TimerThread>();
    TimerThread* slot = entry.get();
    timer->Start();
    const ThreadTimerSleep& sleep = sleep_;  // the service outlives its threads: it joins them
    std::function<UINT()> proc = [timer, slot, &sleep]() mutable -> UINT {
        timer->Run(sleep);
        timer.reset();
        slot->done.store(true);
        return 0;
    };
    entry->worker = BeginWorkerThread(std::move(proc));
    if (!entry->worker) {
        timer->Stop();
        return 0;
    }
    timers_.emplace(id, std::move(timer));
    threads_.push_back(std::move(entry));
    return 0;
}

int CThreadTimerService::StopTimer(std::uint32_t id) {
    std::vector<std::unique_ptr<TimerThread>> finished;
    std::lock_guard<std::mutex> guard(lock_);
    ReapFinishedLocked(finished);
    auto known = timers_.find(id);
    if (known != timers_.end()) {
        known->second->Stop();
        timers_.erase(known);
    }
    return 0;
}

CThreadTimerService& GetThreadTimerService() {
    static CThreadTimerService service;
    return service;
}
