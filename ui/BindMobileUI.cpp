/*
 * Runs the mobile binding form. SendSmsCode checks for an 11-character number, asks the server for
 * an SMS code and starts a 30-second countdown on the SMS button. The countdown is driven by
 * TIMER_BIND_SMS_COUNTDOWN on the main window, whose ticks must be passed to OnCountdownTimer.
 * BindMobile then sends the 6-character code with the data-centre code given by SetIdcCode.
 * Controls are looked up once in the constructor, and each method returns quietly when one it
 * needs is missing.
 */
#include "ui/BindMobileUI.h"

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "platform/win/CodePage.h"
#include "platform/win/Timer.h"
#include "ui/PageCommands.h"
#include "ui/PageControls.h"

namespace {

constexpr int kCountdownSeconds = 30;
constexpr UINT kCountdownTickMs = 1000;

// The hot picture is the normal one, so hovering does not change the button.
void SetButtonPictures(DuiLib::CButtonUI* button, const wchar_t* normal, const wchar_t* pushed) {
    button->SetNormalImage(normal);
    button->SetHotImage(normal);
    button->SetPushedImage(pushed);
}

}  // namespace

CBindMobileUI::CBindMobileUI(const std::wstring& pageName, const std::wstring& skinFile,
                             DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {
    m_mobileEdit = Find<DuiLib::CEditUI>(L"Edit_Bind_Telphoe");
    m_idcField = Find<DuiLib::CControlUI>(L"Edit_Bind_PadCode");
    m_smsButton = Find<DuiLib::CButtonUI>(L"Button_Bind_Code");
    m_codeEdit = Find<DuiLib::CEditUI>(L"Edit_Bind_Code");
    m_bindButton = Find<DuiLib::CButtonUI>(L"Button_BindMobile");
}

void CBindMobileUI::ResetForm() {
    if (!m_mobileEdit || !m_idcField || !m_smsButton || !m_codeEdit || !m_bindButton)
        return;
    // The data-centre field shows the code from SetIdcCode, so SetIdcCode must come first for the
    // field to be current.
    m_idcField->SetText(AnsiToWide(m_idcCode));
    m_mobileEdit->SetText(L"");
    m_codeEdit->SetText(L"");
}

void CBindMobileUI::SendSmsCode(HWND mainWnd) {
    if (!m_mobileEdit || !m_smsButton)
        return;
    const std::string mobile = WideToAnsi(m_mobileEdit->GetText());
    if (mainWnd == nullptr)
        return;
    // The length is counted in bytes of the ANSI text.
    if (mobile.size() != 11) {
        PageBox(mainWnd, L"请输入11位手机号码！");
        m_mobileEdit->SetFocus();
        return;
    }
    ApiRequest request;
    request.type = REQ_SMS_SEND;
    request.params[0] = mobile;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (result == 0)
        PageBox(mainWnd, L"发送短信成功！请填写验证码后继续！");
    else
        PageBox(mainWnd, L"发送短信失败!" + AnsiToWide(request.reply.resultInfo));
    // The countdown starts after any reply other than an expired session, whether the send
    // succeeded or failed. The button stays disabled until the countdown ends, and OnNotify
    // ignores clicks on it meanwhile.
    m_smsButton->SetEnabled(false);
    SetButtonPictures(m_smsButton, L"\\ServicePage\\right\\BindMobile\\verify_timer.png",
                      L"\\ServicePage\\right\\BindMobile\\verify_timer.png");
    m_countdown = kCountdownSeconds;
    m_smsButton->SetText(RetryText(m_countdown));
    ::SetTimer(mainWnd, TIMER_BIND_SMS_COUNTDOWN, kCountdownTickMs);
}

void CBindMobileUI::OnCountdownTimer(HWND mainWnd) {
    if (!m_smsButton)
        return;
    --m_countdown;
    // Starting from 30, ticks 1 to 29 only show the seconds left. The 30th tick, about 30 seconds
    // after the send, restores the button and kills the timer.
    if (m_countdown != 0) {
        m_smsButton->SetText(RetryText(m_countdown));
        return;
    }
    m_smsButton->SetEnabled(true);
    SetButtonPictures(m_smsButton, L"\\ServicePage\\right\\BindMobile\\right_verify_bg.png",
                      L"\\ServicePage\\right\\BindMobile\\right_verify_bg_choose.png");
    m_smsButton->SetText(L"  点击获取验证码");
    ::KillTimer(mainWnd, TIMER_BIND_SMS_COUNTDOWN);
}

void CBindMobileUI::BindMobile(HWND mainWnd) {
    // Nothing is sent without a data-centre code. On success the page moves to the device list
    // with no message.
    if (!m_bindButton || !m_codeEdit || !m_mobileEdit || mainWnd == nullptr || m_idcCode.empty())
        return;
    const std::string code = WideToAnsi(m_codeEdit->GetText());
    if (code.size() != 6) {
        PageBox(mainWnd, L"请输入6位验证码");
        m_codeEdit->SetFocus();
        return;
    }
    ApiRequest request;
    request.type = REQ_BIND_PAD;
    request.params[0] = code;
    request.params[1] = m_idcCode;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (result == 0)
        SendPageCommand(mainWnd, PAGE_CMD_DEVICE_LIST, 0);
    else
        PageBox(mainWnd, L"绑定手机失败!" + AnsiToWide(request.reply.resultInfo));
}

void CBindMobileUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName();
    if (name == L"Button_Bind_Code" && m_smsButton && m_smsButton->IsEnabled())
        SendSmsCode(mainWnd);
    else if (name == L"Button_BindMobile" && m_bindButton)
        BindMobile(mainWnd);
}
