// Internal state shared by the window table, the thread queues and the timers. Not for use outside
// platform/win and its tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"
#include "platform/win/Window.h"

namespace wincore {

struct ThreadQueue;
struct WindowRecord;

// A message sent from another thread, waiting for (or being handled by) the owner. A task, when set,
// runs on the owner in place of the window procedure (used to carry window operations across threads).
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> task;
    std::shared_ptr<ThreadQueue> sender;
    // Guarded by the sender's queue mutex.
    LRESULT result = 0;
    bool done = false;
    bool handled = false;  // the window procedure (or task) ran
};

struct TimerEntry {
    HWND hwnd = nullptr;  // null: a thread timer
    UINT_PTR id = 0;
    std::uint64_t intervalMs = 0;
    std::uint64_t dueMs = 0;
};

// One thread's queue. Everything but the owner-only fields is guarded by mutex; only the owner thread
// waits on cv.
struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    const DWORD threadId;
    std::mutex mutex;
    std::condition_variable cv;
    bool alive = true;
    std::deque<std::shared_ptr<SentMessage>> sends;
    std::deque<MSG> posts;
    bool quit = false;
    int quitCode = 0;
    bool wake = false;
    std::vector<TimerEntry> timers;
    std::vector<std::shared_ptr<WindowRecord>> paints;  // windows marked for repainting, in order

    // Owner thread only.
    HWND focus = nullptr;
    HWND active = nullptr;
};

struct WindowRecord {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    WindowProc proc;         // fixed after creation
    std::wstring className;  // fixed after creation
    DWORD exStyle = 0;       // fixed after creation
    HWND parent = nullptr;   // fixed after creation
    bool child = false;      // WS_CHILD; fixed after creation

    // Guarded by TableMutex().
    std::wstring text;
    DWORD style = 0;
    RECT rect;
    bool enabled = true;
    std::atomic<bool> iconic{false};  // written under TableMutex(); read by the paint generator
    std::intptr_t userData = 0;

    std::atomic<bool> visible{false};
    // The part marked for repainting since the last BeginPaint; guarded by the owner queue's mutex.
    RECT updateRect;
    bool updateAll = false;
    std::atomic<bool> destroying{false};
    std::atomic<bool> destroyed{false};  // set under the owner queue's mutex
    // Calls of the window procedure on the owner's stack now, and the WM_CLOSE ones among them; written
    // by the owner thread only.
    std::atomic<int> procCalls{0};
    std::atomic<int> closeCalls{0};
    // WM_CLOSE messages posted to the window and not yet taken from the queue; guarded by the owner
    // queue's mutex.
    int closesQueued = 0;

    bool IsTopLevel() const { return !child; }
};

// The window table's lock: it guards the table and the record fields marked above.
std::shared_mutex& TableMutex();

// The calling thread's id (process-unique, never 0, never reused).
DWORD CurrentThreadId();
// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// Number of sent messages waiting in the thread's queue (tests use it to order their steps).
std::size_t QueuedSendCount(DWORD threadId);
// Every live queue.
std::vector<std::shared_ptr<ThreadQueue>> AllQueues();
// Wakes every thread's loop (the clock moved or changed).
void WakeAllLoops();

// A live (not destroyed) window, or null.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd);
// True once DestroyWindow has begun for the window or for any window of the same thread that owns or
// parents it (those go down with it): it takes no more posts.
bool DestructionBegun(const std::shared_ptr<WindowRecord>& record);
// Every window owned by the thread.
std::vector<std::shared_ptr<WindowRecord>> WindowsOfThread(DWORD threadId);
// Whether a call of the procedure of root, or of a window that goes down with it (its children and
// owned popups, theirs, and so on), is on the calling thread's stack: destroying root now would pull
// the window out from under a handler that is still running.
bool HandlerOnStack(HWND root);
// Whether the close of some window of the calling thread without owner or parent (one of the program's
// own windows, not a popup or a box) has begun, as WindowCloseBegun says.
bool ProgramCloseBegun();
// Removes the thread's windows from the table without messages (the thread is ending).
void DropWindowsOfThread(DWORD threadId);

// Calls the window procedure on the calling thread (which must own the window). 0 when destroyed.
LRESULT CallProc(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam);
// Runs task on the window's owner thread: directly when that is the caller, else as a blocking send
// that the owner's loops service. 0 when the window is or becomes destroyed or its thread ends.
LRESULT RunOnOwner(const std::shared_ptr<WindowRecord>& record, std::function<LRESULT()> task);

// Marks the window for a WM_PAINT from its loop.
// rect null: the whole window; otherwise the part to repaint, added to what is marked already.
void MarkForPaint(const std::shared_ptr<WindowRecord>& record, const RECT* rect = nullptr);
// The part marked since the last call (empty: the whole window), and nothing marked afterwards.
RECT TakeUpdateRect(const std::shared_ptr<WindowRecord>& record);
// Removes everything queued for the window (posts, timers, paint mark) and releases its senders with 0.
void PurgeWindow(const std::shared_ptr<WindowRecord>& record);
// Releases with 0 (nothing handled) the senders waiting for the window now.
void ReleaseSendsTo(const std::shared_ptr<WindowRecord>& record);

// Restarts every timer from the new clock's present time (called when the clock is replaced).
void RebaseTimers();
// Wakes threads sleeping in SleepMs on a virtual clock.
void NotifyClockSleepers();

}  // namespace wincore
