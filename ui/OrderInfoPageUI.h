// The orders page: one row per order of the signed-in user; an unpaid order's state button opens the
// charge page with that order.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class COrderInfoPageUI : public CServicePage {
public:
    COrderInfoPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                     DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    void LoadOrderList(HWND mainWnd);
    // The state's text in the ANSI code page: the known states by name, any other as sent.
    static std::string GetOrderStatusText(const std::string& orderStatus);
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    void PayOrder(UINT_PTR index, HWND mainWnd);
};
