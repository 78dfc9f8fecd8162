// The API request types; each has an address (UrlTable), a form body and, where the reply carries
// data, a reply handling.
#pragma once

#include <cstdint>

enum RequestType : std::int32_t {
    REQ_GET_USER = 0,
    REQ_GET_KEY = 1,
    REQ_GET_PAD = 2,
    REQ_GET_IDC = 3,
    REQ_GET_USER_NOTICE = 4,
    REQ_BIND_PAD = 5,
    REQ_SMS_SEND = 6,
    REQ_CHECK_PAD = 7,
    REQ_CHECK_VIP_PAD = 8,
    REQ_UPDATE_USER_NOTICE = 9,
    REQ_LOGOUT = 10,
    REQ_GET_FAULT_LABELS = 11,
    REQ_SAVE_FAULT = 12,
    REQ_GET_FAULTS_BY_USER_ID = 13,
    REQ_USER_SAVE = 14,
    REQ_SEND_BY_BIND_USER_PHONE = 15,
    REQ_BIND_PHONE = 16,
    REQ_GET_VIP_GOODS = 17,
    REQ_ORDER_RECHARGE = 18,
    REQ_ORDER_BUY = 19,
    REQ_GET_ORDERS = 20,
    REQ_DO_PAD_LOGIN_TASK = 21,
    REQ_GET_USER_INFO = 22,
    REQ_EX_CHANGE_KPC = 23,
    REQ_GET_PAY_MODES = 24,
    REQ_PAY_GATEWAY = 25,
    REQ_GET_PC_TASKS = 26,
    REQ_TASK_ATTENDANCE = 27,
    REQ_CHECK_NEW_VERSION = 28,
};

inline constexpr std::int32_t kRequestTypeCount = 29;
