// The fault page: the user's fault reports (list and detail) and the form that sends a new one.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class CFaultFeedbackPageUI : public DuiLib::CContainerUI, public IPageNotify {
public:
    // The tag of the device item that names no pad ("非设备故障").
    static constexpr UINT_PTR kNoDeviceTag = static_cast<UINT_PTR>(-1);

    CFaultFeedbackPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                         DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    ~CFaultFeedbackPageUI() override;

    void Show();
    void LoadFaultList();
    void ShowFaultDetail();
    void ShowReportForm();
    void SubmitFault(HWND mainWnd);
    void SetDetailMode(bool detail);
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    void ColourOptions();

    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    DuiLib::CTabLayoutUI* m_switch = nullptr;
    DuiLib::CListUI* m_list = nullptr;
    DuiLib::CControlUI* m_detailType = nullptr;
    DuiLib::CControlUI* m_detailPad = nullptr;
    DuiLib::CControlUI* m_detailStatus = nullptr;
    DuiLib::CControlUI* m_detailContent = nullptr;
    DuiLib::CControlUI* m_detailHandle = nullptr;
    DuiLib::COptionUI* m_optionApply = nullptr;
    DuiLib::COptionUI* m_optionInfo = nullptr;
    DuiLib::CControlUI* m_backButton = nullptr;
    DuiLib::CComboUI* m_typeCombo = nullptr;
    DuiLib::CComboUI* m_deviceCombo = nullptr;
    DuiLib::CEditUI* m_contactEdit = nullptr;
    DuiLib::CEditUI* m_descriptionEdit = nullptr;
};
