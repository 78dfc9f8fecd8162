// The orders page: one row per order of the signed-in user; an unpaid order's state button opens the
// charge page with that order.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class COrderInfoPageUI : public DuiLib::CContainerUI, public IPageNotify {
public:
    COrderInfoPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                     DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    ~COrderInfoPageUI() override;

    void LoadOrderList(HWND mainWnd);
    // The state's text in the ANSI code page: the known states by name, any other as sent.
    static std::string GetOrderStatusText(const std::string& orderStatus);
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    void PayOrder(UINT_PTR index, HWND mainWnd);

    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
};
