#include "updater/app/UpdateApp.h"

#include <cstdio>
#include <new>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/Window.h"
#include "updater/ClientProcesses.h"
#include "updater/UpdateNotify.h"

std::string UpdateInstanceLockPath() {
    const std::string registry = GetRegistryPath();
    const std::size_t slash = registry.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : registry.substr(0, slash);
    return folder + "/Update.exe.lock";
}

CUpdateApp::CUpdateApp(CUpdateDlg::WorkerRoutine routine) : routine_(routine) {}

CUpdateApp::~CUpdateApp() = default;

BOOL CUpdateApp::StartUp() {
    DuiLib::CPaintManagerUI::SetInstance(this);
    DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(GetProgramFolder()));
    SetRegistryKey(L"OstrelPlayer");

    // flock, not a name: the lock goes with its process however that ends, so a killed updater never
    // blocks the next one.
    const std::string lockPath = UpdateInstanceLockPath();
    MakePrivateFolderFor(lockPath);
    instanceLock_ = std::make_unique<FileLock>(lockPath, true, false);
    if (!instanceLock_->Held()) {
        instanceLock_.reset();
        exitCode_ = 1;
        return FALSE;
    }

    // The install folder is where this program stands; without the client beside it this is no
    // install, and nothing in it may be rewritten.
    if (!FileExists(JoinPath(GetProgramFolder(), kClientExecutable))) {
        const std::wstring text = L"更新程序所在的文件夹中没有 OstrelPlayer.exe，无法更新。";
        std::fprintf(stderr, "Update: %s is not beside Update.exe; nothing was changed\n", kClientExecutable);
        MessageBoxW(nullptr, text, L"提示", MB_OK | MB_ICONERROR);
        exitCode_ = 2;
        return FALSE;
    }

    ResetUpdateCancel();
    auto* dialog = new (std::nothrow) CUpdateDlg(routine_);
    if (!dialog)
        return FALSE;
    // Borderless, no caption; shown in the taskbar.
    if (dialog->Create(nullptr, L"Update", WS_POPUP | WS_VISIBLE | WS_SYSMENU, WS_EX_APPWINDOW, 0, 0,
                       CUpdateDlg::kWidth, CUpdateDlg::kHeight)) {
        dialog->ShowModalToTheEnd();
    }
    SetUpdateMainWindow(nullptr);
    delete dialog;
    return FALSE;
}

int CUpdateApp::ShutDown() {
    instanceLock_.reset();
    return exitCode_;
}
