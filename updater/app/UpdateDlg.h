// The updater's window: borderless, the background picture, a status line and the picture progress
// bar, driven by the worker's WM_UPDATE_NOTIFY. Closing it before the worker's UPDATE_CLOSE asks first;
// a confirmed close stops the run at a safe point and waits, bounded, for the worker to end.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/classlib/WorkerThread.h"
#include "platform/toolkit/DuiLib.h"

class CProgressBarCtrl;

// The status line of an UPDATE_STATUS code.
std::wstring GetStatusText(int code);

class CUpdateDlg : public DuiLib::WindowImplBase, public DuiLib::IDialogBuilderCallback {
public:
    using WorkerRoutine = UINT (*)(void* param);
    // routine: the worker the dialog starts (the update worker unless a test gives another).
    explicit CUpdateDlg(WorkerRoutine routine = nullptr);
    ~CUpdateDlg() override;

    static constexpr int kWidth = 508;
    static constexpr int kHeight = 276;
    // How long a closing dialog waits for the worker to reach its safe point and end.
    static constexpr DWORD kWorkerJoinBoundMs = 30000;

    std::wstring GetWndClassName() const override;
    std::wstring GetSkinDirectory() const override;
    std::wstring GetLayoutFile() const override;
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;
    void InitWindow() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // Escape does not close the updater's window.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    LRESULT OnUpdateNotify(WPARAM wParam, LPARAM lParam);
    void BindControls();

    bool MayClose() const { return mayClose_ != 0; }
    bool WorkerFinished() const { return workerDone_ && workerDone_->load(); }
    CProgressBarCtrl* Bar() const { return bar_; }
    DuiLib::CLabelUI* StatusLine() const { return status_; }

private:
    void StartWorker();
    // cancel: ask the run to stop and dismiss its open box first.
    void StopWorker(bool cancel);

    WorkerRoutine routine_;
    DuiLib::CLabelUI* status_ = nullptr;
    CProgressBarCtrl* bar_ = nullptr;
    int mayClose_ = 0;
    bool asking_ = false;
    std::unique_ptr<CWorkerThread> worker_;
    std::shared_ptr<std::atomic<bool>> workerDone_;
};
