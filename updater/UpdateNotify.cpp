#include "updater/UpdateNotify.h"

#include <atomic>

#include "platform/win/MessageQueue.h"

namespace {
std::atomic<HWND> g_mainWindow{nullptr};
// One word for both, so that a cancel and the apply's start are ordered: whichever comes first wins.
constexpr int kCancelled = 1;
constexpr int kApplying = 2;
std::atomic<int> g_runState{0};
}  // namespace

void RequestUpdateCancel() {
    g_runState.fetch_or(kCancelled);
}

bool UpdateCancelRequested() {
    return (g_runState.load() & kCancelled) != 0;
}

bool BeginApplyUnlessCancelled() {
    return (g_runState.fetch_or(kApplying) & kCancelled) == 0;
}

void ResetUpdateCancel() {
    g_runState.store(0);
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
