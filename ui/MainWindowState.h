// What a page may ask of the main window it was handed: whether the user is still signed in. A
// message box runs a nested loop in which a logout or a session timeout can end the session.
#pragma once

#include "platform/win/WinTypes.h"

bool IsSignedIn(HWND mainWnd);
