#include "platform/win/Timer.h"

#include <algorithm>

#include "platform/win/Clock.h"
#include "platform/win/MessageCore.h"

namespace {

// The shortest interval a timer runs at, so that a zero interval cannot keep a loop busy for ever.
constexpr UINT kMinimumIntervalMs = 10;

std::atomic<UINT_PTR> g_nextThreadTimerId{0x1000};

// Arms (or re-arms) timer id in the queue. Returns false when the queue has ended or the window is gone.
bool Arm(wincore::ThreadQueue& queue, const wincore::WindowRecord* window, HWND hwnd, UINT_PTR id,
         UINT elapseMs, bool mustExist) {
    const std::uint64_t interval = std::max(elapseMs, kMinimumIntervalMs);
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.alive || (window && window->destroyed.load())) {
            return false;
        }
        const std::uint64_t due = GetClock().NowMs() + interval;
        auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                               [&](const wincore::TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != queue.timers.end()) {
            it->intervalMs = interval;
            it->dueMs = due;
        } else if (mustExist) {
            return false;
        } else {
            queue.timers.push_back(wincore::TimerEntry{hwnd, id, interval, due});
        }
    }
    queue.cv.notify_one();
    return true;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void* /*reserved*/) {
    if (hwnd) {
        auto record = wincore::FindWindowRecord(hwnd);
        if (!record) {
            return 0;
        }
        // A window timer belongs to the window's owner, whose loop generates its WM_TIMER.
        return Arm(*record->queue, record.get(), hwnd, id, elapseMs, false) ? id : 0;
    }
    auto queue = wincore::CurrentQueue();
    // An id of one of this thread's timers re-arms it; anything else makes a new thread timer.
    if (id != 0 && Arm(*queue, nullptr, nullptr, id, elapseMs, true)) {
        return id;
    }
    const UINT_PTR newId = g_nextThreadTimerId.fetch_add(1);
    return Arm(*queue, nullptr, nullptr, newId, elapseMs, false) ? newId : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<wincore::ThreadQueue> queue;
    if (hwnd) {
        auto record = wincore::FindWindowRecord(hwnd);
        if (!record) {
            return FALSE;
        }
        queue = record->queue;
    } else {
        queue = wincore::CurrentQueue();
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    auto removed = std::erase_if(queue->timers,
                                 [&](const wincore::TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
    return removed > 0 ? TRUE : FALSE;
}
