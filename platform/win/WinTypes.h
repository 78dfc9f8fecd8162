// Basic types and constants of the window-message platform the client is written against.
#pragma once

#include <cstdint>
#include <string>

// HWND__ is only declared, so HWND is an opaque pointer type that cannot be mixed with other
// pointers.
struct HWND__;
using HWND = HWND__*;  // a handle of our own window table, never a real pointer
using UINT = unsigned int;
using DWORD = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

#ifndef TRUE
// Defined only when missing, so a header that defines TRUE and FALSE first keeps its own.
#define TRUE 1
#define FALSE 0
#endif

struct POINT {
    long x = 0;
    long y = 0;
};
struct SIZE {
    long cx = 0;
    long cy = 0;
};
struct RECT {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

// What a window's painting is for: the part of it marked since its last paint (BeginPaint).
struct PAINTSTRUCT {
    BOOL fErase = FALSE;
    RECT rcPaint;  // empty: the whole window
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// Each half keeps only its low 16 bits: MAKEWPARAM(0x12345, 1) gives 0x2345 | 0x10000 = 0x12345.
inline constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    return (WPARAM)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// Each half is masked to 16 bits and the sum goes through uint32_t, so the result is never
// sign-extended: MAKELPARAM(-1, 2) gives 0xFFFF | 0x20000 = 0x2FFFF, a positive value.
inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return (LPARAM)(std::uint32_t)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
inline constexpr unsigned LOWORD(std::uintptr_t v) {
    return (unsigned)(v & 0xFFFF);
}
// Takes bits 16 to 31 only; higher bits of a 64-bit value are ignored.
inline constexpr unsigned HIWORD(std::uintptr_t v) {
    return (unsigned)((v >> 16) & 0xFFFF);
}
// The word is read as a short, so negative coordinates come back: for lParam 0x2FFFF, GET_X_LPARAM
// gives -1 and GET_Y_LPARAM gives 2, reversing the MAKELPARAM example.
inline constexpr int GET_X_LPARAM(LPARAM lp) {
    return (int)(short)LOWORD((std::uintptr_t)lp);
}
inline constexpr int GET_Y_LPARAM(LPARAM lp) {
    return (int)(short)HIWORD((std::uintptr_t)lp);
}

// Window messages.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_SHOWWINDOW = 0x0018,
    WM_DISPLAYCHANGE = 0x007E,
    WM_NCCREATE = 0x0081,
    WM_NCHITTEST = 0x0084,
    WM_NCDESTROY = 0x0082,
    WM_NCACTIVATE = 0x0086,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MOUSEWHEEL = 0x020A,
    WM_MOUSELEAVE = 0x02A3,
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// WM_NCHITTEST results.
enum : LRESULT { HTCLIENT = 1, HTCAPTION = 2, HTMINBUTTON = 8, HTCLOSE = 20 };

// WM_SYSCOMMAND commands.
enum : UINT {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// Mouse key state in wParam of mouse messages.
enum : UINT { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// Virtual keys.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
};

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNOACTIVATE = 4,
    SW_RESTORE = 9
};

// SetWindowPos flags.
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};

// Message box styles and results.
enum : UINT {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONWARNING = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    // Selects the button-set bits, which lie outside the icon bits 0x10 to 0x40: (MB_YESNO |
    // MB_ICONQUESTION) & MB_TYPEMASK is 0x24 & 0xF = MB_YESNO.
    MB_TYPEMASK = 0x000F,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// PeekMessageW flags.
enum : UINT { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001 };

// All 32 bits are set, the largest DWORD.
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
