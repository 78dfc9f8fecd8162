#include "app/OstrelPlayerApp.h"

#include <new>

#include "api/ApiClient.h"
#include "api/ClientVersion.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/FileSystem.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Shell.h"
#include "platform/win/TerminationWatch.h"
#include "platform/win/Window.h"
#include "session/StreamPlayer.h"
#include "ui/MainFramePage.h"
#include "updater/StartUpCheck.h"

namespace {

constexpr DWORD kClipSiblings = 0x04000000;
constexpr DWORD kClipChildren = 0x02000000;
constexpr UINT kIconResource = 128;
constexpr std::intptr_t kShellStarted = 32;  // ShellExecuteW succeeded when above

}  // namespace

COstrelPlayerApp::COstrelPlayerApp() : exitProcess_([](UINT code) { ExitProcess(code); }) {}

void COstrelPlayerApp::SetInstallWaitForTests(std::chrono::milliseconds wait) {
    installWait_ = wait;
}

void COstrelPlayerApp::SetProcessExitForTests(ProcessExit exit) {
    exitProcess_ = exit ? std::move(exit) : ProcessExit([](UINT code) { ExitProcess(code); });
}

bool COstrelPlayerApp::IsNewerVersion(const std::string& versionCode) {
    // std::string compares bytes as unsigned values; a prefix is the smaller.
    return versionCode.compare(kClientVersion) > 0;
}

bool COstrelPlayerApp::StartUpdaterIfNewer() {
    ApiRequest request;
    request.type = REQ_CHECK_NEW_VERSION;
    if (GetApiClient().SendRequest(&request) != 0)
        return false;
    if (!IsNewerVersion(request.reply.values[0]))
        return false;
    const std::wstring updater = Utf8ToWide(JoinPath(GetProgramFolder(), "Update.exe"));
    return ShellExecuteW(GetMainWndMessenger().GetMainWnd(), L"open", updater, L"", L"", SW_SHOW) >
           kShellStarted;
}

void COstrelPlayerApp::DeleteUpdaterLeftover() {
    const std::string leftover = JoinPath(GetProgramFolder(), "Update.exe.tmp");
    if (FileExists(leftover))
        DeleteFileAt(leftover);
}

const wchar_t* const COstrelPlayerApp::kStartAgainFailedText = L"客户端程序无法启动，请重新安装客户端。";

COstrelPlayerApp::InstallOutcome COstrelPlayerApp::FinishInterruptedUpdate() {
    // Taken first: the file this process was started from, before anything can replace it.
    const FileIdentity running = GetRunningProgramIdentity();
    const std::string folder = GetProgramFolder();
    const std::string program = GetProgramPath();
    // An update interrupted by a crash or a kill is finished or undone before anything of the install
    // is used or its version read; an apply or a recovery under way is waited for. The client then
    // runs only from the program file that is installed.
    const StartUpVerdict verdict = CheckInstallAtStart(folder, program, running, installWait_,
                                                       [] { return !CTerminationWatch::Requested(); });
    if (verdict == START_GO_ON)
        return InstallOutcome::kGoOn;
    if (verdict == START_HAND_OVER)
        return InstallOutcome::kEnd;  // the updater's apply still runs, and starts the client when done
    // An undo or a commit put another program file in place while this process runs the one it
    // replaced: the program starts again from the file that matches the install.
    std::wstring parameters;
    const std::vector<std::wstring>& args = GetCommandLineArgs();
    for (std::size_t i = 1; i < args.size(); ++i)
        parameters += (i > 1 ? L" " : L"") + QuoteCommandLineArgument(args[i]);
    if (ShellExecuteW(nullptr, L"open", Utf8ToWide(program), parameters, Utf8ToWide(folder), SW_SHOW) >
        kShellStarted)
        return InstallOutcome::kEnd;
    return InstallOutcome::kStartFailed;
}

BOOL COstrelPlayerApp::StartUp() {
    switch (FinishInterruptedUpdate()) {
        case InstallOutcome::kGoOn:
            break;
        case InstallOutcome::kEnd:
            exitProcess_(0);
            return FALSE;
        case InstallOutcome::kStartFailed:
            // Running on would run a program file the install no longer holds: say why, and end.
            MessageBoxW(nullptr, kStartAgainFailedText, L"提示", MB_OK | MB_ICONERROR);
            exitProcess_(kStartAgainFailed);
            return FALSE;
    }
    // The toolkit reads its skins below the program's folder.
    DuiLib::CPaintManagerUI::SetInstance(this);
    DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(GetProgramFolder()));
    SetRegistryKey(L"OstrelPlayer");
    GetSessionStore().LoadSettings();
    GetApiClient().Init();
    CStreamPlayer::RegisterCodecs();
    GetNoticeService().ForgetThread();

    const std::vector<std::wstring>& args = GetCommandLineArgs();
    if (!args.empty()) {
        if (args.size() == 1 && StartUpdaterIfNewer()) {
            exitProcess_(0);
            return FALSE;
        }
        if (args.size() >= 2 && args[1] == L"UpdateBegin")
            DeleteUpdaterLeftover();
    }

    auto* frame = new (std::nothrow) CMainFramePage;
    if (frame == nullptr)
        return FALSE;
    const DWORD style =
        WS_POPUP | WS_VISIBLE | kClipSiblings | kClipChildren | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    HWND hwnd = frame->Create(nullptr, L"OstrelPlayer", style, 0, 0, 0, 0, 0);
    if (hwnd == nullptr) {
        GetSessionStore().ClearDeviceLists();
        return FALSE;
    }
    GetMainWndMessenger().SetMainWnd(hwnd);
    SetMainWnd(hwnd);
    frame->SetIcon(kIconResource);
    frame->CenterWindow();
    ::SetFocus(hwnd);
    // The frame deletes itself when its window is destroyed.
    frame->ShowModalToTheEnd();
    SetMainWnd(nullptr);
    GetMainWndMessenger().SetMainWnd(nullptr);

    GetSessionStore().ClearDeviceLists();
    return FALSE;
}
