// The Update program's application object: one instance per user, the install-folder check, and the
// one modal window.
#pragma once

#include <memory>
#include <string>

#include "platform/classlib/WinApp.h"
#include "updater/app/UpdateDlg.h"

class FileLock;

// The per-user lock file of the single instance (beside the registry store, outside the install
// folder, which the updater rewrites).
std::string UpdateInstanceLockPath();

class CUpdateApp : public CWinApp {
public:
    explicit CUpdateApp(CUpdateDlg::WorkerRoutine routine = nullptr);
    ~CUpdateApp() override;

    BOOL InitInstance() override { return StartUp(); }
    int ExitInstance() override { return ShutDown(); }

    // Runs the whole program; returns FALSE so that no message loop follows.
    BOOL StartUp();
    int ShutDown();

    // How the run ended: 0 after the dialog closed, 1 for a second instance, 2 for a folder without
    // the client.
    int ExitCode() const { return exitCode_; }

private:
    CUpdateDlg::WorkerRoutine routine_;
    std::unique_ptr<FileLock> instanceLock_;
    int exitCode_ = 0;
};
