// The terms page: the terms of use of the chosen device kind and the agreement tick; a free device is
// requested at once, a VIP device is bought on the charge page.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CAgreeServicePageUI : public CServicePage {
public:
    CAgreeServicePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                        DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    // "0" the free device, "1" the VIP device: its terms, the tick cleared, the OK button hidden.
    void SetDeviceKind(std::string kind);
    const std::string& GetDeviceKind() const { return m_deviceKind; }
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    std::string m_deviceKind;
};
