// The Update program: the application object and the run of its start routine, shown through the
// display when there is one.
#include <cstdlib>

#include "platform/win/CommandLine.h"
#include "updater/app/UpdateApp.h"

#ifdef OSTREL_HAVE_DISPLAY
#include "platform/display/Display.h"
#include "platform/toolkit/ToolkitMessageBox.h"
#endif

namespace {
CUpdateApp theApp;
}

int main(int argc, char** argv) {
    SetCommandLineArgs(argc, argv);
#ifdef OSTREL_HAVE_DISPLAY
    const char* display = std::getenv("DISPLAY");
    const bool shown = display != nullptr && *display != '\0' && StartDisplay();
    if (shown)
        DuiLib::InstallToolkitMessageBoxPresenter();
#endif
    const int code = theApp.Run();
#ifdef OSTREL_HAVE_DISPLAY
    if (shown)
        StopDisplay();
#endif
    return code;
}
