// Message boxes drawn as toolkit windows: modal, with OK, OK and Cancel, or Yes and No buttons
// ("确定", "取消", "是", "否"). Programs that run with a display install this presenter.
#pragma once

#include "platform/win/MessageBox.h"

namespace DuiLib {

// Installs the toolkit's presenter for MessageBoxW (replacing any other).
void InstallToolkitMessageBoxPresenter();
IMessageBoxPresenter* GetToolkitMessageBoxPresenter();

}  // namespace DuiLib
