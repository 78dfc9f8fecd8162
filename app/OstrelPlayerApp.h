// The client's application object: its start routine does the update check or the update clean-up,
// then runs the main window until it closes.
#pragma once

#include <chrono>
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

    // The box, and the exit code, of a start again from the installed program file that failed.
    static const wchar_t* const kStartAgainFailedText;
    static constexpr UINT kStartAgainFailed = 1;

    // Ends the process once the updater or the installed program file was started (code 0), or once
    // starting the installed file failed (kStartAgainFailed). Tests replace it; the start routine then
    // returns.
    using ProcessExit = std::function<void(UINT exitCode)>;
    void SetProcessExitForTests(ProcessExit exit);
    // How long the start waits for an apply or a recovery under way in the install folder.
    void SetInstallWaitForTests(std::chrono::milliseconds wait);

private:
    // What the start does once an interrupted update is settled.
    enum class InstallOutcome {
        kGoOn,         // the install is settled and this process runs its program file
        kEnd,          // the program was started again from the installed file, or an apply holds it
        kStartFailed,  // the installed file had to be started again, and that start failed
    };
    // Waits for an update under way and finishes or undoes one that a crash or kill interrupted. This
    // process must end when another program file is in place (the program is started again from it)
    // or when an apply still holds the install after the wait.
    InstallOutcome FinishInterruptedUpdate();
    // True when a newer version exists and the updater was started.
    bool StartUpdaterIfNewer();
    void DeleteUpdaterLeftover();

    ProcessExit exitProcess_;
    // An apply of a large package takes a while; a recovery moments.
    std::chrono::milliseconds installWait_{std::chrono::seconds(120)};
};
