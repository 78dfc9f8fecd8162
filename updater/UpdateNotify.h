// The one window message from the update worker to the updater's dialog.
#pragma once

#include "platform/win/WinTypes.h"

inline constexpr UINT WM_UPDATE_NOTIFY = WM_USER + 100;

// wParam of WM_UPDATE_NOTIFY; lParam carries the value.
enum UpdateNotifyKind : int {
    UPDATE_PROGRESS = 2,  // bar position 0..100
    UPDATE_STATUS = 3,    // status code: 1 download, 2 unpack, 3 file list, 4 install, 5 version check
    UPDATE_SHOW = 4,
    UPDATE_CLOSE = 5,
};

// The application's main window, the updater's dialog (null: none).
void SetUpdateMainWindow(HWND window);
HWND GetUpdateMainWindow();

// Posts WM_UPDATE_NOTIFY (kind, value) to the main window; false, posting nothing, without one.
bool PostUpdateNotify(int kind, int value);

// A confirmed close of the dialog asks the run to stop at its next safe point: the download is aborted,
// unpacking stops before the next entry, an apply under way is committed or rolled back, and no further
// box is shown or client started.
void RequestUpdateCancel();
bool UpdateCancelRequested();
void ResetUpdateCancel();
// Marks the start of the apply. False when a cancel came first: then nothing may be changed. A cancel
// after it lets the apply commit or roll back.
bool BeginApplyUnlessCancelled();
