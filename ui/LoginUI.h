// The login page: user name, masked password, the remember and auto-login options, the login button
// and three links. Each attempt runs on a login thread of its own, which is lent the page's LoginJob
// and hands it back to the main window with WM_LOGIN_RESULT.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/WorkerThread.h"
#include "platform/toolkit/DuiLib.h"
#include "ui/HyperLink.h"

class CChildPage;

inline constexpr std::int32_t kNoLoginResult = -100;
inline constexpr const wchar_t* kPasswordPlaceholder = L"********";

struct LoginJob {
    std::string userName;  // ANSI code page
    std::string password;  // ANSI code page: typed, or the placeholder for the remembered digest
    bool autoLogin = false;
    bool savePassword = false;
    std::int32_t passwordTyped = 0;
    HWND mainWnd = nullptr;
    std::int32_t result = kNoLoginResult;
    std::string message;  // the attempt's resultInfo, ANSI code page
};

// The login thread's routine: the signed login, the settings saved on success, WM_LOGIN_RESULT.
UINT LoginThreadProc(LoginJob* job);

class CLoginUI : public DuiLib::CContainerUI {
public:
    CLoginUI(const std::wstring& pageName, const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
             DuiLib::CControlUI* parent);
    // Joins a login thread still running (servicing sent messages) before the job goes.
    ~CLoginUI() override;

    void InitPage(bool allowAutoLogin, HWND mainWnd);
    int StartLogin(HWND mainWnd);
    void HandleNotify(DuiLib::TNotifyUI& msg, HWND mainWnd);
    bool IsLoginPending() const { return m_pending != 0; }
    void SetLoginPending(bool pending) { m_pending = pending ? 1 : 0; }
    void SetLoginResult(std::int32_t result, const std::string& message);
    LoginJob GetLoginJob() const;
    void EnableLoginButton(bool enable);
    void ShowBindMobilePopup(int mode, HWND parent);
    void FillCredentials(const std::string& userName, const std::string& password);

    CChildPage* GetBindMobilePopup() const { return m_bindPopup; }
    bool IsPasswordTyped() const { return m_passwordTyped != 0; }

private:
    bool HasLoginControls() const;
    bool AttemptUnderWay() const;
    void JoinLoginThread();
    void Box(HWND owner, const std::wstring& text);

    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CEditUI* m_userName = nullptr;
    DuiLib::CEditUI* m_password = nullptr;
    DuiLib::COptionUI* m_rememberOption = nullptr;
    DuiLib::COptionUI* m_autoLoginOption = nullptr;
    DuiLib::CButtonUI* m_loginButton = nullptr;
    DuiLib::CButtonUI* m_registerButton = nullptr;
    DuiLib::CButtonUI* m_forgetButton = nullptr;
    DuiLib::CControlUI* m_versionLabel = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    std::int32_t m_passwordTyped = 0;
    CHyperLink m_userPageLink;
    CHyperLink m_forgetLink;
    CHyperLink m_chatLink;
    // Lent to the login thread while it runs; the thread writes its result and message. The UI side
    // reads the result only through m_result, set when WM_LOGIN_RESULT delivers it.
    LoginJob m_job;
    std::int32_t m_result = kNoLoginResult;
    std::string m_message;
    std::unique_ptr<CWorkerThread> m_thread;
    std::atomic<bool> m_threadDone{true};
    bool m_resultDelivered = false;
    std::int32_t m_pending = 0;
    CChildPage* m_bindPopup = nullptr;
};
