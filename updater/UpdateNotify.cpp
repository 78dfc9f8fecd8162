#include "updater/UpdateNotify.h"

#include <atomic>

#include "platform/win/MessageQueue.h"

namespace {
std::atomic<HWND> g_mainWindow{nullptr};
std::atomic<bool> g_cancel{false};
}  // namespace

void RequestUpdateCancel() {
    g_cancel.store(true);
}

bool UpdateCancelRequested() {
    return g_cancel.load();
}

void ResetUpdateCancel() {
    g_cancel.store(false);
}

void SetUpdateMainWindow(HWND window) {
    g_mainWindow.store(window);
}

HWND GetUpdateMainWindow() {
    return g_mainWindow.load();
}

bool PostUpdateNotify(int kind, int value) {
    const HWND window = g_mainWindow.load();
    if (!window)
        return false;
    return PostMessageW(window, WM_UPDATE_NOTIFY, static_cast<WPARAM>(kind), static_cast<LPARAM>(value)) !=
           FALSE;
}
