#include "api/ThreadTimerService.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/classlib/WorkerThread.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"

namespace {
constexpr std::uint32_t kSliceMs = 100;
}

ThreadTimer::ThreadTimer(std::uint32_t id, std::uint32_t intervalMs, ThreadTimerCallback callback,
                         void* userData)
    : id_(id), intervalMs_(intervalMs), callback_(callback), userData_(userData) {}

void ThreadTimer::Stop() {
    running_.store(false);
    WakeSleepers();
}

void ThreadTimer::Run(const ThreadTimerSleep& sleep) {
    const auto slice = [&](std::uint32_t ms) {
        if (sleep) {
            sleep(ms);
        } else {
            SleepMsUnless(ms, [this] { return !running_.load(); });
        }
    };
    while (running_.load()) {
        std::uint32_t left = intervalMs_.load();
        do {
            slice(std::min(left, kSliceMs));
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

namespace {
// The service whose timer runs on this thread (a callback calling Shutdown must not wait for itself).
thread_local const CThreadTimerService* t_timerOf = nullptr;
}  // namespace

CThreadTimerService::CThreadTimerService(ThreadTimerSleep sleep) : sleep_(std::move(sleep)) {}

CThreadTimerService::~CThreadTimerService() {
    // Plain joins: at process exit the message queues may already be gone.
    StopAll(false);
    // A Shutdown under way on another thread still uses the members until it returns.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return stopping_ == 0; });
}

void CThreadTimerService::Shutdown() {
    // The UI thread calls this; a callback may be blocked sending to it, so keep servicing sends.
    StopAll(true);
}

void CThreadTimerService::ThreadEnded(TimerThread* slot) {
    std::vector<DWORD> wake;
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot->done.store(true);
        --live_;
        wake = waiters_;
        changed_.notify_all();  // under the lock: a waiting destructor cannot free changed_ first
    }
    // Only locals from here on: the service may be gone.
    for (DWORD id : wake) {
        WakeThread(id);
    }
}

void CThreadTimerService::StopAll(bool servicingSends) {
    const bool fromCallback = t_timerOf == this;
    std::vector<std::unique_ptr<TimerThread>> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++stopping_;
        shutDown_ = true;
        for (auto& [id, timer] : timers_) {
            timer->Stop();
        }
        timers_.clear();
        // The caller's own thread cannot be joined here; its entry stays for a later join.
        std::vector<std::unique_ptr<TimerThread>> own;
        for (auto& thread : threads_) {
            auto& to = thread->worker->Thread().get_id() == std::this_thread::get_id() ? own : threads;
            to.push_back(std::move(thread));
        }
        threads_.swap(own);
    }
    for (auto& thread : threads) {
        if (!thread->worker->Joinable()) {
            continue;
        }
        if (servicingSends) {
            thread->worker->JoinServicingSends();
        } else {
            thread->worker->Join();
        }
    }
    // Threads another caller took are joined by it; wait until they have ended as well.
    const int own = fromCallback ? 1 : 0;
    if (servicingSends) {
        const DWORD self = GetCurrentThreadId();
        {
            std::lock_guard<std::mutex> guard(lock_);
            waiters_.push_back(self);
        }
        WaitServicingSends([this, own] {
            std::lock_guard<std::mutex> guard(lock_);
            return live_ <= own;
        });
        std::lock_guard<std::mutex> guard(lock_);
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), self));
    } else {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this, own] { return live_ <= own; });
    }
    std::lock_guard<std::mutex> guard(lock_);
    --stopping_;
    changed_.notify_all();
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
    const ThreadTimerSleep& sleep = sleep_;  // the service outlives its threads: it waits for them
    std::function<UINT()> proc = [this, timer, slot, &sleep]() mutable -> UINT {
        t_timerOf = this;
        timer->Run(sleep);
        timer.reset();
        ThreadEnded(slot);
        return 0;
    };
    ++live_;
    entry->worker = BeginWorkerThread(std::move(proc));
    if (!entry->worker) {
        --live_;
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
