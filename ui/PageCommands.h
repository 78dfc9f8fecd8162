// Page commands carried by WM_PAGE_COMMAND, the item numbers of the main window's two tab layouts and
// the modes of the wait popup.
#pragma once

#include "platform/win/WinTypes.h"

// WM_PAGE_COMMAND: wParam one of these, lParam its argument.
enum : WPARAM {
    PAGE_CMD_LOGOUT = 0,  // lParam 1: also tell the server
    PAGE_CMD_LOGIN_WAIT = 1,
    PAGE_CMD_APPLY_DEVICE = 2,
    PAGE_CMD_DEVICE_LIST = 3,
    PAGE_CMD_START_PLAY = 4,
    PAGE_CMD_WAIT_POPUP = 6,   // lParam 1 show, 0 hide
    PAGE_CMD_BIND_MOBILE = 7,  // lParam: const std::string* with an IDC code (copied)
    PAGE_CMD_FAULT_FEEDBACK = 8,
    PAGE_CMD_CHARGE = 9,      // lParam: zero-terminated pad code (ANSI) or null
    PAGE_CMD_PAY_ORDER = 10,  // lParam: zero-terminated order id (ANSI)
    PAGE_CMD_ORDER_LIST = 11,
    PAGE_CMD_EXCHANGE = 12,   // lParam: zero-terminated pad code (ANSI)
    PAGE_CMD_AGREEMENT = 13,  // lParam 0 free device, other VIP device
};

// Items of the tab layout "switch_Login".
enum : int {
    MAIN_TAB_LOGIN = 0,
    MAIN_TAB_SERVICE = 1,
    MAIN_TAB_PLAYER = 2,
    MAIN_TAB_QUEUE = 3,
};

// Items of the tab layout "switch" (the service pages).
enum : int {
    SERVICE_TAB_APPLY = 0,
    SERVICE_TAB_DEVICES = 1,
    SERVICE_TAB_BIND_MOBILE = 2,
    SERVICE_TAB_FAULT = 3,
    SERVICE_TAB_CHARGE = 4,
    SERVICE_TAB_ORDERS = 5,
    SERVICE_TAB_EXCHANGE = 6,
    SERVICE_TAB_AGREEMENT = 7,
};

// Modes of the wait popup.
enum : int {
    POPUP_CLOSE = 0,
    POPUP_SHOW = 5,
};
