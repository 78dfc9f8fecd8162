// The shell's notification area and registered window messages. No desktop here has a notification
// area that the program can reach, so the area is a table in memory: icons are added, changed and
// removed as the shell would, and a test can restart the "taskbar" to see that icons are put back.
#pragma once

#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

// Shell_NotifyIconW messages, flags and balloon icons.
enum : DWORD { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : UINT {
    NIF_MESSAGE = 0x01,
    NIF_ICON = 0x02,
    NIF_TIP = 0x04,
    NIF_STATE = 0x08,
    NIF_INFO = 0x10,
};
enum : DWORD { NIS_HIDDEN = 0x01 };
enum : DWORD { NIIF_NONE = 0, NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3 };

// The icon record. Texts are held whole here; the callers cut them to the shell's lengths.
struct NOTIFYICONDATAW {
    DWORD cbSize = 0;
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    UINT hIcon = 0;  // an icon resource number
    std::wstring szTip;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    std::wstring szInfo;
    UINT uTimeout = 0;
    std::wstring szInfoTitle;
    DWORD dwInfoFlags = 0;
};

// Adds, changes (only the parts uFlags names) or removes the icon of (hWnd, uID). Adding an icon that
// exists, or changing or removing one that does not, fails.
BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data);

// What the notification area holds, for tests and for the program's own look at it.
struct NotifyIconState {
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uCallbackMessage = 0;
    UINT hIcon = 0;
    std::wstring tip;
    bool hidden = false;
};
std::vector<NotifyIconState> GetNotifyIcons();
// Number of Shell_NotifyIconW calls so far.
std::size_t GetNotifyIconCallCount();
// The taskbar starts again: it forgets every icon and posts WM_TASKBARCREATED to every top-level window.
void RestartTaskbar();

// A message id unique to the name for the whole process (0xC000 and up); the same name, compared
// without letter case, gives the same id. 0 for an empty name.
UINT RegisterWindowMessageW(const std::wstring& name);
