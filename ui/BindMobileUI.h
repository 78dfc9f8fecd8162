// The mobile binding page: an SMS code to a mobile number (with a 30-second wait before the next),
// then the code and the data-centre code bound with REQ_BIND_PAD.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CBindMobileUI : public CServicePage {
public:
    CBindMobileUI(const std::wstring& pageName, const std::wstring& skinFile,
                  DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    void SetIdcCode(const std::string& idcCode) { m_idcCode = idcCode; }
    const std::string& GetIdcCode() const { return m_idcCode; }
    void ResetForm();
    void SendSmsCode(HWND mainWnd);
    void BindMobile(HWND mainWnd);
    // One tick of TIMER_BIND_SMS_COUNTDOWN.
    void OnCountdownTimer(HWND mainWnd);
    int GetCountdown() const { return m_countdown; }

    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    DuiLib::CEditUI* m_mobileEdit = nullptr;
    DuiLib::CControlUI* m_idcField = nullptr;
    DuiLib::CButtonUI* m_smsButton = nullptr;
    DuiLib::CEditUI* m_codeEdit = nullptr;
    DuiLib::CButtonUI* m_bindButton = nullptr;
    int m_countdown = 0;
    std::string m_idcCode;
};
