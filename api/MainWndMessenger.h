// Delivers window messages to the main window from any thread.
#pragma once

#include <atomic>

#include "platform/win/WinTypes.h"

class CMainWndMessenger {
public:
    // Stores the main window handle. The start routine calls it once, right after it has created
    // the main window; until then the handle is null and nothing is delivered.
    void SetMainWnd(HWND hwnd) { mainWnd_.store(hwnd); }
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

private:
    std::atomic<HWND> mainWnd_{nullptr};
};

CMainWndMessenger& GetMainWndMessenger();
