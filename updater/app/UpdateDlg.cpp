#include "updater/app/UpdateDlg.h"

#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/TerminationWatch.h"
#include "platform/win/Window.h"
#include "updater/UpdateNotify.h"
#include "updater/UpdateThreadProc.h"
#include "updater/app/AboutDlg.h"
#include "updater/app/ProgressBarCtrl.h"

namespace {

constexpr UINT kAboutCommand = 0x10;

}  // namespace

std::wstring GetStatusText(int code) {
    switch (code) {
        case 1:
            return L"下载软件包...";
        case 2:
            return L"解压压缩包...";
        case 3:
            return L"获取更新文件信息...";
        case 4:
            return L"更新文件...";
        case 5:
            return L"正在获取文件版本信息...";
        default:
            return L"更新中...";
    }
}

CUpdateDlg::CUpdateDlg(WorkerRoutine routine) : routine_(routine ? routine : &UpdateThreadProc) {}

CUpdateDlg::~CUpdateDlg() {
    // A window destroyed without WM_CLOSE (its owner thread ending) still leaves no worker behind.
    StopWorker(true);
}

std::wstring CUpdateDlg::GetWndClassName() const {
    return L"UpdateDlg";
}

std::wstring CUpdateDlg::GetSkinDirectory() const {
    return L"skin\\update\\";
}

std::wstring CUpdateDlg::GetLayoutFile() const {
    return L"update.xml";
}

DuiLib::CControlUI* CUpdateDlg::CreateCustomControl(const std::wstring& className) {
    if (className == L"ProgressBar")
        return new CProgressBarCtrl;
    return nullptr;
}

void CUpdateDlg::BindControls() {
    status_ = dynamic_cast<DuiLib::CLabelUI*>(m_PaintManager.FindControl(L"1003"));
    bar_ = dynamic_cast<CProgressBarCtrl*>(m_PaintManager.FindControl(L"1005"));
}

void CUpdateDlg::InitWindow() {
    SetIcon(128);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER);
    BindControls();
    if (bar_) {
        bar_->LoadBarImages();
        bar_->SetMinValue(0);
        bar_->SetMaxValue(100);
        bar_->SetValue(0);
    }
    if (status_)
        status_->SetText(L"更新中，请稍后....");
    // The worker's first post goes to this window: it must be the main window before it starts.
    SetUpdateMainWindow(m_hWnd);
    StartWorker();
}

void CUpdateDlg::StartWorker() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const DWORD dialogThread = GetCurrentThreadId();
    const WorkerRoutine routine = routine_;
    HWND hwnd = m_hWnd;
    worker_ = BeginWorkerThread([routine, hwnd, done, dialogThread]() -> UINT {
        const UINT result = routine(hwnd);
        done->store(true);
        WakeThread(dialogThread);
        return result;
    });
    // Without a worker the window stays until the user closes it (with the question).
    if (worker_)
        workerDone_ = std::move(done);
}

void CUpdateDlg::StopWorker(bool cancel) {
    if (!worker_)
        return;
    if (cancel && !WorkerFinished()) {
        RequestUpdateCancel();
        // A box open on the worker's thread closes with its dismissal answer.
        PostThreadMessageW(worker_->GetThreadId(), WM_QUIT, 0, 0);
    }
    const std::shared_ptr<std::atomic<bool>> done = workerDone_;
    if (WaitServicingSends([&done] { return done->load(); }, kWorkerJoinBoundMs))
        worker_->Join();
    else
        worker_->Thread().detach();  // stuck past the bound: it ends with the process
    worker_.reset();
}

LRESULT CUpdateDlg::OnUpdateNotify(WPARAM wParam, LPARAM lParam) {
    switch (static_cast<int>(wParam)) {
        case UPDATE_PROGRESS:
            // The same position again sets nothing to redraw.
            if (bar_)
                bar_->SetValue(static_cast<int>(lParam));
            break;
        case UPDATE_STATUS:
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            if (status_)
                status_->SetText(GetStatusText(static_cast<int>(lParam)));
            break;
        case UPDATE_SHOW:
            ::ShowWindow(m_hWnd, SW_SHOW);
            break;
        case UPDATE_CLOSE:
            mayClose_ = 1;
            ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CUpdateDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_UPDATE_NOTIFY) {
        bHandled = TRUE;
        return OnUpdateNotify(wParam, lParam);
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CUpdateDlg::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    // The question is open already: its answer decides (an UPDATE_CLOSE meanwhile only sets the flag).
    // An end from outside (SIGTERM, the display gone) posts a close, which dismisses the open question.
    if (asking_)
        return 0;
    // Ended from outside, nothing is asked: no one may be there to answer.
    if (!mayClose_ && !CTerminationWatch::Requested()) {
        asking_ = true;
        const int answer =
            MessageBoxW(m_hWnd, L"更新未完成，若强制退出，可能导致客户端无法启动，是否继续退出？", L"提示",
                        MB_YESNO | MB_ICONWARNING);
        asking_ = false;
        if (answer == IDNO && !mayClose_ && !CTerminationWatch::Requested())
            return 0;
    }
    StopWorker(!mayClose_);
    SetUpdateMainWindow(nullptr);
    bHandled = FALSE;  // the default handling destroys the window, which ends the modal loop
    return 0;
}

LRESULT CUpdateDlg::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if ((wParam & 0xFFF0) == kAboutCommand) {
        bHandled = TRUE;
        CAboutDlg about;
        if (about.Create(m_hWnd, L"关于 Update", WS_POPUP | WS_VISIBLE, 0)) {
            about.CenterWindow();
            about.ShowModal();
        }
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT CUpdateDlg::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE)
        bHandled = true;
    return 0;
}
