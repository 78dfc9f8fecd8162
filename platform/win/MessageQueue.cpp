#include "platform/win/MessageQueue.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/win/Clock.h"
#include "platform/win/MessageCore.h"

namespace wincore {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: threads may still use queues while static objects are being destroyed.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

void CompleteSend(const std::shared_ptr<SentMessage>& sent, LRESULT result, bool handled) {
    {
        std::lock_guard<std::mutex> lock(sent->sender->mutex);
        sent->result = result;
        sent->handled = handled;
        sent->done = true;
    }
    sent->sender->cv.notify_one();
}

void ReleaseQueue(const std::shared_ptr<ThreadQueue>& queue) {
    std::deque<std::shared_ptr<SentMessage>> sends;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->alive = false;
        sends.swap(queue->sends);
        queue->posts.clear();
        queue->timers.clear();
        queue->paints.clear();
        queue->quit = false;
    }
    for (const auto& sent : sends) {
        CompleteSend(sent, 0, false);
    }
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.queues.find(queue->threadId);
        if (it != registry.queues.end() && it->second == queue) {
            registry.queues.erase(it);
        }
    }
    DropWindowsOfThread(queue->threadId);
}

// Set once the thread's queue holder is gone (the thread is ending).
thread_local bool t_ending = false;

// Releases the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        t_ending = true;
        if (queue) {
            auto q = std::move(queue);
            ReleaseQueue(q);
        }
    }
};
thread_local QueueHolder t_holder;

void ServiceSend(const std::shared_ptr<SentMessage>& sent) {
    LRESULT result = 0;
    bool handled = false;
    if (sent->task) {
        result = sent->task();
        handled = true;
    } else if (auto record = FindWindowRecord(sent->hwnd);
               record && record->threadId == CurrentThreadId() && !DestructionBegun(record)) {
        result = CallProc(record, sent->message, sent->wParam, sent->lParam);
        handled = true;
    }
    CompleteSend(sent, result, handled);
}

// Queues a send to the record's owner and waits for its result, servicing sends to the calling thread
// meanwhile so that two threads sending to each other do not deadlock.
LRESULT SendAcross(const std::shared_ptr<WindowRecord>& record, std::shared_ptr<SentMessage> sent,
                   bool* handled = nullptr) {
    auto self = CurrentQueue();
    sent->sender = self;
    {
        ThreadQueue& target = *record->queue;
        std::lock_guard<std::mutex> lock(target.mutex);
        // A window being destroyed handles nothing more (its owner may be joining this very thread).
        if (!target.alive || DestructionBegun(record)) {
            return 0;
        }
        target.sends.push_back(sent);
    }
    record->queue->cv.notify_one();

    std::unique_lock<std::mutex> lock(self->mutex);
    while (!sent->done) {
        if (!self->sends.empty()) {
            auto incoming = std::move(self->sends.front());
            self->sends.pop_front();
            lock.unlock();
            ServiceSend(incoming);
            lock.lock();
            continue;
        }
        self->cv.wait(lock);
    }
    if (handled) {
        *handled = sent->handled;
    }
    return sent->result;
}

// A wake-up asked for before a loop starts is stale: the loop checks its condition first anyway.
void ClearWake(ThreadQueue& queue) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.wake = false;
}

enum class PumpResult { Message, Serviced, Idle };

struct PumpOptions {
    bool all = true;         // false: sent messages only
    bool remove = true;      // PM_REMOVE
    bool wait = true;        // block until something arrives
    bool honorWake = false;  // return Serviced on WakeThread (loops with a done predicate)
    std::optional<SteadyClock::time_point> deadline;
};

void FillMessage(MSG* msg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    msg->hwnd = hwnd;
    msg->message = message;
    msg->wParam = wParam;
    msg->lParam = lParam;
    msg->time = GetTickCount();
    msg->pt = POINT{};
}

// One step of a loop: services one sent message, or produces the next posted, quit, timer or paint
// message (in that order), or waits. Sent messages are handled with the queue unlocked.
PumpResult Pump(ThreadQueue& queue, const PumpOptions& options, MSG* out) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    for (;;) {
        if (!queue.sends.empty()) {
            auto sent = std::move(queue.sends.front());
            queue.sends.pop_front();
            lock.unlock();
            ServiceSend(sent);
            return PumpResult::Serviced;
        }
        if (options.honorWake && queue.wake) {
            queue.wake = false;
            return PumpResult::Serviced;
        }
        std::optional<std::uint64_t> waitTimerMs;
        if (options.all) {
            // A close of a window whose handler (or a handler of a window that goes down with it) runs
            // further down this stack waits until those handlers have returned: destroying the window
            // under them, or joining a thread that waits on one of them, would never come back.
            auto post = std::find_if(queue.posts.begin(), queue.posts.end(), [](const MSG& msg) {
                return msg.message != WM_CLOSE || msg.hwnd == nullptr || !HandlerOnStack(msg.hwnd);
            });
            if (post != queue.posts.end()) {
                *out = *post;
                if (options.remove) {
                    if (post->message == WM_CLOSE) {
                        if (auto record = FindWindowRecord(post->hwnd)) {
                            --record->closesQueued;
                        }
                    }
                    queue.posts.erase(post);
                }
                return PumpResult::Message;
            }
            if (queue.quit) {
                FillMessage(out, nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
                if (options.remove) {
                    queue.quit = false;
                }
                return PumpResult::Message;
            }
            IClock& clock = GetClock();
            const std::uint64_t now = clock.NowMs();
            TimerEntry* due = nullptr;
            std::optional<std::uint64_t> nextDue;
            for (auto& timer : queue.timers) {
                if (timer.dueMs <= now && (!due || timer.dueMs < due->dueMs)) {
                    due = &timer;
                }
                if (!nextDue || timer.dueMs < *nextDue) {
                    nextDue = timer.dueMs;
                }
            }
            if (due) {
                FillMessage(out, due->hwnd, WM_TIMER, due->id, 0);
                if (options.remove) {
                    due->dueMs = now + due->intervalMs;
                }
                return PumpResult::Message;
            }
            for (auto it = queue.paints.begin(); it != queue.paints.end(); ++it) {
                const auto& record = *it;
                // A minimised window shows nothing: it paints again once restored.
                if (!record->destroyed.load() && record->visible.load() && !record->iconic.load()) {
                    FillMessage(out, record->handle, WM_PAINT, 0, 0);
                    if (options.remove) {
                        queue.paints.erase(it);
                    }
                    return PumpResult::Message;
                }
            }
            if (nextDue && !clock.IsVirtual()) {
                waitTimerMs = *nextDue - now;
            }
        }
        if (!options.wait) {
            return PumpResult::Idle;
        }
        const auto steadyNow = SteadyClock::now();
        if (options.deadline && steadyNow >= *options.deadline) {
            return PumpResult::Idle;
        }
        std::optional<SteadyClock::time_point> until = options.deadline;
        if (waitTimerMs) {
            auto timerAt = steadyNow + std::chrono::milliseconds(*waitTimerMs);
            if (!until || timerAt < *until) {
                until = timerAt;
            }
        }
        if (until) {
            queue.cv.wait_until(lock, *until);
        } else {
            queue.cv.wait(lock);
        }
    }
}

}  // namespace

DWORD CurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = g_nextThreadId.fetch_add(1);
    }
    return t_threadId;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (t_holder.queue) {
        return t_holder.queue;
    }
    auto queue = std::make_shared<ThreadQueue>(CurrentThreadId());
    if (t_ending) {
        // Code run by the thread's last destructors: a private queue to wait on, reachable by no one.
        return queue;
    }
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.queues[queue->threadId] = queue;
    }
    t_holder.queue = queue;
    return queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.queues.find(threadId);
    return it == registry.queues.end() ? nullptr : it->second;
}

std::size_t QueuedSendCount(DWORD threadId) {
    auto queue = FindQueue(threadId);
    if (!queue) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->sends.size();
}

std::vector<std::shared_ptr<ThreadQueue>> AllQueues() {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::vector<std::shared_ptr<ThreadQueue>> result;
    result.reserve(registry.queues.size());
    for (const auto& entry : registry.queues) {
        result.push_back(entry.second);
    }
    return result;
}

void WakeAllLoops() {
    for (const auto& queue : AllQueues()) {
        // Taking the lock orders this wake after any check the owner made before it started waiting.
        { std::lock_guard<std::mutex> lock(queue->mutex); }
        queue->cv.notify_one();
    }
}

LRESULT RunOnOwner(const std::shared_ptr<WindowRecord>& record, std::function<LRESULT()> task) {
    if (!record || record->destroyed.load()) {
        return 0;
    }
    if (record->threadId == CurrentThreadId()) {
        return task();
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = record->handle;
    sent->task = [record, task = std::move(task)]() -> LRESULT {
        return record->destroyed.load() ? 0 : task();
    };
    return SendAcross(record, std::move(sent));
}

void MarkForPaint(const std::shared_ptr<WindowRecord>& record, const RECT* rect) {
    ThreadQueue& queue = *record->queue;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.alive || record->destroyed.load()) {
            return;
        }
        RECT& u = record->updateRect;
        if (rect == nullptr) {
            record->updateAll = true;
        } else if (rect->right > rect->left && rect->bottom > rect->top) {
            if (u.right <= u.left || u.bottom <= u.top) {
                u = *rect;
            } else {
                u = RECT{std::min(u.left, rect->left), std::min(u.top, rect->top),
                         std::max(u.right, rect->right), std::max(u.bottom, rect->bottom)};
            }
        }
        if (std::find(queue.paints.begin(), queue.paints.end(), record) != queue.paints.end()) {
            return;
        }
        queue.paints.push_back(record);
    }
    queue.cv.notify_one();
}

RECT TakeUpdateRect(const std::shared_ptr<WindowRecord>& record) {
    std::lock_guard<std::mutex> lock(record->queue->mutex);
    const RECT part = record->updateAll ? RECT{} : record->updateRect;
    record->updateAll = false;
    record->updateRect = RECT{};
    return part;
}

namespace {

// Takes the sends waiting for the window out of the queue; the caller holds the queue's mutex.
std::vector<std::shared_ptr<SentMessage>> TakeSendsTo(ThreadQueue& queue, HWND hwnd) {
    std::vector<std::shared_ptr<SentMessage>> taken;
    for (auto it = queue.sends.begin(); it != queue.sends.end();) {
        if ((*it)->hwnd == hwnd) {
            taken.push_back(std::move(*it));
            it = queue.sends.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

}  // namespace

void ReleaseSendsTo(const std::shared_ptr<WindowRecord>& record) {
    std::vector<std::shared_ptr<SentMessage>> released;
    {
        std::lock_guard<std::mutex> lock(record->queue->mutex);
        released = TakeSendsTo(*record->queue, record->handle);
    }
    for (const auto& sent : released) {
        CompleteSend(sent, 0, false);
    }
}

void PurgeWindow(const std::shared_ptr<WindowRecord>& record) {
    ThreadQueue& queue = *record->queue;
    std::vector<std::shared_ptr<SentMessage>> released;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        record->destroyed.store(true);
        HWND hwnd = record->handle;
        std::erase_if(queue.posts, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
        record->closesQueued = 0;
        std::erase_if(queue.timers, [hwnd](const TimerEntry& timer) { return timer.hwnd == hwnd; });
        std::erase(queue.paints, record);
        released = TakeSendsTo(queue, hwnd);
        if (queue.focus == hwnd) {
            queue.focus = nullptr;
        }
        if (queue.active == hwnd) {
            queue.active = nullptr;
        }
    }
    for (const auto& sent : released) {
        CompleteSend(sent, 0, false);
    }
}

void RebaseTimers() {
    const std::uint64_t now = GetClock().NowMs();
    for (const auto& queue : AllQueues()) {
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            for (auto& timer : queue->timers) {
                timer.dueMs = now + timer.intervalMs;
            }
        }
        queue->cv.notify_one();
    }
}

}  // namespace wincore

using namespace wincore;

DWORD GetCurrentThreadId() {
    return CurrentThreadId();
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return FALSE;
    }
    ThreadQueue& queue = *record->queue;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        // A window being destroyed, or whose owner or parent is, takes no more posts: the message would
        // be dropped with the window, so the sender keeps (and frees) whatever it meant to hand over.
        if (!queue.alive || DestructionBegun(record)) {
            return FALSE;
        }
        // Pointer moves merge into the one that waits last for the same window, as the desktop's
        // input does: a busy owner finds the latest position, not a queue filled with old ones.
        if (message == WM_MOUSEMOVE && !queue.posts.empty() && queue.posts.back().message == WM_MOUSEMOVE &&
            queue.posts.back().hwnd == hwnd) {
            queue.posts.back() = msg;
            return TRUE;
        }
        if (queue.posts.size() >= kPostedMessageLimit) {
            return FALSE;
        }
        queue.posts.push_back(msg);
        if (message == WM_CLOSE) {
            // The window's close has begun: a loop waiting for a box or a modal window over it looks
            // again (its close is left queued until the handlers it would pull the window from return).
            ++record->closesQueued;
            queue.wake = true;
        }
    }
    queue.cv.notify_one();
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    return SendMessageW(hwnd, message, wParam, lParam, &handled);
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = false;
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return 0;
    }
    if (record->threadId == CurrentThreadId()) {
        *handled = true;
        return CallProc(record, message, wParam, lParam);
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return SendAcross(record, std::move(sent), handled);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = FindQueue(threadId);
    if (!queue) {
        return FALSE;
    }
    MSG msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (!queue->alive || queue->posts.size() >= kPostedMessageLimit) {
            return FALSE;
        }
        queue->posts.push_back(msg);
    }
    queue->cv.notify_one();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->quit = true;
    queue->quitCode = exitCode;
}

BOOL GetMessageW(MSG* msg, HWND /*hwnd*/, UINT /*filterMin*/, UINT /*filterMax*/) {
    auto queue = CurrentQueue();
    MSG local;
    MSG* out = msg ? msg : &local;
    PumpOptions options;
    while (Pump(*queue, options, out) != PumpResult::Message) {
    }
    return out->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND /*hwnd*/, UINT /*filterMin*/, UINT /*filterMax*/, UINT removeFlags) {
    auto queue = CurrentQueue();
    MSG local;
    MSG* out = msg ? msg : &local;
    PumpOptions options;
    options.wait = false;
    options.remove = (removeFlags & PM_REMOVE) != 0;
    for (;;) {
        switch (Pump(*queue, options, out)) {
            case PumpResult::Message:
                return TRUE;
            case PumpResult::Serviced:
                continue;
            case PumpResult::Idle:
                return FALSE;
        }
    }
}

BOOL TranslateMessage(const MSG* /*msg*/) {
    // Character messages come from the input source already (the display or the test driver).
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) {
        return 0;
    }
    auto record = FindWindowRecord(msg->hwnd);
    if (!record || record->threadId != CurrentThreadId()) {
        return 0;
    }
    return CallProc(record, msg->message, msg->wParam, msg->lParam);
}

BOOL RunNestedLoop(const std::function<bool()>& done) {
    auto queue = CurrentQueue();
    ClearWake(*queue);
    PumpOptions options;
    options.honorWake = true;
    for (;;) {
        if (done && done()) {
            return TRUE;
        }
        MSG msg;
        if (Pump(*queue, options, &msg) != PumpResult::Message) {
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Hand the quit on to the enclosing loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

BOOL WaitServicingSends(const std::function<bool()>& done, DWORD timeoutMs) {
    auto queue = CurrentQueue();
    ClearWake(*queue);
    PumpOptions options;
    options.all = false;
    options.honorWake = true;
    if (timeoutMs != INFINITE) {
        options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    for (;;) {
        if (done()) {
            return TRUE;
        }
        MSG unused;
        if (Pump(*queue, options, &unused) == PumpResult::Idle) {
            return done() ? TRUE : FALSE;
        }
    }
}

namespace {

// Input that a busy window still takes: moves keep the hover look right, releases keep the state of
// buttons and keys pressed before the wait (a release whose press was dropped acts on nothing).
bool KeepsWindowAlive(UINT message) {
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_KEYUP:
            return true;
        default:
            return false;
    }
}

bool IsBusyWindowInput(UINT message) {
    return IsInputMessage(message) || message == WM_MOUSELEAVE;
}

// A press on the window's own close or minimise button: those stay live while the window is busy, as
// a window's frame buttons do, so that the user can always close it.
bool OnWindowButton(const MSG& press) {
    RECT place{};
    if (!GetWindowRect(press.hwnd, &place)) {
        return false;
    }
    const int x = place.left + GET_X_LPARAM(press.lParam);
    const int y = place.top + GET_Y_LPARAM(press.lParam);
    const LRESULT hit = SendMessageW(press.hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    return hit == HTCLOSE || hit == HTMINBUTTON;
}

thread_local bool t_inertInput = false;

// Dispatches input that must start nothing (IsInertInput says so meanwhile).
void DispatchInert(const MSG& msg) {
    const bool outer = t_inertInput;
    t_inertInput = true;
    struct Restore {
        bool value;
        ~Restore() { t_inertInput = value; }
    } restore{outer};
    DispatchMessageW(&msg);
}

}  // namespace

bool IsInertInput() {
    return t_inertInput;
}

BOOL WaitKeepingWindowsAlive(const std::function<bool()>& done, const std::function<void()>& onClose) {
    auto queue = CurrentQueue();
    ClearWake(*queue);
    bool closeReported = false;
    // The window whose own button was pressed during this wait: that press's release is live too.
    HWND buttonPressed = nullptr;
    for (;;) {
        if (done()) {
            return TRUE;
        }
        // Only the close of one of the program's own windows (no owner) ends its work, not a popup's
        // or a box's; a close that had begun before the wait counts as well.
        if (!closeReported && ProgramCloseBegun()) {
            closeReported = true;
            if (onClose) {
                onClose();
            }
            continue;
        }
        std::unique_lock<std::mutex> lock(queue->mutex);
        if (!queue->sends.empty()) {
            auto sent = std::move(queue->sends.front());
            queue->sends.pop_front();
            lock.unlock();
            ServiceSend(sent);
            continue;
        }
        if (queue->wake) {
            queue->wake = false;
            continue;
        }
        // Input is taken out of the posts in order, dropped or dispatched; the rest stays queued.
        std::optional<MSG> input;
        for (auto it = queue->posts.begin(); it != queue->posts.end();) {
            if (it->hwnd != nullptr && IsBusyWindowInput(it->message)) {
                if (it->message == WM_LBUTTONDOWN || KeepsWindowAlive(it->message)) {
                    input = *it;
                    queue->posts.erase(it);
                    break;
                }
                it = queue->posts.erase(it);
                continue;
            }
            ++it;
        }
        if (input) {
            lock.unlock();
            if (input->message == WM_LBUTTONDOWN) {
                if (!OnWindowButton(*input)) {
                    continue;
                }
                buttonPressed = input->hwnd;
                DispatchMessageW(&*input);
            } else if (input->message == WM_LBUTTONUP && input->hwnd == buttonPressed) {
                buttonPressed = nullptr;
                DispatchMessageW(&*input);
            } else {
                // A release of a press made before the wait lets go of what was pressed without
                // acting: no click of it may start a second action inside the first.
                DispatchInert(*input);
            }
            continue;
        }
        std::optional<MSG> paint;
        for (auto it = queue->paints.begin(); it != queue->paints.end(); ++it) {
            const auto& record = *it;
            if (!record->destroyed.load() && record->visible.load() && !record->iconic.load()) {
                MSG msg;
                FillMessage(&msg, record->handle, WM_PAINT, 0, 0);
                paint = msg;
                queue->paints.erase(it);
                break;
            }
        }
        if (paint) {
            lock.unlock();
            DispatchMessageW(&*paint);
            continue;
        }
        queue->cv.wait(lock);
    }
}

void RunKeepingWindowsAlive(const std::function<void()>& work, const std::function<void()>& onClose) {
    if (!ThreadOwnsWindows()) {
        work();
        return;
    }
    std::atomic<bool> finished{false};
    const DWORD caller = GetCurrentThreadId();
    std::thread worker;
    try {
        worker = std::thread([&work, &finished, caller] {
            work();
            finished.store(true);
            WakeThread(caller);
        });
    } catch (const std::system_error&) {
        work();  // no thread to spare
        return;
    }
    WaitKeepingWindowsAlive([&finished] { return finished.load(); }, onClose);
    worker.join();
}

bool ThreadOwnsWindows() {
    return !WindowsOfThread(CurrentThreadId()).empty();
}

void JoinServicingSends(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself; leave it running on its own.
        thread.detach();
        return;
    }
    const DWORD self = GetCurrentThreadId();
    CurrentQueue();
    std::atomic<bool> joined{false};
    // The joiner only blocks in join; the calling thread keeps servicing sends until it is woken.
    std::thread joiner;
    try {
        joiner = std::thread([&thread, &joined, self] {
            thread.join();
            joined.store(true);
            WakeThread(self);
        });
    } catch (const std::system_error&) {
        thread.join();  // no thread to spare: a plain join
        return;
    }
    WaitServicingSends([&joined] { return joined.load(); });
    joiner.join();
}

void WakeThread(DWORD threadId) {
    auto queue = FindQueue(threadId);
    if (!queue) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->wake = true;
    }
    queue->cv.notify_one();
}

void ReleaseThreadQueue() {
    if (auto queue = std::move(t_holder.queue)) {
        t_holder.queue.reset();
        ReleaseQueue(queue);
    }
}
