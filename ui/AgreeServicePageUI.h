// The terms page: the terms of use of the chosen device kind and the agreement tick; a free device is
// requested at once, a VIP device is bought on the charge page.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class CAgreeServicePageUI : public DuiLib::CContainerUI, public IPageNotify {
public:
    CAgreeServicePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                        DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    // "0" the free device, "1" the VIP device: its terms, the tick cleared, the OK button hidden.
    void SetDeviceKind(std::string kind);
    const std::string& GetDeviceKind() const { return m_deviceKind; }
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

    static const wchar_t* const kFreeTerms;
    static const wchar_t* const kVipTerms;

private:
    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    std::string m_deviceKind;
};
