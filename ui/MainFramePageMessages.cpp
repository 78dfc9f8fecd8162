// The main window's custom messages, timers and session state.
#include <chrono>
#include <memory>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Shell.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "session/ControlLink.h"
#include "session/SessionTag.h"
#include "session/StreamPlayer.h"
#include "ui/BindMobileUI.h"
#include "ui/ChargePageUI.h"
#include "ui/ChildPage.h"
#include "ui/LoginUI.h"
#include "ui/MainFramePage.h"
#include "ui/PageCommands.h"
#include "ui/ServiceUI.h"
#include "ui/ShowPlayerUI.h"
#include "ui/WaitingPageUI.h"

namespace {

constexpr UINT kMainMenuIntervalMs = 2000;
constexpr UINT kNoticeFlashMs = 500;
constexpr UINT kBalloonSeconds = 10;
// Logout and close end within about a second, whatever the server does.
constexpr std::chrono::milliseconds kLogoutLimit{800};

struct ErrorText {
    UINT id;
    const wchar_t* text;
};

const ErrorText kSessionErrorText[] = {
    {WM_SESSION_TIMEOUT, L"会话超时，请重新登录！"},
    {WM_LINK_CONNECT_FAILED, L"连接服务器失败"},
    {WM_LINK_DISCONNECTED, L"到服务器的连接断开"},
    {WM_PAD_OFFLINE, L"平板不在线"},
    {WM_PAD_DISCONNECTED, L"到平板的连接断开"},
    {WM_CONTROL_TIME_EXHAUSTED, L"您的控制时间不足！"},
    {WM_PAD_NOT_CONTROLLABLE, L"平板不可控，请联系管理员！"},
    {WM_IDLE_TIMEOUT, L"空闲时间过长"},
    {WM_PAD_TAKEN_OVER, L"用户在其他地方控制本平板"},
    {WM_STREAM_DISCONNECTED, L"到图像服务器的连接断开"},
    {WM_STREAM_SERVER_FAULT, L"图像服务器故障，请联系客服"},
    {WM_STREAM_CONNECT_FAILED, L"连接图像服务器失败"},
    {WM_STREAM_DATA_LOST, L"图像数据丢失，这可能会影响画面流畅度！"},
};

}  // namespace

std::wstring CMainFramePage::GetErrorText(UINT messageId) {
    for (const ErrorText& entry : kSessionErrorText) {
        if (entry.id == messageId)
            return entry.text;
    }
    return std::wstring();
}

std::wstring CMainFramePage::QualityChangedText(WPARAM videoSpeedMode) {
    static const wchar_t* const kNames[] = {L"高清", L"普通", L"高速", L"极速"};
    std::wstring text = L"正在为您更改画面质量，当前画质为";
    if (videoSpeedMode < 4)
        text += kNames[videoSpeedMode];
    return text;
}

bool CMainFramePage::OfCurrentSession(LPARAM lParam) {
    const SessionTag tag = ParamTag(lParam);
    if (tag == 0)
        return true;
    // The link's connection the UI has not left, or the current open of its stream.
    return GetControlLink().IsCurrentSession(tag) ||
           (GetStreamPlayer().IsCurrentOpen(tag) && GetControlLink().HasCurrentSession());
}

LRESULT CMainFramePage::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Each message taken makes room in the queue for one that a full queue held back.
    GetMainWndMessenger().PostHeld();
    switch (uMsg) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_MINIMIZE && tray.GetSafeHwnd())
                CSystemTray::MinimiseToTray(m_hWnd, false);
            break;
        case WM_TIMER: {
            BOOL handled = FALSE;
            OnTimer(uMsg, wParam, lParam, handled);
            break;
        }
        case WM_LOGIN_RESULT: {
            const auto* job = reinterpret_cast<const LoginJob*>(wParam);
            if (job == nullptr || loginPage == nullptr)
                return 0;
            loginPage->SetLoginResult(job->result, job->message);
            if (!loginPage->IsLoginPending())
                ::SendMessageW(m_hWnd, WM_LOGIN_FINISHED, 0, 0);
            return 0;
        }
        case WM_DESTROY:
            if (chargePage != nullptr)
                chargePage->EndPayments();
            break;
        case WM_PAGE_COMMAND:
            return OnPageCommand(wParam, lParam);
        case WM_LOGIN_FINISHED:
            OnLoginFinished();
            return 0;
        case WM_NOTICE_STATE:
            if (wParam == 1 && servicePanel != nullptr)
                servicePanel->OpenNoticeWindow(m_hWnd, 0);
            if (wParam == 2) {
                ::KillTimer(m_hWnd, TIMER_NOTICE_FLASH);
                if (lParam != 0)
                    ::SetTimer(m_hWnd, TIMER_NOTICE_FLASH, kNoticeFlashMs);
                else if (servicePanel != nullptr)
                    servicePanel->FlickerNoticeButton(0);
            }
            return 0;
        case WM_MOBILE_BOUND:
            OnMobileBound(wParam);
            return 0;
        case WM_PAY_RESULT: {
            // The record is the receiver's on every path.
            std::unique_ptr<ApiRequest> record(reinterpret_cast<ApiRequest*>(wParam));
            // Only a payment the page still waits for: one started before a logout is dropped.
            if (record && chargePage != nullptr && chargePage->TakePayRecord(record.get()))
                chargePage->OnPayGatewayResult(*record);
            return 0;
        }
        case WM_BALANCE_CHANGED:
            RefreshBalance();
            return 0;
        case WM_SESSION_TIMEOUT:
            if (!OfCurrentSession(lParam))
                return 0;
            // An ended session ends its device session too: no video or link left running.
            if (playing) {
                GetStreamPlayer().Stop();
                GetControlLink().Close();
            }
            ResetPlayState(false);
            Logout(true);
            ::SendMessageW(m_hWnd, WM_PAINT, 0, 0);
            AfxMessageBox(GetErrorText(WM_SESSION_TIMEOUT), MB_OK);
            return 0;
        case WM_LINK_CONNECT_FAILED:
        case WM_LINK_DISCONNECTED:
        case WM_PAD_OFFLINE:
        case WM_PAD_DISCONNECTED:
        case WM_CONTROL_TIME_EXHAUSTED:
        case WM_PAD_NOT_CONTROLLABLE:
        case WM_IDLE_TIMEOUT:
        case WM_PAD_TAKEN_OVER:
        case WM_STREAM_SERVER_FAULT:
            if (OfCurrentSession(lParam))
                ShowSessionError(uMsg);
            return 0;
        case WM_LINK_RECONNECTING:
            if (!OfCurrentSession(lParam))
                return 0;
            if (wParam == 0 && waitPopupShown) {
                waitPopupShown = 0;
                ShowWaitPopup(POPUP_CLOSE, nullptr);
            } else if (wParam == 1 && !waitPopupShown) {
                waitPopupShown = 1;
                ShowWaitPopup(POPUP_SHOW, m_hWnd);
            }
            return 0;
        case WM_QUEUE_STATUS:
            if (!OfCurrentSession(TagParam(QueueTagOf(lParam))))
                return 0;
            if (DuiLib::CTabLayoutUI* tabs = FindTab(L"switch_Login"))
                tabs->SelectItem(MAIN_TAB_QUEUE);
            if (queueView != nullptr)
                queueView->ShowQueue(static_cast<int>(wParam), static_cast<int>(QueueMinutesOf(lParam)));
            return 0;
        case WM_STREAM_STARTED:
            if (!OfCurrentSession(lParam))
                return 0;
            if (DuiLib::CTabLayoutUI* tabs = FindTab(L"switch_Login")) {
                tabs->SelectItem(MAIN_TAB_PLAYER);
                playing = 1;
            }
            UpdateMoreButton();
            UpdateSpeedLabel();
            return 0;
        case WM_STREAM_DISCONNECTED:
        case WM_STREAM_CONNECT_FAILED:
            if (!OfCurrentSession(lParam))
                return 0;
            GetStreamPlayer().Stop();
            GetControlLink().Close();
            ::SendMessageW(m_hWnd, WM_PAINT, 0, 0);
            ResetPlayState(true);
            AfxMessageBox(GetErrorText(uMsg), MB_OK);
            return 0;
        case WM_VIDEO_FRAME:
            // A picture of a stream stopped as it was sent: the record is ours, nothing else changes.
            if (!OfCurrentSession(lParam)) {
                delete reinterpret_cast<VideoFrame*>(wParam);
                return 0;
            }
            // The first picture after a reconnect ends the reconnect wait.
            if (waitPopupShown) {
                ShowWaitPopup(POPUP_CLOSE, nullptr);
                waitPopupShown = 0;
            }
            // The record is ours on every path: the player view deletes it, else it goes here.
            if (playerView != nullptr)
                playerView->TakeFrame(reinterpret_cast<VideoFrame*>(wParam));
            else
                delete reinterpret_cast<VideoFrame*>(wParam);
            // No layout and whole repaint per picture: the view marks the picture's place itself (and
            // a tab it switches lays itself out).
            return 0;
        case WM_STREAM_BROKEN:
            // Only the stream that broke is restarted, and only while it is still the one playing.
            if (playing && OfCurrentSession(lParam))
                GetControlLink().RestartVideo(ParamTag(lParam));
            return 0;
        case WM_VIDEO_SIZE:
            if (playerView != nullptr)
                playerView->SetVideoSize(static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case WM_BANDWIDTH_LOW:
            if (!OfCurrentSession(lParam))
                return 0;
            tray.ShowBalloon(L"您的带宽不足，这可能会影响您的画质效果！", L"岚栖", NIIF_WARNING,
                             kBalloonSeconds);
            return 0;
        case WM_QUALITY_CHANGED:
            if (!OfCurrentSession(lParam))
                return 0;
            UpdateSpeedLabel();
            tray.ShowBalloon(QualityChangedText(wParam), L"岚栖", NIIF_INFO, kBalloonSeconds);
            return 0;
        case WM_LINK_QUALITY:
            if (!OfCurrentSession(lParam))
                return 0;
            UpdateSpeedLabel();
            return 0;
        case WM_TRAY_NOTIFY:
            OnTrayNotify(wParam, lParam);
            return 0;
        default:
            break;
    }
    return DuiLib::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMainFramePage::OnTimer(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& /*bHandled*/) {
    switch (wParam) {
        case TIMER_AUTO_LOGIN:
            if (loginPage != nullptr)
                loginPage->StartLogin(m_hWnd);
            ::KillTimer(m_hWnd, TIMER_AUTO_LOGIN);
            break;
        case TIMER_LOGIN_WAIT:
            ::KillTimer(m_hWnd, TIMER_LOGIN_WAIT);
            if (loginPage != nullptr) {
                loginPage->SetLoginPending(false);
                if (loginPage->GetLoginJob().result != kNoLoginResult)
                    ::SendMessageW(m_hWnd, WM_LOGIN_FINISHED, 0, 0);
            }
            break;
        case TIMER_BIND_SMS_COUNTDOWN:
            if (auto* page = dynamic_cast<CBindMobileUI*>(bindMobilePage))
                page->OnCountdownTimer(m_hWnd);
            break;
        case TIMER_NOTICE_FLASH:
            if (servicePanel != nullptr)
                servicePanel->FlickerNoticeButton(1);
            break;
        case TIMER_AD_COUNTDOWN:
            if (playerView != nullptr)
                playerView->OnAdTimer(m_hWnd);
            break;
        default:
            break;
    }
    return 0;
}

void CMainFramePage::ShowSessionError(UINT messageId) {
    // The session is over: no stream goes on decoding behind the device list (Stop does not wait), and
    // nothing more of it reaches the window (the link has mostly closed itself already).
    GetStreamPlayer().Stop();
    GetControlLink().Close();
    ::SendMessageW(m_hWnd, WM_PAINT, 0, 0);
    ResetPlayState(true);
    AfxMessageBox(GetErrorText(messageId), MB_OK);
}

void CMainFramePage::OnLoginFinished() {
    if (loginPage == nullptr)
        return;
    const LoginJob job = loginPage->GetLoginJob();
    const std::int32_t result = job.result;
    // Sent only once a result is in; without one there is nothing to act on.
    if (result == kNoLoginResult)
        return;
    ShowWaitPopup(POPUP_CLOSE, nullptr);
    loginPage->EnableLoginButton(true);
    if (result == 0) {
        loggedIn = 1;
        ApiRequest request;
        request.type = REQ_GET_PAD;
        GetApiClient().SendRequest(&request);
        if (request.reply.sessionExpired)
            return;
        if (GetSessionStore().GetPads().empty()) {
            ShowApplyPage();
        } else {
            ShowDeviceList();
        }
        // Once the signed-in area shows: the window stays alive while it waits for the pad list, and the
        // first poll's notice window is placed over the service panel, which is not there before.
        GetNoticeService().Start();
        return;
    }
    if (result == ERR_NEED_BIND_MOBILE) {
        loginPage->ShowBindMobilePopup(POPUP_SHOW, m_hWnd);
        // Unlike success, the attempt ends here, so the login after the binding can start.
        loginPage->SetLoginResult(kNoLoginResult, std::string());
        return;
    }

    const std::wstring text =
        job.message.empty() ? std::wstring(L"登录失败") : L"登录失败!" + AnsiToWide(job.message);
    MessageBoxW(m_hWnd, text, L"提示", MB_OK);
    if (result == ERR_NEED_UPDATE) {
        // The updater is started from the program's own folder, never looked up elsewhere.
        const std::wstring updater = Utf8ToWide(JoinPath(GetProgramFolder(), "Update.exe"));
        ShellExecuteW(m_hWnd, L"open", updater, L"", L"", SW_SHOW);
    }
    loginPage->SetLoginResult(kNoLoginResult, std::string());
}

void CMainFramePage::OnMobileBound(WPARAM record) {
    // The record is the receiver's on every path.
    std::unique_ptr<ApiRequest> request(reinterpret_cast<ApiRequest*>(record));
    if (request == nullptr || request->params[1].empty() || request->params[2].empty())
        return;
    if (loginPage != nullptr) {
        loginPage->FillCredentials(request->params[2], request->params[1]);
        loginPage->StartLogin(m_hWnd);
    }
}

void CMainFramePage::ShowWaitPopup(int mode, HWND parent) {
    if (mode == POPUP_SHOW) {
        // Always built anew, so each show animates from its first picture.
        CChildPage::Close(waitPopup);
        const RECT area = loginPage != nullptr ? loginPage->GetPos() : RECT{};
        waitPopup = CChildPage::Open(parent, CChildPage::kWaitingLayout, L"WaitingLogin", area);
        if (waitPopup == nullptr)
            return;
        ::KillTimer(waitPopup->GetHWND(), TIMER_WAIT_ANIMATION);
        ::SetTimer(waitPopup->GetHWND(), TIMER_WAIT_ANIMATION, CChildPage::kWaitAnimationMs);
        waitPopup->ShowWindow(true, true);
    } else if (mode == POPUP_CLOSE && waitPopup != nullptr) {
        ::KillTimer(waitPopup->GetHWND(), TIMER_WAIT_ANIMATION);
        CChildPage::Close(waitPopup);
    }
}

void CMainFramePage::ResetPlayState(bool showDeviceList) {
    if (waitPopup != nullptr && waitPopupShown) {
        ShowWaitPopup(POPUP_CLOSE, nullptr);
        waitPopupShown = 0;
    }
    playing = 0;
    if (playerView != nullptr)
        playerView->SetPlaying(false);
    if (showDeviceList)
        ShowDeviceList();
    UpdateMoreButton();
    UpdateSpeedLabel();
}

void CMainFramePage::Logout(bool sendLogout) {
    loggedIn = 0;
    // Payments of the ended session are given up, not waited out.
    if (chargePage != nullptr)
        chargePage->ForgetPayments();
    // A payment's wait popup would otherwise stay over the login page: its result is dropped.
    if (waitPopupShown && !playing) {
        waitPopupShown = 0;
        ShowWaitPopup(POPUP_CLOSE, nullptr);
    }
    // No notices of the last user stay over the login page.
    if (servicePanel != nullptr)
        servicePanel->CloseNoticeWindow();
    if (playing) {
        GetStreamPlayer().Stop();
        GetControlLink().Close();
        ResetPlayState(false);
    }
    // Joins the notice thread: nothing of this user's notices pops up over the login page.
    GetNoticeService().Reset();
    if (sendLogout)
        SendLogout();
    if (DuiLib::CTabLayoutUI* tabs = FindTab(L"switch_Login")) {
        tabs->SelectItem(MAIN_TAB_LOGIN);
        if (loginPage != nullptr) {
            loginPage->InitPage(false, nullptr);
            loginPage->NeedUpdate();
        }
    }
}

void CMainFramePage::SendLogout() {
    ApiRequest request;
    request.type = REQ_LOGOUT;
    GetApiClient().SendRequestWithin(&request, kLogoutLimit);
}

void CMainFramePage::UpdateMoreButton() {
    auto* button = dynamic_cast<DuiLib::CButtonUI*>(m_PaintManager.FindControl(L"Button_More"));
    if (playing) {
        if (button == nullptr)
            return;
        button->SetNormalImage(L"\\VideoSpeedShow\\VideoSettingButton.png");
        button->SetHotImage(L"\\VideoSpeedShow\\VideoSettingButton.png");
        button->SetPushedImage(L"\\VideoSpeedShow\\VideoSettingButton_Active.png");
        button->SetDisabledImage(L"\\VideoSpeedShow\\VideoSettingButton_Disable.png");
        button->SetEnabled(!GetSessionStore().GetVideoSettings().VideoSpeedAutoChange);
        return;
    }
    if (button != nullptr) {
        button->SetNormalImage(L"morebutton.png");
        button->SetHotImage(L"morebutton.png");
        button->SetPushedImage(L"morebutton_choose.png");
        button->SetDisabledImage(L"morebutton_choose.png");
        // Disabled by automatic quality during the session, it would keep the pushed picture (also
        // its disabled one) on the device list; off a session the button does nothing either way.
        button->SetEnabled(true);
    }
    if (DuiLib::CControlUI* menu = m_PaintManager.FindControl(L"VideoSetting")) {
        menu->SetVisible(false);
        menu->NeedUpdate();
    }
}

void CMainFramePage::UpdateSpeedLabel() {
    DuiLib::CControlUI* label = m_PaintManager.FindControl(L"Label_VideoSpeedShow");
    if (label == nullptr)
        return;
    if (!playing) {
        label->SetVisible(false);
        return;
    }
    const VideoSettings settings = GetSessionStore().GetVideoSettings();
    static const wchar_t* const kLinkImages[] = {
        L"\\VideoSpeedShow\\green.png", L"\\VideoSpeedShow\\yellow.png", L"\\VideoSpeedShow\\red.png"};
    if (settings.linkQuality >= 0 && settings.linkQuality < 3)
        label->SetBkImage(kLinkImages[settings.linkQuality]);
    static const wchar_t* const kModeTexts[] = {L"高 清", L"普 通", L"高 速", L"极 速"};
    const std::wstring text = settings.VideoSpeedMode >= 0 && settings.VideoSpeedMode < 4
                                  ? kModeTexts[settings.VideoSpeedMode]
                                  : L"";
    label->SetText(text);
    label->SetVisible(!text.empty());
}

void CMainFramePage::RefreshBalance() {
    ApiRequest request;
    request.type = REQ_GET_USER_INFO;
    GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (DuiLib::CControlUI* label = m_PaintManager.FindControl(L"Label_KPC")) {
        label->SetText(std::to_wstring(GetSessionStore().GetUserInfo().kpcAmount));
    }
}

void CMainFramePage::OnMainMenu() {
    const DWORD now = GetTickCount();
    // Unsigned difference: a wrap of the tick count does no harm.
    const DWORD elapsed = now - lastMainMenuTick;
    lastMainMenuTick = now;
    if (elapsed < kMainMenuIntervalMs)
        return;
    if (!loggedIn)
        return;
    BackToDeviceList();
}

void CMainFramePage::BackToDeviceList() {
    if (playing) {
        GetStreamPlayer().Stop();
        GetControlLink().Close();
        ResetPlayState(true);
    } else {
        ShowDeviceList();
    }
}

void CMainFramePage::SendBackKey() {
    if (playing && !waitPopupShown)
        GetControlLink().SendKey(3, 158, 0);  // key down and up of the Back key
}

void CMainFramePage::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (lParam == WM_LBUTTONDOWN) {
        // The window is iconified rather than hidden: with no tray icon on the screen, the desktop's
        // task bar is the way back. The layered frame is drawn inside the main window, so it goes
        // and comes back with it, also when the task bar restores the window.
        if (::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd)) {
            if (tray.GetSafeHwnd())
                CSystemTray::MinimiseToTray(m_hWnd, true);
            ::ShowWindow(m_hWnd, SW_MINIMIZE);
        } else {
            if (tray.GetSafeHwnd())
                CSystemTray::RestoreFromTray(m_hWnd, true);
            ::ShowWindow(m_hWnd, SW_RESTORE);
            if (layeredFrame && layeredFrame->GetHWND())
                ::ShowWindow(layeredFrame->GetHWND(), SW_RESTORE);
            ::SetForegroundWindow(m_hWnd);
        }
    }
    tray.HandleTrayNotify(wParam, lParam);
}
