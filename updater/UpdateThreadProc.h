// The update worker: the version check and then one of three roads (nothing to install, declined,
// consented). Every road ends with UPDATE_CLOSE posted to the dialog.
#pragma once

#include "platform/win/WinTypes.h"

// The least time the dialog stays up when there is nothing to install, so the user can read it.
inline constexpr DWORD kNoUpdateMinimumMs = 2000;

// param: the dialog's window handle, owner of every box of the run. Returns 1 after the no-update
// and declined roads, else the code of the last step.
UINT UpdateThreadProc(void* param);
