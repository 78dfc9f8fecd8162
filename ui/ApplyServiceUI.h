// The apply page: for the free and the VIP device, whether the server lets the user apply for one,
// and the way to the terms of the chosen kind.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CApplyServiceUI : public CServicePage {
public:
    CApplyServiceUI(const std::wstring& pageName, const std::wstring& skinFile,
                    DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    // Asks the server about both kinds and shows each answer beside its button.
    void RefreshDeviceStatus();
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
};
