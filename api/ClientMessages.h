// The client's custom window messages and timer ids: one catalogue for every sender and the main window.
#pragma once

#include "platform/win/WinTypes.h"

enum : UINT {
    WM_LOGIN_RESULT = WM_USER + 1,       // 0x401, send: LoginJob* / 0
    WM_PAGE_COMMAND = WM_USER + 10,      // 0x40A, send: page command / argument
    WM_LOGIN_FINISHED = WM_USER + 11,    // 0x40B, send
    WM_NOTICE_STATE = WM_USER + 12,      // 0x40C, send: 1 / first poll, 2 / flash on-off
    WM_NOTICE_MARK_READ = WM_USER + 14,  // 0x40E, thread message of the notice thread
    WM_MOBILE_BOUND = WM_USER + 15,      // 0x40F, send: heap ApiRequest*, receiver deletes
    WM_PAY_RESULT = WM_USER + 16,        // 0x410, send: heap ApiRequest*, receiver deletes
    WM_BALANCE_CHANGED = WM_USER + 17,   // 0x411, send

    WM_SESSION_TIMEOUT = 0x2400,  // post

    WM_LINK_CONNECT_FAILED = 0x3400,
    WM_LINK_DISCONNECTED = 0x3401,
    WM_PAD_OFFLINE = 0x3402,
    WM_PAD_DISCONNECTED = 0x3403,
    WM_CONTROL_TIME_EXHAUSTED = 0x3404,
    WM_PAD_NOT_CONTROLLABLE = 0x3406,
    WM_LINK_RECONNECTING = 0x3410,  // post 1, send 0

    WM_IDLE_TIMEOUT = 0x4401,
    WM_PAD_TAKEN_OVER = 0x4402,
    WM_QUEUE_STATUS = 0x4403,  // post: people ahead / expected minutes

    WM_STREAM_STARTED = 0x5400,
    WM_STREAM_DISCONNECTED = 0x5401,
    WM_STREAM_SERVER_FAULT = 0x5402,
    WM_STREAM_CONNECT_FAILED = 0x5403,
    WM_VIDEO_SIZE = 0x5410,   // send: width / height
    WM_VIDEO_FRAME = 0x5411,  // send: VideoFrame*, receiver deletes
    WM_BANDWIDTH_LOW = 0x5412,
    WM_STREAM_DATA_LOST = 0x5413,
    WM_STREAM_BROKEN = 0x5414,
    WM_QUALITY_CHANGED = 0x5415,  // post: new VideoSpeedMode
    WM_LINK_QUALITY = 0x5416,     // post: new linkQuality

    WM_TRAY_NOTIFY = WM_APP + 1,  // 0x8001
};

// Window timers and thread-timer ids.
enum : UINT_PTR {
    TIMER_POPUP_SMS_COUNTDOWN = 1124,
    TIMER_AUTO_LOGIN = 1125,
    TIMER_LOGIN_WAIT = 1126,
    TIMER_NOTICE_FLASH = 1127,
    TIMER_WAIT_ANIMATION = 1128,
    TIMER_BIND_SMS_COUNTDOWN = 1129,
    TIMER_AD_COUNTDOWN = 1130,
    TIMER_NOTICE_POLL = 1224,
    TIMER_QUALITY_RAISE = 0x7400,
    TIMER_RATE_CHECK = 0x7401,
};
