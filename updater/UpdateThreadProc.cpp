/*
 * Runs one update on the dialog's worker thread: a version check, then one of three roads. With no
 * newer version, the dialog stays up at least kNoUpdateMinimumMs and the client is restarted. A
 * declined prompt ends the run, and consent downloads and installs. A cancel from the dialog skips
 * the wait, the restart and the client stop.
 */
#include "updater/UpdateThreadProc.h"

#include <memory>

#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "updater/ClientProcesses.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateNotify.h"

namespace {

void RestartClient(CUpdateEngine& engine) {
    engine.StopClient();
    const std::wstring folder = AnsiToWide(engine.Layout().installFolder);
    LaunchProgram(AnsiToWide(kClientExecutable), folder, L"UpdateBegin", folder);
}

}  // namespace

UINT UpdateThreadProc(void* param) {
    auto engine = std::make_unique<CUpdateEngine>();
    const DWORD start = GetTickCount();
    engine->SetOwnerWindow(static_cast<HWND>(param));

    if (engine->CheckVersion() != TRANSFER_GET_DONE || !engine->IsNewer()) {
        // Unsigned DWORD subtraction still gives the elapsed time when the tick count wraps.
        const DWORD passed = GetTickCount() - start;
        if (passed < kNoUpdateMinimumMs && !UpdateCancelRequested())
            SleepMs(kNoUpdateMinimumMs - passed);
        if (!UpdateCancelRequested())
            RestartClient(*engine);
        PostUpdateNotify(UPDATE_CLOSE, 0);
        return 1;
    }

    const int answer =
        MessageBoxW(static_cast<HWND>(param), engine->BuildUpdatePrompt(), L"更新程序", MB_OKCANCEL);
    if (answer != IDOK || UpdateCancelRequested()) {
        // A declined update with updateMust == 1 stops the client; an optional one leaves it as it
        // is.
        if (engine->VersionInfo().updateMust == 1 && !UpdateCancelRequested())
            engine->StopClient();
        PostUpdateNotify(UPDATE_CLOSE, 0);
        return 1;
    }

    int code = engine->DownloadPackage();
    // Install runs only after a completed download; any other download code is returned as it is.
    if (code == TRANSFER_DOWNLOAD_DONE)
        code = engine->InstallPackage();
    return static_cast<UINT>(code);
}
