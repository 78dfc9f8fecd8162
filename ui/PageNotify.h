// What the main window hands a page: the notifications of the page's own controls.
#pragma once

#include "platform/toolkit/DuiLib.h"

class IPageNotify {
public:
    virtual ~IPageNotify() = default;
    // Each page filters the notification type itself.
    virtual void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) = 0;
};
