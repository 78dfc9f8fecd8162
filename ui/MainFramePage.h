// The client's main window: built from "OstrelPlayUI.xml", it receives every custom window message of
// the client, runs the window's timers, switches pages on page commands and hands the notifications
// of its controls to the page that owns them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/LayeredWnd.h"
#include "ui/SystemTray.h"

class CChargePageUI;
class CChildPage;
class CLoginUI;
class CServiceUI;
class CShowPlayerUI;
class CWaitingPageUI;

class CMainFramePage : public DuiLib::WindowImplBase,
                       public DuiLib::INotifyUI,
                       public DuiLib::IMessageFilterUI,
                       public DuiLib::IDialogBuilderCallback {
public:
    CMainFramePage() = default;
    ~CMainFramePage() override;

    std::wstring GetWndClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Deletes the object once its window is gone.
    void OnFinalMessage(HWND hWnd) override;
    std::wstring GetSkinDirectory() const override;
    std::wstring GetLayoutFile() const override;
    int GetResourceKind() const override;
    std::wstring GetResourceArchive() const override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    std::wstring GetWndName() const override;
    UINT GetWndClassStyle() const override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;

    // The main window's timer ticks (WM_TIMER goes on to the base afterwards).
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // The box text of a session failure message; empty for any other id.
    static std::wstring GetErrorText(UINT messageId);
    // The tray text of WM_QUALITY_CHANGED for a quality level (no name for a level outside 0-3).
    static std::wstring QualityChangedText(WPARAM videoSpeedMode);

    void ResetPlayState(bool showDeviceList);
    // POPUP_SHOW: a new wait popup over the login page; POPUP_CLOSE: the popup closed and deleted.
    void ShowWaitPopup(int mode, HWND parent);
    void Logout(bool sendLogout);
    void UpdateMoreButton();
    void UpdateSpeedLabel();
    void RefreshBalance();
    void OnMainMenu();
    // Ends a device session first when one is under way.
    void BackToDeviceList();
    void SendBackKey();
    void OnTrayNotify(WPARAM wParam, LPARAM lParam);

    // Page switching.
    LRESULT OnPageCommand(WPARAM command, LPARAM argument);
    void ShowApplyPage();
    void ShowDeviceList();
    void ShowUserName();

    // The page a notification of the named control is handed to; null when no page owns the name or
    // the owning page does not exist.
    DuiLib::CControlUI* PageForSender(const std::wstring& senderName);

    bool IsLoggedIn() const { return loggedIn != 0; }
    bool IsPlaying() const { return playing != 0; }
    bool IsWaitPopupShown() const { return waitPopupShown != 0; }
    CSystemTray& GetTray() { return tray; }
    DuiLib::CLayeredWnd* GetLayeredFrame() const { return layeredFrame; }
    CLoginUI* GetLoginPage() const { return loginPage; }
    CServiceUI* GetServicePanel() const { return servicePanel; }
    CChildPage* GetWaitPopup() const { return waitPopup; }
    CChargePageUI* GetChargePage() const { return chargePage; }
    CShowPlayerUI* GetPlayerView() const { return playerView; }
    CWaitingPageUI* GetQueueView() const { return queueView; }

private:
    DuiLib::CTabLayoutUI* FindTab(const wchar_t* name) const;
    // Shows the service area with item of "switch"; false when the window has no "switch_Login".
    bool SelectServiceTab(int item);
    // Session failure: repaint, back to the device list, the box with the message's text.
    void ShowSessionError(UINT messageId);
    // True for a message of the session the window shows (the tag a session thread put in lParam),
    // and for a message that came from no session thread (tag 0).
    static bool OfCurrentSession(LPARAM tag);
    bool LoginSucceeded() const;
    // WM_LOGIN_FINISHED: what the login job's result leads to.
    void OnLoginFinished();
    void OnMobileBound(WPARAM record);
    // REQ_LOGOUT, given up after a short while: its result is not examined.
    void SendLogout();

    CSystemTray tray;
    CServiceUI* servicePanel = nullptr;
    CLoginUI* loginPage = nullptr;
    CShowPlayerUI* playerView = nullptr;
    DuiLib::CControlUI* applyPage = nullptr;
    DuiLib::CControlUI* deviceListPage = nullptr;
    DuiLib::CControlUI* bindMobilePage = nullptr;
    CChargePageUI* chargePage = nullptr;
    CWaitingPageUI* queueView = nullptr;
    DuiLib::CLayeredWnd* layeredFrame = nullptr;
    std::int32_t loggedIn = 0;
    std::int32_t playing = 0;
    std::int32_t waitPopupShown = 0;
    CChildPage* waitPopup = nullptr;
    DWORD lastMainMenuTick = 0;
};
