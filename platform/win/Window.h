// The window table: handles, owning threads, window procedures, geometry.
#pragma once

#include <functional>
#include <string>

#include "platform/win/WinTypes.h"

// A window procedure. It runs on the window's owning thread.
using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Window styles the toolkit and the Parts use.
enum : DWORD {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    // A modal box's window: it takes input while the owner it is modal for is disabled (the owner's
    // state does not pass down to it as it does to the owner's other windows).
    WS_EX_DLGMODALFRAME = 0x00000001,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_LAYERED = 0x00080000,
    WS_EX_APPWINDOW = 0x00040000,
};

// Activation states in wParam of WM_ACTIVATE, and the WM_SIZE kind.
enum : UINT { WA_INACTIVE = 0, WA_ACTIVE = 1, SIZE_RESTORED = 0 };

// Messages the table sends on its own (all to the owning thread's procedure, directly):
// WM_CREATE (lParam 0; -1 from the procedure fails the creation), WM_DESTROY and WM_NCDESTROY;
// WM_MOVE (lParam x, y) and WM_SIZE (SIZE_RESTORED, lParam width, height) when SetWindowPos or MoveWindow
// changes the geometry; WM_SHOWWINDOW (TRUE/FALSE) when the visibility changes; WM_NCACTIVATE and
// WM_ACTIVATE (WA_ACTIVE/WA_INACTIVE, lParam the other window) when the active window changes;
// WM_KILLFOCUS and WM_SETFOCUS (wParam the other window) when the focus moves.
// Window operations called from a thread other than the owner (ShowWindow, SetWindowPos, MoveWindow,
// SetWindowTextW, UpdateWindow, SetForegroundWindow) are carried out on the owner like a sent message.

// Creates a window owned by the calling thread. The procedure receives WM_CREATE before this returns.
// parent may be null (a top-level window) or a window of any thread (the owner, for popups).
HWND CreateWindowExW(DWORD exStyle, const std::wstring& className, const std::wstring& windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, WindowProc proc);

// Sends WM_DESTROY then WM_NCDESTROY to the window, then removes it from the table.
// Senders blocked on the window, or sending to it once its destruction has begun (a worker that the
// window's WM_DESTROY joins, say), are released with 0 and nothing handled. Must be called on the
// owning thread.
// Popups it owns and its child windows (of the same thread) are destroyed with it: owned popups before
// its WM_DESTROY, children between its WM_DESTROY and WM_NCDESTROY. Posts and timers of the window
// still queued are dropped.
BOOL DestroyWindow(HWND hwnd);
// Whether the window, or a window that owns or parents it on the same thread, is on its way out: a
// WM_CLOSE waits for it in the queue, its WM_CLOSE handler is running further down the calling
// thread's stack, or its destruction has begun. The close handler itself (the innermost call of a
// procedure on the calling thread being that WM_CLOSE) is not counted: a question it asks about the
// close is part of the close. Boxes over such a window do not open, and waits give up their work.
bool WindowCloseBegun(HWND hwnd);
// The default handling of a message: WM_CLOSE destroys the window; everything else returns 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
// The id of the thread that owns the window, or 0.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId = nullptr);
HWND GetParent(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
std::wstring GetWindowTextW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, const std::wstring& text);
std::wstring GetClassNameW(HWND hwnd);
DWORD GetWindowStyle(HWND hwnd);
// The extended style given at creation (0 for an unknown window).
DWORD GetWindowExStyle(HWND hwnd);
// Replaces the window's style bits; returns the previous style (0 for an unknown window).
DWORD SetWindowStyle(HWND hwnd, DWORD style);
// Finds a top-level window by class name and/or window name (an empty text matches any; letter case
// is ignored). The oldest matching window wins.
HWND FindWindowW(const std::wstring& className, const std::wstring& windowName);
// Focus and active window are kept per thread, as each thread's own state; SetFocus and
// SetActiveWindow accept only windows of the calling thread (else they return null and change nothing).
// SetFocus also activates the focused window's top-level window. Both return the previous window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Whether the window takes mouse and keyboard input: it and every window that owns or parents it are
// enabled (a disabled window's popups and children take none either), up to a WS_EX_DLGMODALFRAME
// window, whose owner's state does not count. FALSE for an unknown window.
BOOL IsWindowInputEnabled(HWND hwnd);
// Keyboard and mouse messages: the ones a window that takes no input never gets.
bool IsInputMessage(UINT message);
// Marks the window for repainting: a WM_PAINT is generated by its loop when nothing else is queued
// (after sends, posts and due timers), once per marking, and only while the window is visible. Showing a
// hidden window, creating a visible one and resizing mark it too. UpdateWindow paints a marked window at
// once (a direct WM_PAINT).
// rect null marks the whole window; several marks before a paint add up. A minimised window gets no
// WM_PAINT until it is restored.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// In a WM_PAINT handler: the part marked since the last paint (rcPaint empty: the whole window), which
// counts as painted from then on.
BOOL BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL UpdateWindow(HWND hwnd);
// Per-window user data (the toolkit keeps its window object here).
std::intptr_t SetWindowLongPtrW(HWND hwnd, int index, std::intptr_t value);
std::intptr_t GetWindowLongPtrW(HWND hwnd, int index);
inline constexpr int GWLP_USERDATA = -21;
