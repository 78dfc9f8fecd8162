// The apply page: for the free and the VIP device, whether the server lets the user apply for one,
// and the way to the terms of the chosen kind.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class CApplyServiceUI : public DuiLib::CContainerUI, public IPageNotify {
public:
    CApplyServiceUI(const std::wstring& pageName, const std::wstring& skinFile,
                    DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    // Asks the server about both kinds and shows each answer beside its button.
    void RefreshDeviceStatus();
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
};
