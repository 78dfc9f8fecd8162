/*
 * Posts and sends messages to the main window through a handle stored atomically. Messages that
 * PostMessageW refuses are kept in a bounded FIFO and go out later in posting order. PostSurely
 * and PostMerged lock lock_ and share PostOrHold, which first drains the held queue and posts
 * directly only when nothing is still held. anyHeld_ mirrors whether held_ is non-empty, so
 * PostHeld can return without taking the lock. SetMainWnd discards everything held.
 */
#include "api/MainWndMessenger.h"

#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

void CMainWndMessenger::SetMainWnd(HWND hwnd) {
    std::lock_guard<std::mutex> guard(lock_);
    mainWnd_.store(hwnd);
    // What waited for the last window went with it.
    held_.clear();
    anyHeld_.store(false);
}

BOOL CMainWndMessenger::PostToMainWnd(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = mainWnd_.load();
    if (hwnd == nullptr) {
        return FALSE;
    }
    return PostMessageW(hwnd, message, wParam, lParam);
}

LRESULT CMainWndMessenger::SendToMainWnd(UINT message, WPARAM wParam, LPARAM lParam) {
    bool delivered = false;
    return SendToMainWnd(message, wParam, lParam, &delivered);
}

LRESULT CMainWndMessenger::SendToMainWnd(UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
    *delivered = false;
    HWND hwnd = mainWnd_.load();
    if (hwnd == nullptr) {
        return 0;
    }
    return SendMessageW(hwnd, message, wParam, lParam, delivered);
}

BOOL CMainWndMessenger::PostSurely(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock_);
    return PostOrHold(message, wParam, lParam, false);
}

BOOL CMainWndMessenger::PostMerged(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock_);
    return PostOrHold(message, wParam, lParam, true);
}

BOOL CMainWndMessenger::PostOrHold(UINT message, WPARAM wParam, LPARAM lParam, bool merges) {
    HWND hwnd = mainWnd_.load();
    if (hwnd == nullptr)
        return FALSE;
    PostHeldLocked();
    // Behind what is held already, or the order would change.
    if (held_.empty() && PostMessageW(hwnd, message, wParam, lParam))
        return TRUE;
    // A window that no longer exists would never drain the queue, so the message is refused rather
    // than held.
    if (!IsWindow(hwnd))
        return FALSE;
    // Example: the queue holds A then a merging B. A refused B only replaces the held B's values,
    // but a refused A after that is appended behind it.
    if (merges && !held_.empty() && held_.back().merges && held_.back().message == message) {
        held_.back().wParam = wParam;
        held_.back().lParam = lParam;
        return TRUE;
    }
    // The 4097th message waiting is refused with FALSE.
    if (held_.size() >= kMaxHeld)
        return FALSE;
    held_.push_back({message, wParam, lParam, merges});
    anyHeld_.store(true);
    return TRUE;
}

void CMainWndMessenger::PostHeld() {
    // A message held right after this unlocked check waits for the next call.
    if (!anyHeld_.load())
        return;
    std::lock_guard<std::mutex> guard(lock_);
    PostHeldLocked();
}

void CMainWndMessenger::PostHeldLocked() {
    HWND hwnd = mainWnd_.load();
    while (!held_.empty() && hwnd != nullptr) {
        const Held& next = held_.front();
        // Draining stops at the first refusal, so whatever remains keeps its order.
        if (!PostMessageW(hwnd, next.message, next.wParam, next.lParam))
            break;
        held_.pop_front();
    }
    anyHeld_.store(!held_.empty());
}

CMainWndMessenger& GetMainWndMessenger() {
    static CMainWndMessenger messenger;
    return messenger;
}
