// The client program: the process-wide services in their order of construction, the one application
// object, and the run of its start routine.
#include <malloc.h>

#include "api/ApiClient.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "api/ThreadTimerService.h"
#include "app/OstrelPlayerApp.h"
#include "platform/win/CommandLine.h"
#include "platform/win/TerminationWatch.h"
#include "session/StreamPlayer.h"

#ifdef OSTREL_HAVE_DISPLAY
#include "platform/display/ProgramDisplay.h"
#endif

namespace {

// Builds the services before the application object, so that they are destroyed after it, in the
// reverse order: timer service, session store, messenger, API client, request lock.
struct ServiceOrder {
    ServiceOrder() {
        GetApiRequestLock();
        GetApiClient();
        GetMainWndMessenger();
        GetSessionStore();
        GetThreadTimerService();
    }
};
ServiceOrder g_serviceOrder;

COstrelPlayerApp theApp;

}  // namespace

int main(int argc, char** argv) {
    // Picture-sized buffers (the window's pictures, the stream's frames) in mappings of their own, so
    // that each one freed goes back to the system; glibc would otherwise raise the threshold after the
    // first such free and keep them in the heap, where a session's leave the resident set high.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    SetCommandLineArgs(argc, argv);
#ifdef OSTREL_HAVE_DISPLAY
    // Stopped last, when main returns.
    const CProgramDisplay display;
#endif
    int code = 0;
    {
        // A SIGTERM (the updater ending the client) closes the main window as its close button does.
        CTerminationWatch termination([] { return GetMainWndMessenger().GetMainWnd(); });
        code = theApp.Run();
    }
    // The stream worker uses the timer service: it is joined first, then every timer thread ends
    // while the services its callbacks use still exist.
    GetStreamPlayer().Shutdown();
    GetThreadTimerService().Shutdown();
    return code;
}
