// Page commands (WM_PAGE_COMMAND) and page switching of the main window.
#include <string>

#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "platform/win/Window.h"
#include "ui/AgreeServicePageUI.h"
#include "ui/ApplyServiceUI.h"
#include "ui/BindMobileUI.h"
#include "ui/ChargePageUI.h"
#include "ui/ExChangePageUI.h"
#include "ui/FaultFeedbackPageUI.h"
#include "ui/LoginUI.h"
#include "ui/MainFramePage.h"
#include "ui/OrderInfoPageUI.h"
#include "ui/PageCommands.h"
#include "ui/ServiceStatusUI.h"
#include "ui/ServiceUI.h"
#include "ui/ShowPlayerUI.h"

// Null when the named control is missing or is not a tab layout.
DuiLib::CTabLayoutUI* CMainFramePage::FindTab(const wchar_t* name) const {
    return dynamic_cast<DuiLib::CTabLayoutUI*>(m_PaintManager.FindControl(name));
}

// Gate for ShowApplyPage and ShowDeviceList: false without a login page, so neither view can
// appear before a successful login.
bool CMainFramePage::LoginSucceeded() const {
    // The job keeps result 0 from a successful login until the page is reset at logout.
    return loginPage != nullptr && loginPage->GetLoginJob().result == 0;
}

// Switches the outer tab to the service area, then the inner "switch" tab to the item, then
// refreshes the panel's balance. The callers in OnPageCommand ignore the result and go on filling
// the page even when the switch failed.
bool CMainFramePage::SelectServiceTab(int item) {
    DuiLib::CTabLayoutUI* main = FindTab(L"switch_Login");
    if (main == nullptr)
        return false;
    main->SelectItem(MAIN_TAB_SERVICE);
    if (DuiLib::CTabLayoutUI* service = FindTab(L"switch"))
        service->SelectItem(item);
    if (servicePanel != nullptr)
        servicePanel->RefreshBalance();
    return true;
}

// Handles WM_PAGE_COMMAND, with the command in wParam. What the argument holds depends on the
// command: a 0/1 flag, a pointer to a std::string, or a pointer to a C string. The pointers are
// read only during this call, and the result is always 0.
LRESULT CMainFramePage::OnPageCommand(WPARAM command, LPARAM argument) {
    switch (command) {
        case PAGE_CMD_LOGOUT:
            // Only argument 1 also tells the server; any other value logs out locally.
            Logout(argument == 1);
            break;
        case PAGE_CMD_LOGIN_WAIT:
            // The popup is placed over the login page's area, so without that page nothing is
            // shown.
            if (loginPage != nullptr)
                ShowWaitPopup(POPUP_SHOW, m_hWnd);
            break;
        case PAGE_CMD_APPLY_DEVICE:
            ShowApplyPage();
            break;
        case PAGE_CMD_DEVICE_LIST:
            // Also from the player page (a start whose connect failed): no session state stays behind.
            BackToDeviceList();
            break;
        case PAGE_CMD_START_PLAY:
            if (DuiLib::CTabLayoutUI* main = FindTab(L"switch_Login")) {
                main->SelectItem(MAIN_TAB_PLAYER);
                if (playerView != nullptr)
                    playerView->StartPlay(m_hWnd);
                // The playing flag is set only when the outer tab exists, so it matches what the
                // window shows.
                playing = 1;
            }
            break;
        case PAGE_CMD_WAIT_POPUP:
            // waitPopupShown keeps show and close paired. A second 1 does not rebuild the popup, a
            // 0 with nothing shown does nothing, and any other value is ignored.
            if (argument == 0 && waitPopupShown) {
                waitPopupShown = 0;
                ShowWaitPopup(POPUP_CLOSE, nullptr);
            } else if (argument == 1 && !waitPopupShown) {
                waitPopupShown = 1;
                ShowWaitPopup(POPUP_SHOW, m_hWnd);
            }
            break;
        case PAGE_CMD_BIND_MOBILE: {
            const auto* idcCode = reinterpret_cast<const std::string*>(argument);
            // A null or empty code leaves the current tab as it is.
            if (idcCode == nullptr || idcCode->empty())
                break;
            SelectServiceTab(SERVICE_TAB_BIND_MOBILE);
            // Fetches the user info again and writes the amount to "Label_KPC", on top of the
            // panel's own refresh in SelectServiceTab.
            RefreshBalance();
            if (auto* page = dynamic_cast<CBindMobileUI*>(bindMobilePage)) {
                page->SetIdcCode(*idcCode);
                page->ResetForm();
            }
            ::UpdateWindow(m_hWnd);
            break;
        }
        case PAGE_CMD_FAULT_FEEDBACK:
            SelectServiceTab(SERVICE_TAB_FAULT);
            if (auto* page =
                    dynamic_cast<CFaultFeedbackPageUI*>(m_PaintManager.FindControl(L"FaultFeedbackWindow")))
                page->Show();
            ::UpdateWindow(m_hWnd);
            break;
        case PAGE_CMD_CHARGE:
            SelectServiceTab(SERVICE_TAB_CHARGE);
            if (chargePage != nullptr) {
                const auto* padCode = reinterpret_cast<const char*>(argument);
                // A null or empty pad code means a new purchase with an empty code; a non-empty
                // one, for example "ab", switches the page to renewing that pad.
                const bool renew = padCode != nullptr && *padCode != '\0';
                chargePage->SetRenewMode(renew);
                chargePage->SetPadCode(renew ? std::string(padCode) : std::string());
                chargePage->ResetOrder();
            }
            ::UpdateWindow(m_hWnd);
            break;
        case PAGE_CMD_PAY_ORDER:
            // A null order id returns before the tab switches.
            if (argument == 0)
                return 0;
            SelectServiceTab(SERVICE_TAB_CHARGE);
            if (chargePage != nullptr) {
                const std::string orderId(reinterpret_cast<const char*>(argument));
                // Every stored order with this id is applied in turn, so with duplicates the last
                // one's fields stay; with no match the page keeps what it held.
                for (const OrderInfo& order : GetSessionStore().GetOrders()) {
                    if (order.orderId != orderId)
                        continue;
                    chargePage->SetPadCode(order.padName);
                    chargePage->SetOrderId(order.orderId);
                    chargePage->SetGoodsName(order.goodsName);
                    chargePage->ShowOrderInfo();
                }
            }
            ::UpdateWindow(m_hWnd);
            break;
        case PAGE_CMD_ORDER_LIST:
            SelectServiceTab(SERVICE_TAB_ORDERS);
            if (auto* page = dynamic_cast<COrderInfoPageUI*>(m_PaintManager.FindControl(L"OrderInfoWindow")))
                page->LoadOrderList(m_hWnd);
            ::UpdateWindow(m_hWnd);
            break;
        case PAGE_CMD_EXCHANGE:
            SelectServiceTab(SERVICE_TAB_EXCHANGE);
            if (auto* page = dynamic_cast<CExChangePageUI*>(m_PaintManager.FindControl(L"ExChangeKPCWindow"));
                page != nullptr && argument != 0) {
                page->SetPadCode(reinterpret_cast<const char*>(argument));
                page->ShowExchangeInfo(m_hWnd);
            }
            ::UpdateWindow(m_hWnd);
            break;
        case PAGE_CMD_AGREEMENT:
            SelectServiceTab(SERVICE_TAB_AGREEMENT);
            if (auto* page =
                    dynamic_cast<CAgreeServicePageUI*>(m_PaintManager.FindControl(L"AgreeServiceWindow")))
                page->SetDeviceKind(argument == 0 ? "0" : "1");
            ::UpdateWindow(m_hWnd);
            break;
        default:
            break;
    }
    return 0;
}

// Does nothing before a successful login. The caption and panel state change before the tab
// switch, so if "switch_Login" is missing they change while the view stays where it was.
void CMainFramePage::ShowApplyPage() {
    if (!LoginSucceeded())
        return;
    ShowUserName();
    if (DuiLib::CControlUI* button = m_PaintManager.FindControl(L"Button_AddService"))
        button->SetText(L"查看设备");
    if (servicePanel != nullptr)
        servicePanel->SetDeviceViewState(CServiceUI::kApplyShown);
    DuiLib::CTabLayoutUI* main = FindTab(L"switch_Login");
    if (main == nullptr)
        return;
    main->SelectItem(MAIN_TAB_SERVICE);
    if (DuiLib::CTabLayoutUI* service = FindTab(L"switch"))
        service->SelectItem(SERVICE_TAB_APPLY);
    if (servicePanel != nullptr)
        servicePanel->RefreshBalance();
    if (applyPage != nullptr) {
        if (auto* page = dynamic_cast<CApplyServiceUI*>(applyPage))
            page->RefreshDeviceStatus();
        applyPage->SetFocus();
    }
}

// The list page is reset and both it and the panel are marked for layout, so the list is rebuilt
// rather than shown as it was left.
void CMainFramePage::ShowDeviceList() {
    if (!LoginSucceeded())
        return;
    ShowUserName();
    if (DuiLib::CControlUI* button = m_PaintManager.FindControl(L"Button_AddService"))
        button->SetText(L"申请设备");
    if (servicePanel != nullptr)
        servicePanel->SetDeviceViewState(CServiceUI::kDevicesShown);
    DuiLib::CTabLayoutUI* main = FindTab(L"switch_Login");
    if (main == nullptr)
        return;
    main->SelectItem(MAIN_TAB_SERVICE);
    if (DuiLib::CTabLayoutUI* service = FindTab(L"switch"))
        service->SelectItem(SERVICE_TAB_DEVICES);
    if (servicePanel != nullptr)
        servicePanel->RefreshBalance();
    if (auto* devices = dynamic_cast<CServiceStatusUI*>(deviceListPage))
        devices->Reset();
    if (servicePanel != nullptr)
        servicePanel->NeedUpdate();
    if (deviceListPage != nullptr)
        deviceListPage->NeedUpdate();
}

void CMainFramePage::ShowUserName() {
    if (DuiLib::CControlUI* label = m_PaintManager.FindControl(L"Label_UserName")) {
        // The stored user name is in the ANSI code page and is converted to wide text for the
        // label.
        label->SetText(AnsiToWide(GetSessionStore().GetUserInfo().userName));
    }
}
