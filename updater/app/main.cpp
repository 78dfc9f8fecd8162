// The Update program: the application object and the run of its start routine, shown through the
// display when there is one.
#include "platform/win/CommandLine.h"
#include "platform/win/TerminationWatch.h"
#include "updater/UpdateNotify.h"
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
    // SIGTERM (a desktop's end) closes the dialog without its question; the run stops at a safe point.
    CTerminationWatch termination([] { return GetUpdateMainWindow(); });
    return theApp.Run();
}
