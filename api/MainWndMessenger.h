// Delivers window messages to the main window from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/win/WinTypes.h"

class CMainWndMessenger {
public:
    // Stores the main window handle. The start routine calls it once, right after it has created
    // the main window; until then the handle is null and nothing is delivered.
    void SetMainWnd(HWND hwnd);
    HWND GetMainWnd() const { return mainWnd_.load(); }

    // Posts and returns at once. Non-zero on success. On failure (no main window yet, or it is gone)
    // nothing was delivered and a record handed over in wParam/lParam still belongs to the caller.
    BOOL PostToMainWnd(UINT message, WPARAM wParam, LPARAM lParam);
    // Blocks until the main window has handled the message and returns the handler's result; 0 when
    // there is no main window (or it goes away meanwhile). Who frees a record handed over depends on
    // the message: the main window's handler frees those its catalogue says it takes over; when nothing
    // was delivered (no main window) the record is still the sender's.
    LRESULT SendToMainWnd(UINT message, WPARAM wParam, LPARAM lParam);
    // The same; delivered says whether the main window handled the message.
    LRESULT SendToMainWnd(UINT message, WPARAM wParam, LPARAM lParam, bool* delivered);

    // Posts a message that must not be lost (a session's state change; no record handed over): when
    // the main window's queue is full it is held here, and so is every held poster's later message,
    // until the main window has room again (PostHeld), so the order stays the posting order. FALSE
    // only when there is no main window (or more than kMaxHeld wait already).
    BOOL PostSurely(UINT message, WPARAM wParam, LPARAM lParam);
    // The same for a message of which only the latest values matter (a queue position): one that a
    // full queue refused replaces the one held last when that is the same message, so a flood keeps
    // only its latest value waiting.
    BOOL PostMerged(UINT message, WPARAM wParam, LPARAM lParam);
    // Posts what is held, as far as the queue takes it. The main window calls it as it takes messages.
    void PostHeld();

    static constexpr std::size_t kMaxHeld = 4096;

private:
    struct Held {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool merges;
    };
    // Under lock_.
    BOOL PostOrHold(UINT message, WPARAM wParam, LPARAM lParam, bool merges);
    void PostHeldLocked();

    std::atomic<HWND> mainWnd_{nullptr};
    std::mutex lock_;
    std::deque<Held> held_;  // under lock_
    std::atomic<bool> anyHeld_{false};
};

CMainWndMessenger& GetMainWndMessenger();
