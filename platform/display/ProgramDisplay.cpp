/*
 * Starts the display on construction with a callback that requests termination, installs the
 * toolkit's message-box presenter only if it started, and stops it at destruction only then.
 */
#include "platform/display/ProgramDisplay.h"

#include "platform/display/Display.h"
#include "platform/display/X11Connections.h"
#include "platform/toolkit/ToolkitMessageBox.h"
#include "platform/win/TerminationWatch.h"

CProgramDisplay::CProgramDisplay() : shown_(StartDisplay([] { CTerminationWatch::Request(); })) {
    if (shown_) {
        DuiLib::InstallToolkitMessageBoxPresenter();
    } else if (display::X11ConnectionLost()) {
        CTerminationWatch::Request();  // the server went while the display started
    }
}

CProgramDisplay::~CProgramDisplay() {
    if (shown_)
        StopDisplay();
}
