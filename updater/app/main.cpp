// The Update program: the application object and the run of its start routine, shown through the
// display when there is one.
#include "platform/win/CommandLine.h"
#include "updater/app/UpdateApp.h"

#ifdef OSTREL_HAVE_DISPLAY
#include "platform/display/ProgramDisplay.h"
#endif

namespace {
CUpdateApp theApp;
}

int main(int argc, char** argv) {
    SetCommandLineArgs(argc, argv);
#ifdef OSTREL_HAVE_DISPLAY
    // Stopped last, when main returns.
    const CProgramDisplay display;
#endif
    return theApp.Run();
}
