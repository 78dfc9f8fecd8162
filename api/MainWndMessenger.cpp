#include "api/MainWndMessenger.h"

#include "platform/win/MessageQueue.h"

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

CMainWndMessenger& GetMainWndMessenger() {
    static CMainWndMessenger messenger;
    return messenger;
}
