// Opening the notice window: a "ShowNotice.xml" popup over an area of its owner's client area. Mode 0 walks
// through the unread popup notices one at a time, mode 1 lists the notice service's popup list (the caller
// collects all notices into it first) with a detail view.
#pragma once

#include "platform/win/WinTypes.h"
#include "ui/ChildPage.h"

// The shown popup, which its owner releases with CChildPage::Release; null when it cannot be made.
CChildPage* OpenNoticeWindow(HWND owner, int mode, const RECT& area);
