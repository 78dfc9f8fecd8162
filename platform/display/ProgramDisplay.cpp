#include "platform/display/ProgramDisplay.h"

#include "platform/display/Display.h"
#include "platform/toolkit/ToolkitMessageBox.h"

CProgramDisplay::CProgramDisplay() : shown_(StartDisplay()) {
    if (shown_)
        DuiLib::InstallToolkitMessageBoxPresenter();
}

CProgramDisplay::~CProgramDisplay() {
    if (shown_)
        StopDisplay();
}
