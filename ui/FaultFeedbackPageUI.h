// The fault page: the user's fault reports (list and detail) and the form that sends a new one.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CFaultFeedbackPageUI : public CServicePage {
public:
    // The tag of the device item that names no pad ("非设备故障").
    static constexpr UINT_PTR kNoDeviceTag = static_cast<UINT_PTR>(-1);

    CFaultFeedbackPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                         DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

    void Show();
    void LoadFaultList();
    void ShowFaultDetail();
    void ShowReportForm();
    void SubmitFault(HWND mainWnd);
    void SetDetailMode(bool detail);
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

private:
    void ColourOptions();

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
