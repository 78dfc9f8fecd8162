// The service panel of the signed-in area: the balance, the buttons that switch the service pages,
// the notices button with its flashing and the notice window, account switching, the customer-service
// chat link and the daily check-in. Its skin holds the service pages, which it builds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/HyperLink.h"
#include "ui/ServicePage.h"

class CChildPage;

class CServiceUI : public CServicePage, public DuiLib::IDialogBuilderCallback {
public:
    // deviceViewState: which page "Button_AddService" leaves.
    static constexpr std::int32_t kApplyShown = 2;
    static constexpr std::int32_t kDevicesShown = 3;

    CServiceUI(const std::wstring& pageName, const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
               DuiLib::CControlUI* parent);
    ~CServiceUI() override;

    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

    void RefreshBalance();
    void SetDeviceViewState(std::int32_t state) { m_deviceViewState = state; }
    std::int32_t GetDeviceViewState() const { return m_deviceViewState; }
    // One notice window at a time: the one open before is closed and let go first.
    void OpenNoticeWindow(HWND mainWnd, int mode);
    void CloseNoticeWindow();
    // flag 1: the next flicker picture of the notices button; 0: its normal picture.
    void FlickerNoticeButton(int flag);

    CChildPage* GetNoticeWindow() const { return m_noticeWindow; }
    std::int32_t GetFlickerCount() const { return m_flickerCount; }
    CHyperLink& ChatLink() { return m_chatLink; }

private:
    void DailyAttendance(HWND mainWnd);

    DuiLib::CControlUI* m_addService = nullptr;
    DuiLib::CControlUI* m_addMoney = nullptr;
    DuiLib::CControlUI* m_contact = nullptr;
    DuiLib::CControlUI* m_notice = nullptr;
    CHyperLink m_chatLink;
    CChildPage* m_noticeWindow = nullptr;
    std::int32_t m_flickerCount = 0;
    std::int32_t m_deviceViewState = kApplyShown;
};
