/*
 * Runs the login page. The constructor finds the controls in the built skin, InitPage fills them
 * from the stored user info, and HandleNotify turns clicks, Enter and text edits into login
 * attempts, link openings and password-state changes. StartLogin copies the form into m_job and
 * lends it to a worker thread running LoginThreadProc, which logs in and sends the job back with
 * WM_LOGIN_RESULT; SetLoginResult records an outcome. m_pending, m_result, m_resultDelivered and
 * the atomic m_threadDone together say whether an attempt is under way. JoinLoginThread runs
 * before m_job is reset or destroyed.
 */
#include "ui/LoginUI.h"

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/ClientVersion.h"
#include "api/SessionStore.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "ui/ChildPage.h"
#include "ui/PageCommands.h"
#include "ui/PageSkin.h"
#include "ui/PageThreads.h"
#include "ui/WebLinks.h"

namespace {

// Delay before an automatic login starts after InitPage.
constexpr UINT kAutoLoginDelayMs = 500;
// Period of the wait timer that each attempt starts.
constexpr UINT kLoginWaitMs = 2000;

}  // namespace

UINT LoginThreadProc(LoginJob* job) {
    if (job == nullptr || job->mainWnd == nullptr)
        return 0;
    CSessionStore& store = GetSessionStore();
    // The stored digest is used only when nothing new was typed (passwordTyped 0) and a digest
    // exists; params[1] carries the password field either way.
    const bool useStoredDigest = job->passwordTyped == 0 && !store.GetUserInfo().passwordDigest.empty();
    ApiRequest request;
    request.params[0] = job->userName;
    request.params[1] = job->password;
    // The user name and both options go into the store before the login, whatever its result; only
    // SaveLoginSettings waits for success.
    store.EditUserInfo([job](UserInfo& user) {
        user.autoLogin = job->autoLogin;
        user.savePassword = job->savePassword;
        user.userName = job->userName;
    });
    const std::int32_t result = GetApiClient().Login(&request, useStoredDigest);
    if (result == 0)
        store.SaveLoginSettings();
    job->result = result;
    job->message = request.reply.resultInfo;
    ::SendMessageW(job->mainWnd, WM_LOGIN_RESULT, reinterpret_cast<WPARAM>(job), 0);
    return 0;
}

CLoginUI::CLoginUI(const std::wstring& pageName, const std::wstring& skinFile,
                   DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : m_skinFile(skinFile), m_pageName(pageName) {
    // A failed skin build leaves every control pointer null, which InitPage and StartLogin then
    // treat as missing controls.
    m_root = BuildPageSkin(*this, pageName, skinFile, nullptr, manager, parent);
    if (m_root == nullptr)
        return;
    m_userName = FindPageControl<DuiLib::CEditUI>(manager, m_root, L"Edit_UserName");
    m_password = FindPageControl<DuiLib::CEditUI>(manager, m_root, L"Edit_Password");
    m_autoLoginOption = FindPageControl<DuiLib::COptionUI>(manager, m_root, L"Option_Login");
    m_rememberOption = FindPageControl<DuiLib::COptionUI>(manager, m_root, L"Option_rememberPsw");
    m_loginButton = FindPageControl<DuiLib::CButtonUI>(manager, m_root, L"Button_Login");
    m_registerButton = FindPageControl<DuiLib::CButtonUI>(manager, m_root, L"Button_Register");
    m_forgetButton = FindPageControl<DuiLib::CButtonUI>(manager, m_root, L"Button_ForgetPsw");
    m_versionLabel = FindPageControl<DuiLib::CControlUI>(manager, m_root, L"Label_Version");
    if (auto* icon = FindPageControl<DuiLib::CControlUI>(manager, m_root, L"Label_UpdateIcon"))
        icon->SetVisible(true);
    if (auto* combo = FindPageControl<DuiLib::CComboUI>(manager, m_root, L"fontcombox"))
        combo->SetDropBoxSize(SIZE{254, 50});
    // The password is never shown, whatever the skin says.
    if (m_password != nullptr)
        m_password->SetPasswordMode(true);
}

CLoginUI::~CLoginUI() {
    JoinLoginThread();
    // The thread is joined first, since it may still write m_job.
    CChildPage::Release(m_bindPopup);
    m_bindPopup = nullptr;
}

void CLoginUI::JoinLoginThread() {
    if (m_thread) {
        // The thread may be blocked sending WM_LOGIN_RESULT to this thread: keep answering sends.
        m_thread->JoinServicingSends();
        m_thread.reset();
    }
}

bool CLoginUI::HasLoginControls() const {
    return m_loginButton && m_password && m_userName && m_autoLoginOption && m_rememberOption;
}

bool CLoginUI::AttemptUnderWay() const {
    // The thread counts as running only until its result is delivered or it flags itself done.
    const bool threadRunning = m_thread && !m_resultDelivered && !m_threadDone.load();
    // A delivered result also counts as under way until InitPage resets m_result, so a click after
    // a finished attempt starts nothing until the page is initialised again.
    return m_pending != 0 || threadRunning || m_result != kNoLoginResult;
}

void CLoginUI::InitPage(bool allowAutoLogin, HWND mainWnd) {
    if (!HasLoginControls() || !m_registerButton || !m_forgetButton)
        return;
    // A running attempt keeps its job: the login thread still reads and writes it.
    if (!m_thread || m_threadDone.load()) {
        JoinLoginThread();
        m_job = LoginJob{};
        m_result = kNoLoginResult;
        m_message.clear();
        m_resultDelivered = false;
    }
    const UserInfo user = GetSessionStore().GetUserInfo();
    m_userName->SetText(AnsiToWide(user.userName));
    m_userName->SetFocus();
    // With a remembered digest, the field shows the placeholder and passwordTyped is 0, so an
    // untouched field logs in with the digest.
    if (!user.passwordDigest.empty()) {
        m_passwordTyped = 0;
        m_password->SetText(kPasswordPlaceholder);
    }
    m_rememberOption->Selected(user.savePassword);
    m_autoLoginOption->Selected(user.autoLogin);
    // The button stays disabled until TIMER_AUTO_LOGIN fires on the main window after
    // kAutoLoginDelayMs.
    if (user.autoLogin && allowAutoLogin) {
        m_loginButton->SetEnabled(false);
        ::SetTimer(mainWnd, TIMER_AUTO_LOGIN, kAutoLoginDelayMs);
    }
    if (m_versionLabel != nullptr)
        m_versionLabel->SetText(L"V" + Utf8ToWide(kClientVersion));
    m_userPageLink.SetURL(UserPageAddress());
    m_forgetLink.SetURL(ForgetPasswordAddress());
    m_chatLink.SetURL(ChatAddress());
}

int CLoginUI::StartLogin(HWND mainWnd) {
    if (AttemptUnderWay())
        return 0;
    if (!HasLoginControls()) {
        EnableLoginButton(true);
        return 0;
    }
    Invalidate();
    const std::wstring password = m_password->GetText();
    m_job.userName = WideToAnsi(m_userName->GetText());
    m_job.password = WideToAnsi(password);
    m_job.mainWnd = mainWnd;
    // The password counts as typed when the field differs from the placeholder or an edit was
    // seen. Retyping the placeholder text still counts, because textchanged set m_passwordTyped.
    m_job.passwordTyped = (password != kPasswordPlaceholder || m_passwordTyped) ? 1 : 0;
    m_job.autoLogin = m_autoLoginOption->IsSelected();
    m_job.savePassword = m_rememberOption->IsSelected();
    if (m_job.userName.empty()) {
        Box(mainWnd, L"请输入用户名");
        m_userName->SetFocus();
        // Nothing started, so nothing else would make the button usable again.
        EnableLoginButton(true);
        return 0;
    }
    // Cleared once captured; a later attempt counts as typed only if the field no longer holds the
    // placeholder or is edited again.
    m_passwordTyped = 0;
    // A new attempt starts without a result, so a result of the previous one is never taken for it.
    m_job.result = kNoLoginResult;
    m_job.message.clear();
    m_result = kNoLoginResult;
    m_message.clear();
    ::SendMessageW(mainWnd, WM_PAGE_COMMAND, PAGE_CMD_LOGIN_WAIT, 0);
    ::SetTimer(mainWnd, TIMER_LOGIN_WAIT, kLoginWaitMs);
    // Set before the thread starts; only SetLoginPending clears it.
    m_pending = 1;
    // Frees the previous thread object, which AttemptUnderWay found finished or delivered, before
    // m_thread is replaced.
    JoinLoginThread();
    m_resultDelivered = false;
    m_threadDone.store(false);
    LoginJob* job = &m_job;
    std::atomic<bool>* done = &m_threadDone;
    // The lambda holds raw pointers into this page; the destructor joins the thread before those
    // members go.
    m_thread = StartPageThread([job, done] {
        const UINT code = LoginThreadProc(job);
        // Set after LoginThreadProc returns, that is, after its WM_LOGIN_RESULT send has been
        // answered.
        done->store(true);
        return code;
    });
    if (!m_thread) {
        // No thread: deliver the failure it would have delivered, so the wait ends as after any
        // failed attempt.
        m_threadDone.store(true);
        m_job.result = ERR_API_FAILED;
        m_job.message.clear();
        ::SendMessageW(mainWnd, WM_LOGIN_RESULT, reinterpret_cast<WPARAM>(&m_job), 0);
    }
    return 1;
}

void CLoginUI::SetLoginResult(std::int32_t result, const std::string& message) {
    m_result = result;
    m_message = message;
    // kNoLoginResult does not count as delivered, so passing it clears a result without marking
    // the thread's result as arrived.
    if (result != kNoLoginResult)
        m_resultDelivered = true;
}

LoginJob CLoginUI::GetLoginJob() const {
    // Field by field: the result fields of m_job belong to a running login thread.
    LoginJob copy;
    copy.userName = m_job.userName;
    copy.password = m_job.password;
    copy.autoLogin = m_job.autoLogin;
    copy.savePassword = m_job.savePassword;
    copy.passwordTyped = m_job.passwordTyped;
    copy.mainWnd = m_job.mainWnd;
    copy.result = m_result;
    copy.message = m_message;
    return copy;
}

void CLoginUI::EnableLoginButton(bool enable) {
    if (m_loginButton != nullptr)
        m_loginButton->SetEnabled(enable);
}

void CLoginUI::Box(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text, AfxGetApp() ? AfxGetApp()->GetAppName() : std::wstring(), MB_OK);
}

void CLoginUI::HandleNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    // A notification without a sender gets an empty name and matches no control.
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    const bool loginClick =
        (msg.sType == L"click" && sender == L"Button_Login") ||
        (msg.sType == L"return" && (sender == L"Edit_UserName" || sender == L"Edit_Password"));
    if (loginClick) {
        if (m_loginButton == nullptr)
            return;
        m_loginButton->SetFocus();
        // Disabled before starting; StartLogin enables it again on its missing-control and
        // empty-name paths.
        EnableLoginButton(false);
        StartLogin(mainWnd);
    } else if (msg.sType == L"click") {
        if (sender == L"Button_Register") {
            m_userPageLink.OnClicked();
        } else if (sender == L"Button_ForgetPsw") {
            m_forgetLink.OnClicked();
        } else if (sender == L"Button_QQ") {
            m_chatLink.OnClicked();
        }
    } else if (msg.sType == L"textchanged") {
        if (sender == L"Edit_Password") {
            m_passwordTyped = 1;
        } else if (sender == L"Edit_UserName") {
            // Changing the user name clears the password and marks it typed, so a remembered
            // digest is never sent for a different name.
            m_passwordTyped = 1;
            if (m_password != nullptr)
                m_password->SetText(std::wstring());
        }
    } else if (msg.sType == L"setfocus" && sender == L"Edit_Password") {
        if (m_password != nullptr)
            m_password->SetSelAll();
    }
}

void CLoginUI::ShowBindMobilePopup(int mode, HWND parent) {
    if (mode == POPUP_SHOW) {
        // Any open popup is closed first, so at most one bind popup exists; the new one is given
        // this page's position.
        CChildPage::Close(m_bindPopup);
        m_bindPopup = CChildPage::Open(parent, CChildPage::kBindMobileLayout, L"UserBindMobile", GetPos());
        if (m_bindPopup == nullptr)
            return;
        m_bindPopup->InitForLayout();
        m_bindPopup->ShowWindow(true, true);
    } else if (mode == POPUP_CLOSE) {
        CChildPage::Close(m_bindPopup);
    }
}

void CLoginUI::FillCredentials(const std::string& userName, const std::string& password) {
    if (m_password != nullptr)
        m_password->SetText(AnsiToWide(password));
    if (m_userName != nullptr)
        m_userName->SetText(AnsiToWide(userName));
    // Filled credentials count as typed, so they are sent instead of any stored digest.
    m_passwordTyped = 1;
}
