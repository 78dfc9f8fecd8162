/*
 * Wraps std::thread for the class library. BeginWorkerThread starts a thread and waits until it
 * has reported its own thread id through a promise. It then hands both to a CWorkerThread, whose
 * Join, JoinServicingSends or destructor ends the wait on it.
 */
#include "platform/classlib/WorkerThread.h"

#include <future>
#include <system_error>

#include "platform/win/MessageQueue.h"

CWorkerThread::CWorkerThread(std::thread thread) : thread_(std::move(thread)) {}

CWorkerThread::CWorkerThread(std::thread thread, DWORD threadId)
    : thread_(std::move(thread)), threadId_(threadId) {}

CWorkerThread::~CWorkerThread() {
    if (!thread_.joinable())
        return;
    // A worker that drops its own handle cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void CWorkerThread::Join() {
    // Does nothing on the worker itself or once the thread has been joined.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void CWorkerThread::JoinServicingSends() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        ::JoinServicingSends(thread_);
}

std::unique_ptr<CWorkerThread> BeginWorkerThread(std::function<UINT()> proc) {
    if (!proc)
        return nullptr;
    std::promise<DWORD> started;
    std::future<DWORD> threadId = started.get_future();
    std::thread thread;
    try {
        // The new thread owns the promise, so the starter may return as soon as the id is set.
        thread = std::thread([proc = std::move(proc), started = std::move(started)]() mutable {
            started.set_value(GetCurrentThreadId());
            proc();
        });
    } catch (const std::system_error&) {
        // A thread that cannot be created yields null instead of an exception, and the future is
        // never waited on.
        return nullptr;
    }
    // Blocks until the new thread's set_value, which runs before proc, so the id is known even if
    // proc ends at once.
    DWORD id = threadId.get();
    return std::make_unique<CWorkerThread>(std::move(thread), id);
}

std::unique_ptr<CWorkerThread> BeginWorkerThread(WorkerProc proc, void* param) {
    if (!proc)
        return nullptr;
    // Only the pointer is copied into the closure, not what it points to.
    return BeginWorkerThread([proc, param]() { return proc(param); });
}
