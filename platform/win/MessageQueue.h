// Per-thread message queues and loops.
//
// Each thread that owns windows (or calls a loop function) has a queue. Sent messages from other
// threads are handled before posted ones whenever the owner runs any loop: GetMessageW, PeekMessageW,
// a modal loop, a message box, or WaitServicingSends. WM_TIMER and WM_PAINT are generated only when no
// sent or posted message is waiting. The order in which a loop takes work: sent messages, posted
// messages, the quit of PostQuitMessage (after the posts queued before it), due timers (the one due
// earliest first), windows to paint. A thread blocked in SendMessageW to another thread keeps handling
// the messages sent to itself, so two threads that send to each other do not deadlock.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

#include "platform/win/WinTypes.h"

// The calling thread's id: process-unique, never 0, never reused (not the kernel's thread id).
DWORD GetCurrentThreadId();

// The most posted messages a queue holds, the desktop's default quota: a sender that outruns the
// owner (a peer flooding the control link, say) fails instead of growing the queue without bound.
constexpr std::size_t kPostedMessageLimit = 10000;

// Appends to the owner's queue and returns at once. FALSE for a null or destroyed window, one whose
// DestroyWindow has begun, or a queue holding kPostedMessageLimit posted messages (the caller then still
// owns anything it meant to hand over). A WM_MOUSEMOVE right behind another WM_MOUSEMOVE for the same
// window replaces it (only the latest pointer position waits), also when the queue is full.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread: calls the window procedure directly. Other thread: blocks until the owner has handled
// it and returns the handler's result; 0 when the window is or becomes destroyed, or its thread ends.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same; handled says whether the window procedure ran (false when the window was or became
// destroyed, or its thread ended, before it was handled: a record handed over is then the sender's).
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// Reaches a thread's own loop (msg.hwnd is null). FALSE when the thread has no queue or its queue is
// full.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next message; FALSE on WM_QUIT. hwnd and the filter range are accepted and ignored
// (the client always reads its whole queue).
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Does nothing here: character messages come from the input source ready made.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd when it is a live window of the calling thread; else returns 0.
LRESULT DispatchMessageW(const MSG* msg);

// Runs a message loop until done() returns true or WM_QUIT arrives (the quit is put back for the
// enclosing loop). Used by modal windows and message boxes. Returns FALSE when ended by WM_QUIT.
// done() is checked first, then after every message handled (sent or posted), every WakeThread and
// every WM_CLOSE posted; a condition changed by another thread must be followed by WakeThread for this
// thread. Like every loop, it leaves a WM_CLOSE queued while a handler of that window (or of one that
// goes down with it) is on the stack: the close comes once they have returned.
BOOL RunNestedLoop(const std::function<bool()>& done);

// Waits until done() returns true while handling only sent messages (posts stay queued). For a UI
// thread that waits on a worker which may be blocked in SendMessageW to it.
// timeoutMs INFINITE waits for ever. Returns TRUE when done() became true.
BOOL WaitServicingSends(const std::function<bool()>& done, DWORD timeoutMs = INFINITE);
// Waits until done() returns true while the calling thread's windows stay alive, for a UI thread that
// waits on the network: sent messages are handled, windows repaint, and pointer moves (the hover look)
// and the releases of buttons and keys are dispatched as inert input (IsInertInput), which lets go of
// what was pressed before the wait without acting. Presses, double-clicks, the wheel and typed keys
// that arrive meanwhile are dropped, as by a busy window, so that none starts a second action (but for
// a press where the window's WM_NCHITTEST answers HTCLOSE or HTMINBUTTON, its own buttons: that press
// and its release go through as they are); every other posted message stays queued, in order, for the
// enclosing loop, and timers wait for it too. Once the close of one of the program's own windows has
// begun (WindowCloseBegun: a WM_CLOSE posted before or during the wait, say) onClose is called once,
// so that the caller can end what it waits for; the WM_CLOSE stays queued. done() is checked first,
// then after everything handled and every WakeThread.
BOOL WaitKeepingWindowsAlive(const std::function<bool()>& done, const std::function<void()>& onClose = {});
// True while a wait of the calling thread dispatches input that must start nothing: controls let go
// of a press then, but click, select and notify nothing.
bool IsInertInput();
// Runs work to its end. On a thread that owns windows it runs on a thread of its own while the caller
// waits in WaitKeepingWindowsAlive (onClose as there: it should make work end soon); elsewhere, or
// when no thread can be started, it runs on the calling thread.
void RunKeepingWindowsAlive(const std::function<void()>& work, const std::function<void()>& onClose = {});
// Whether the calling thread owns a window (it is a UI thread).
bool ThreadOwnsWindows();
// Joins a thread with WaitServicingSends. Safe when the thread is not joinable; a thread asked to
// join itself is detached instead.
void JoinServicingSends(std::thread& thread);

// Wakes the thread's loop so it re-checks its conditions (for done() predicates set from elsewhere).
void WakeThread(DWORD threadId);

// Removes the calling thread's queue: pending senders are released with 0, posts and timers are
// dropped, and the windows the thread still owns leave the table without further messages. Called
// automatically when a thread that has a queue ends. A later call of a loop function makes a new queue.
void ReleaseThreadQueue();
