/*
 * Builds the client's main window from its skin and routes what its controls report. While the
 * layout loads, CreateCustomControl makes the page controls the layout names and keeps pointers to
 * five of them; at "windowinit" Notify looks up the remaining pages by name and creates the tray
 * icon. Notify first handles window-level clicks: close, minimise, main menu, back key and the
 * quality menu. It then hands each notification, by its sender's name in kRoutes, to the page that
 * owns that name. OnClose shuts down the link, transfers, notices, popups and tray before the base
 * closes, and OnFinalMessage deletes the object.
 */
#include "ui/MainFramePage.h"

#include <array>
#include <initializer_list>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "platform/win/Window.h"
#include "session/ControlLink.h"
#include "session/StreamPlayer.h"
#include "ui/ChargePageUI.h"
#include "ui/ChildPage.h"
#include "ui/LoginUI.h"
#include "ui/PageCommands.h"
#include "ui/PageNotify.h"
#include "ui/ServicePageFactory.h"
#include "ui/ServiceUI.h"
#include "ui/ShowPlayerUI.h"
#include "ui/WaitingPageUI.h"

namespace {

// The program's icon, also the tray icon's id.
constexpr UINT kIconResource = 128;

// Who owns the controls whose notifications the main window hands on.
enum class Owner {
    // Returned for any name in no group, including the empty name Notify uses when a notification
    // has no sender; PageForSender then gives null and the notification is dropped.
    None,
    LoginPage,
    ServicePanel,
    ApplyPage,
    DeviceList,
    BindMobile,
    FaultFeedback,
    Charge,
    Orders,
    Exchange,
    Agreement,
};

// One owner and the control names it takes. Two groups may share an owner, as the two DeviceList
// groups do.
struct RouteGroup {
    Owner owner;
    std::initializer_list<const wchar_t*> names;
};

// In routing order; no name is in two groups.
const RouteGroup kRoutes[] = {
    {Owner::LoginPage,
     {L"Button_Login", L"Edit_Password", L"Edit_UserName", L"Option_Login", L"Option_rememberPsw",
      L"Button_Register", L"Button_ForgetPsw", L"Button_QQ"}},
    {Owner::ServicePanel,
     {L"Button_AddMoney", L"Button_AddService", L"Button_Contact", L"Button_Notice", L"Button_SwitchAccount",
      L"Button_Service_QQ", L"Button_OrderList", L"Button_DailyAttendance"}},
    {Owner::ApplyPage, {L"Button_NormalDevice", L"Button_VIPDevice"}},
    {Owner::DeviceList,
     {L"Option_Service1", L"Option_ServiceStatus1", L"Label_ServiceStatusColor1", L"Option_Quality1",
      L"Option_Service2", L"Option_ServiceStatus2", L"Label_ServiceStatusColor2", L"Option_Quality2",
      L"Option_Service3", L"Option_ServiceStatus3", L"Label_ServiceStatusColor3", L"Option_Quality3",
      L"Option_Service4", L"Option_ServiceStatus4", L"Label_ServiceStatusColor4", L"Option_Quality4"}},
    {Owner::DeviceList,
     {L"Button_RightPage", L"Button_LeftPage", L"Button_List_Close", L"Button_RefreshService",
      L"Button_ListItem", L"Button_Charge", L"Button_ExChange", L"Option_AutoQuality"}},
    {Owner::BindMobile, {L"Button_BindMobile", L"Button_Bind_Code"}},
    {Owner::FaultFeedback,
     {L"Option_Fault_Apply", L"Option_Fault_Info", L"Fault_List_Container", L"Button_Tab_Fault",
      L"FaultApply_Fault_Feedback"}},
    {Owner::Charge,
     {L"Button_Apply_Order", L"GoodList_GoodsName", L"Option_Bank_Choose", L"Option_ChargeType_Choose",
      L"Button_Bank_Charge", L"Button_Charge_back", L"Button_Charge_Apply", L"Button_Charge_End"}},
    {Owner::Orders, {L"Button_RefreshOrder", L"Button_OrderStatus", L"OrderList"}},
    {Owner::Exchange, {L"Button_ExChange_Apply", L"Button_ExChange_back", L"Edit_Count"}},
    {Owner::Agreement, {L"Button_Agree_OK", L"Button_Agren_Back", L"Option_Agree"}},
};

// Scans kRoutes in order and returns the first match, so "Button_Charge" (in the second DeviceList
// group) goes to the device list page, not the Charge page. The scan is linear in the total number
// of names and runs once per notification in Notify, and again in PageForSender.
Owner OwnerOf(const std::wstring& name) {
    for (const RouteGroup& group : kRoutes) {
        for (const wchar_t* member : group.names) {
            if (name == member)
                return group.owner;
        }
    }
    return Owner::None;
}

// The quality menu's options, by level.
constexpr std::array<const wchar_t*, 4> kQualityOptions = {L"Setting_HD", L"Setting_Normal", L"Setting_Fast",
                                                           L"Setting_UtlratFast"};

// The index in kQualityOptions is the level stored as VideoSpeedMode, so "Setting_Fast" gives 2.
// Any other name gives -1, which Notify takes as "not a quality option".
int QualityLevelOf(const std::wstring& name) {
    for (std::size_t level = 0; level < kQualityOptions.size(); ++level) {
        if (name == kQualityOptions[level])
            return static_cast<int>(level);
    }
    return -1;
}

}  // namespace

std::wstring CMainFramePage::GetWndClassName() const {
    return L"OstrelPlayer";
}
std::wstring CMainFramePage::GetSkinDirectory() const {
    return L"skin\\resource\\";
}
std::wstring CMainFramePage::GetLayoutFile() const {
    return L"OstrelPlayUI.xml";
}
int CMainFramePage::GetResourceKind() const {
    return DuiLib::UILIB_FILE;
}
std::wstring CMainFramePage::GetResourceArchive() const {
    return L"resource.zip";
}
std::wstring CMainFramePage::GetWndName() const {
    return L"OstrelPlayer";
}
UINT CMainFramePage::GetWndClassStyle() const {
    return DuiLib::CWindowWnd::GetClassStyle();
}

// Releases a wait popup still held when the object goes; after OnClose has closed the popup, this
// only sees what that left in waitPopup.
CMainFramePage::~CMainFramePage() {
    CChildPage::Release(waitPopup);
    waitPopup = nullptr;
}

// The dialog builder calls this for each class name the layout does not know. Only these five are
// kept in members, and each pointer stays null when the layout holds no such class, which is why
// every user checks for null.
DuiLib::CControlUI* CMainFramePage::CreateCustomControl(const std::wstring& className) {
    if (className == L"Layered") {
        layeredFrame = new DuiLib::CLayeredWnd;
        return layeredFrame;
    }
    if (className == L"LoginWindow") {
        // Each page gets the shared paint manager so its own skin file ("LoginPage\\Login.xml"
        // here) is built into the same window.
        loginPage = new CLoginUI(L"LoginWindow", L"LoginPage\\Login.xml", &m_PaintManager, nullptr);
        return loginPage;
    }
    if (className == L"ServiceWindow") {
        servicePanel =
            new CServiceUI(L"ServiceWindow", L"ServicePage\\left\\Service.xml", &m_PaintManager, nullptr);
        return servicePanel;
    }
    if (className == L"ShowPlayerWindow") {
        playerView = new CShowPlayerUI(L"ShowPlayerWindow", L"ShowPlayer.xml", &m_PaintManager, nullptr);
        return playerView;
    }
    if (className == L"WaitingPageWindow") {
        queueView = new CWaitingPageUI(L"WaitingPageWindow", L"WaitingPage\\WaitingPage.xml", &m_PaintManager,
                                       nullptr);
        return queueView;
    }
    if (className == L"ButtonGif")
        return new DuiLib::CButtonGifUI;
    // The service pages, until the service panel builds them from its own skin.
    return CreateServicePage(className, &m_PaintManager);
}

void CMainFramePage::Notify(DuiLib::TNotifyUI& msg) {
    // A notification without a sender gets the empty name, which matches no button, option or
    // route below.
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();

    if (msg.sType == L"click") {
        if (sender == L"closebtn")
            Close(1);
        if (sender == L"minbtn")
            SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (sender == L"Button_MainMenu")
            OnMainMenu();
        if (sender == L"Button_Back")
            SendBackKey();
        // The chosen level is stored in the session's video settings first, and the player then
        // switches to it; names outside kQualityOptions give -1 and skip this.
        const int level = QualityLevelOf(sender);
        if (level >= 0) {
            GetSessionStore().EditVideoSettings([level](VideoSettings& v) { v.VideoSpeedMode = level; });
            GetStreamPlayer().SelectQuality(level, false);
            // A choice closes the menu, as a menu does.
            if (DuiLib::CControlUI* menu = m_PaintManager.FindControl(L"VideoSetting"))
                menu->SetVisible(false);
        }
        // The menu toggles only during playback. When it opens, the option of the stored mode is
        // selected; for example, mode 1 selects "Setting_Normal". A stored mode outside 0 to 3
        // leaves the options as they were.
        if (sender == L"Button_More" && playing) {
            if (DuiLib::CControlUI* menu = m_PaintManager.FindControl(L"VideoSetting")) {
                const bool show = !menu->IsVisible();
                menu->SetVisible(show);
                const std::int32_t mode = GetSessionStore().GetVideoSettings().VideoSpeedMode;
                if (show && mode >= 0 && mode < static_cast<std::int32_t>(kQualityOptions.size())) {
                    auto* option = dynamic_cast<DuiLib::COptionUI*>(
                        m_PaintManager.FindControl(kQualityOptions[static_cast<std::size_t>(mode)]));
                    if (option)
                        option->Selected(true);
                }
            }
        }
    }

    // Runs once the layout is built, so the pages below can be found by name. chargePage stays
    // null when "ChargeWindow" is missing or is not a CChargePageUI.
    if (msg.sType == L"windowinit") {
        ::SetForegroundWindow(m_hWnd);
        tray.Create(m_hWnd, WM_TRAY_NOTIFY, L"岚栖", kIconResource, kIconResource, false, L"", L"", NIIF_NONE,
                    10);
        deviceListPage = m_PaintManager.FindControl(L"ServiceStatusWindow");
        applyPage = m_PaintManager.FindControl(L"AddServiceWindow");
        bindMobilePage = m_PaintManager.FindControl(L"BindMobileWindow");
        chargePage = dynamic_cast<CChargePageUI*>(m_PaintManager.FindControl(L"ChargeWindow"));
        // The login page is set up with the window handle only now that the window exists.
        if (loginPage != nullptr)
            loginPage->InitPage(true, m_hWnd);
    }

    // Routing: the page that owns the sender takes the notification.
    if (OwnerOf(sender) == Owner::LoginPage) {
        // The login page takes HandleNotify rather than IPageNotify, and the return keeps the
        // notification from being routed a second time below.
        if (loginPage != nullptr)
            loginPage->HandleNotify(msg, m_hWnd);
        return;
    }
    // Null from PageForSender, or a page that does not implement IPageNotify, drops the
    // notification.
    if (auto* page = dynamic_cast<IPageNotify*>(PageForSender(sender)))
        page->OnNotify(msg, m_hWnd);
}

// The first five owners come from pointers cached at creation or at "windowinit". The others are
// looked up by control name on every call, so they are found even if they were built after
// "windowinit".
DuiLib::CControlUI* CMainFramePage::PageForSender(const std::wstring& senderName) {
    switch (OwnerOf(senderName)) {
        case Owner::LoginPage:
            return loginPage;
        case Owner::ServicePanel:
            return servicePanel;
        case Owner::ApplyPage:
            return applyPage;
        case Owner::DeviceList:
            return deviceListPage;
        case Owner::BindMobile:
            return bindMobilePage;
        case Owner::FaultFeedback:
            return m_PaintManager.FindControl(L"FaultFeedbackWindow");
        case Owner::Charge:
            return m_PaintManager.FindControl(L"ChargeWindow");
        case Owner::Orders:
            return m_PaintManager.FindControl(L"OrderInfoWindow");
        case Owner::Exchange:
            return m_PaintManager.FindControl(L"ExChangeKPCWindow");
        case Owner::Agreement:
            return m_PaintManager.FindControl(L"AgreeServiceWindow");
        case Owner::None:
            break;
    }
    return nullptr;
}

LRESULT CMainFramePage::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // Escape and Return never trigger the toolkit's default key response in the main window.
    if (uMsg == WM_KEYDOWN && (wParam == VK_ESCAPE || wParam == VK_RETURN))
        return 0;
    return DuiLib::WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// The order matters. The link closes, pending payments are forgotten and transfers are aborted
// before the logout is sent. The logout goes only when a login succeeded and is bounded by
// SendLogout's time limit. The notice window and service, the wait popup, the layered frame and
// the tray icon all go before the base closes the window.
LRESULT CMainFramePage::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The link's thread ends with the window.
    GetControlLink().Close();
    // The program ends within about a second whatever the servers do: every transfer in flight (the pay
    // threads', the notice poll's, a login's) is given up rather than waited out, and no payment's
    // result shows any more.
    if (chargePage != nullptr)
        chargePage->ForgetPayments();
    GetApiClient().AbortTransfers();
    if (loggedIn)
        SendLogout();
    if (servicePanel != nullptr)
        servicePanel->CloseNoticeWindow();
    GetNoticeService().Reset();
    // Does nothing when no popup is open.
    ShowWaitPopup(POPUP_CLOSE, nullptr);
    if (layeredFrame)
        layeredFrame->Close(1);
    // A null handle means the tray icon was never created, for example when "windowinit" never
    // arrived.
    if (tray.GetSafeHwnd())
        tray.Shutdown();
    return DuiLib::WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT CMainFramePage::OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return DuiLib::WindowImplBase::OnNcActivate(uMsg, wParam, lParam, bHandled);
}

// The base runs first and the object is deleted last, so it must have been created with new, and
// nothing may use it after its window's final message.
void CMainFramePage::OnFinalMessage(HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}
