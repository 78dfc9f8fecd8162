// The client's application object: its start routine does the update check or the update clean-up,
// then runs the main window until it closes.
#pragma once

#include <functional>
#include <string>

#include "platform/classlib/WinApp.h"

class COstrelPlayerApp : public CWinApp {
public:
    COstrelPlayerApp();
    ~COstrelPlayerApp() override = default;

    BOOL InitInstance() override { return StartUp(); }
    // Returns only after the main window is gone, always FALSE.
    BOOL StartUp();

    // True when the server's version text sorts after the client's as a plain byte string.
    static bool IsNewerVersion(const std::string& versionCode);

    // Ends the process once the updater was started. Tests replace it; the start routine then returns.
    using ProcessExit = std::function<void(UINT exitCode)>;
    void SetProcessExitForTests(ProcessExit exit);

private:
    // Finishes or undoes an update that a crash or kill interrupted. True when that put another program
    // file in place and the program was started again from it (this process then ends).
    bool FinishInterruptedUpdate();
    // True when a newer version exists and the updater was started.
    bool StartUpdaterIfNewer();
    void DeleteUpdaterLeftover();

    ProcessExit exitProcess_;
};
