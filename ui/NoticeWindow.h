// The notice window over the main window: mode 1 shows all notices, mode 0 the unread popup notices.
#pragma once

#include "platform/win/WinTypes.h"

class CChildPage;

// The open popup, which its owner releases with CChildPage::Release, or null.
CChildPage* OpenNoticeWindow(HWND owner, int mode);
