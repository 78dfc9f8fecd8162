// The client's icon in the notification area: its tip, its balloons, putting it back when the taskbar
// starts again, and taking the main window off the screen and back. No notification area is
// reachable on the desktops this runs on, so the icon lives in the platform's in-memory area, a
// balloon is shown as a toast drawn inside the icon's window for its time-out, and "minimise to the
// tray" iconifies the window, so that the desktop's own task bar always brings it back.
#pragma once

#include <memory>
#include <string>

#include "platform/win/ShellNotify.h"
#include "platform/win/WinTypes.h"

class CBalloonToastUI;
namespace DuiLib {
class CPaintManagerUI;
}

// Sent by the taskbar to every top-level window when it has started again.
extern const UINT WM_TASKBARCREATED;

class CSystemTray {
public:
    CSystemTray();
    virtual ~CSystemTray();  // Shutdown
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Adds the icon: its messages go to parent (the tray's own window when null) as callbackMessage.
    // The tip is cut to 127 UTF-16 units; a balloon text, when given, is shown at once. True when the
    // icon was added.
    bool Create(HWND parent, UINT callbackMessage, const std::wstring& tip, UINT icon, UINT id,
                bool hidden = false, const std::wstring& balloonText = L"",
                const std::wstring& balloonTitle = L"", DWORD balloonIcon = NIIF_NONE,
                UINT balloonSeconds = 10);
    // Shows a balloon (text cut to 255 UTF-16 units, title to 63) for the given seconds; false when
    // the icon is not in the notification area.
    bool ShowBalloon(const std::wstring& text, const std::wstring& title = L"", DWORD icon = NIIF_NONE,
                     UINT seconds = 10);
    // True once the icon is gone (also when it was never there).
    bool RemoveIcon();
    // Removes the icon and its balloon and destroys the tray's own window.
    void Shutdown();

    // Takes the window off the screen (iconified: its task bar entry stays, the way back) and shows
    // it again, activated. There is no tray area to animate to, so force changes nothing.
    static void MinimiseToTray(HWND window, bool forceAnimation = false);
    static void RestoreFromTray(HWND window, bool forceAnimation = false);

    // Mouse messages of the icon (the main window passes every callback message on). No icon menu
    // exists: a left double-click only brings the active window to the foreground.
    virtual LRESULT HandleTrayNotify(WPARAM id, LPARAM message);
    // Messages of the tray's own window.
    LRESULT DispatchWndMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // The tray's own window (null before Create and after Shutdown).
    HWND GetSafeHwnd() const { return window_; }
    const NOTIFYICONDATAW& GetIconData() const { return iconData_; }
    bool IsHidden() const { return hidden_; }
    bool IsRemoved() const { return removed_; }
    // The balloon on the screen, if any.
    bool IsBalloonShown() const;
    std::wstring GetBalloonText() const;
    std::wstring GetBalloonTitle() const;
    DWORD GetBalloonIcon() const;

private:
    void InitState();
    bool ReinstallIcon();
    LRESULT OnTaskbarCreated();
    void OnSettingsChanged(WPARAM flag);
    void ShowToast(const std::wstring& text, const std::wstring& title, DWORD icon, UINT seconds);
    void HideToast();

    NOTIFYICONDATAW iconData_;
    bool enabled_ = false;
    bool hidden_ = true;
    bool removed_ = true;
    bool reinstallPending_ = false;
    bool balloonsSupported_ = true;
    UINT creationFlags_ = 0;
    HWND window_ = nullptr;

    std::unique_ptr<CBalloonToastUI> toast_;
    // The paint manager the toast is drawn by (the icon window's), while it is shown.
    DuiLib::CPaintManagerUI* toastManager_ = nullptr;
};
