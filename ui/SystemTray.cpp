/*
 * Keeps one NOTIFYICONDATAW and three flags, hidden_, removed_ and reinstallPending_, that track
 * the icon's place in the notification area. Create adds the icon, ShowBalloon modifies it and
 * RemoveIcon deletes it; ReinstallIcon adds it back with the flags saved at creation after a
 * taskbar restart or a work-area change. Those messages reach DispatchWndMessage through a hidden
 * popup window made on the first Create. Balloons are drawn as a CBalloonToastUI post-paint on the
 * paint manager of the icon's window and removed when a timer on the tray window fires. Shutdown,
 * also run by the destructor, undoes all of this.
 */
#include "ui/SystemTray.h"

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "ui/BalloonToastUI.h"

// Registered once at start-up; the same string yields the same message number in every process.
const UINT WM_TASKBARCREATED = RegisterWindowMessageW(L"TaskbarCreated");

namespace {

constexpr UINT WM_WININICHANGE = 0x001A;
constexpr WPARAM SPI_SETWORKAREA = 47;
// Timer id on the tray's own window, used only for ending toasts.
constexpr UINT_PTR kBalloonTimer = 1;
// The shell's lengths, in UTF-16 units, without the terminator.
constexpr std::size_t kTipUnits = 127;
constexpr std::size_t kInfoUnits = 255;
constexpr std::size_t kInfoTitleUnits = 63;
constexpr DWORD kIconDataSize = 952;

}  // namespace

CSystemTray::CSystemTray() {
    InitState();
}

CSystemTray::~CSystemTray() {
    Shutdown();
}

// Starts as "not in the area", so RemoveIcon before Create does nothing and returns true.
void CSystemTray::InitState() {
    iconData_ = NOTIFYICONDATAW{};
    enabled_ = false;
    hidden_ = true;
    removed_ = true;
    reinstallPending_ = false;
    creationFlags_ = 0;
    // Balloons are always shown, as toasts.
    balloonsSupported_ = true;
}

bool CSystemTray::Create(HWND parent, UINT callbackMessage, const std::wstring& tip, UINT icon, UINT id,
                         bool hidden, const std::wstring& balloonText, const std::wstring& balloonTitle,
                         DWORD balloonIcon, UINT balloonSeconds) {
    // The in-memory notification area always exists.
    enabled_ = true;
    // The window is made once and kept across later Create calls.
    if (window_ == nullptr) {
        window_ = CreateWindowExW(0, L"CSystemTray", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
                                      return DispatchWndMessage(message, wParam, lParam);
                                  });
    }
    iconData_ = NOTIFYICONDATAW{};
    iconData_.cbSize = kIconDataSize;
    // The same handle later picks the paint manager for toasts; when that window has none,
    // balloons are not drawn.
    iconData_.hWnd = parent ? parent : window_;
    iconData_.uID = id;
    iconData_.hIcon = icon;
    iconData_.uCallbackMessage = callbackMessage;
    iconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    iconData_.szTip = CutToUtf16Units(tip, kTipUnits);
    const bool withBalloon = balloonsSupported_ && !balloonText.empty();
    if (withBalloon) {
        iconData_.uFlags |= NIF_INFO;
        iconData_.szInfo = CutToUtf16Units(balloonText, kInfoUnits);
        iconData_.szInfoTitle = CutToUtf16Units(balloonTitle, kInfoTitleUnits);
        // Seconds to milliseconds, e.g. 10 becomes 10000.
        iconData_.uTimeout = balloonSeconds * 1000;
        iconData_.dwInfoFlags = balloonIcon;
    }
    hidden_ = hidden;
    if (balloonsSupported_ && hidden) {
        // Added hidden, with everything else, so that showing it later needs only the state.
        iconData_.uFlags |= NIF_STATE;
        iconData_.dwState = NIS_HIDDEN;
        iconData_.dwStateMask = NIS_HIDDEN;
    }
    // ReinstallIcon reuses these flags, with the balloon text emptied.
    creationFlags_ = iconData_.uFlags;
    bool added = true;
    // While balloonsSupported_ is set, the icon is added whether hidden or not.
    if (!hidden || balloonsSupported_) {
        added = Shell_NotifyIconW(NIM_ADD, &iconData_) != FALSE;
        // One assignment sets all three flags: false after a successful add, true after a failure.
        removed_ = hidden_ = reinstallPending_ = !added;
    }
    if (withBalloon) {
        // The toast is drawn only when the add succeeded and the caller did not ask for a hidden
        // icon.
        if (added && !hidden)
            ShowToast(iconData_.szInfo, iconData_.szInfoTitle, balloonIcon, balloonSeconds);
        // Later changes of the icon must not show the balloon again.
        iconData_.szInfo.clear();
    }
    return added;
}

bool CSystemTray::ShowBalloon(const std::wstring& text, const std::wstring& title, DWORD icon, UINT seconds) {
    if (!balloonsSupported_)
        return false;
    // Only NIF_INFO is sent, so the modify changes the balloon and leaves the tip and icon.
    iconData_.uFlags = NIF_INFO;
    iconData_.szInfo = CutToUtf16Units(text, kInfoUnits);
    iconData_.szInfoTitle = CutToUtf16Units(title, kInfoTitleUnits);
    iconData_.dwInfoFlags = icon;
    iconData_.uTimeout = seconds * 1000;
    const bool shown = Shell_NotifyIconW(NIM_MODIFY, &iconData_) != FALSE;
    // The shell call decides the result; the toast is drawn only for a visible icon.
    if (shown && !hidden_)
        ShowToast(iconData_.szInfo, iconData_.szInfoTitle, icon, seconds);
    iconData_.szInfo.clear();
    return shown;
}

bool CSystemTray::RemoveIcon() {
    // Cleared first, and removal sets hidden_, so neither a taskbar restart nor a work-area change
    // brings the icon back.
    reinstallPending_ = false;
    if (!enabled_ || removed_)
        return true;
    iconData_.uFlags = 0;
    // On failure the flags stay as they were and false is returned.
    if (Shell_NotifyIconW(NIM_DELETE, &iconData_)) {
        removed_ = true;
        hidden_ = true;
        HideToast();
    }
    return removed_;
}

void CSystemTray::Shutdown() {
    // The toast is hidden while window_ is still set, so its timer on that window is killed too.
    RemoveIcon();
    HideToast();
    // The tray's window goes with the main window, on its thread, while the platform still runs.
    if (window_ != nullptr) {
        // window_ is cleared before destruction, so later calls see no tray window.
        HWND window = window_;
        window_ = nullptr;
        if (IsWindow(window))
            DestroyWindow(window);
    }
}

bool CSystemTray::ReinstallIcon() {
    // Only a visible icon waiting to be re-added is sent; a hidden or already current icon returns
    // false.
    if (!reinstallPending_ || hidden_)
        return false;
    iconData_.uFlags = creationFlags_;
    iconData_.szInfo.clear();  // a balloon of the creation is not shown again
    // NIM_ADD when the area has lost the icon (taskbar restart), NIM_MODIFY when it still has it
    // (work-area change).
    const bool ok = Shell_NotifyIconW(removed_ ? NIM_ADD : NIM_MODIFY, &iconData_) != FALSE;
    // A failure marks the icon hidden, which stops further reinstall attempts.
    hidden_ = !ok;
    if (ok) {
        reinstallPending_ = false;
        // Back in the area: a later RemoveIcon must take it out again.
        removed_ = false;
    }
    return ok;
}

LRESULT CSystemTray::OnTaskbarCreated() {
    // A restarted taskbar holds no icons, so this one counts as removed and is re-added if
    // visible.
    removed_ = true;
    reinstallPending_ = true;
    ReinstallIcon();
    return 0;
}

void CSystemTray::OnSettingsChanged(WPARAM flag) {
    // Only work-area changes matter; the icon is re-sent only when visible.
    if (flag == SPI_SETWORKAREA) {
        reinstallPending_ = !hidden_;
        ReinstallIcon();
    }
}

void CSystemTray::MinimiseToTray(HWND window, bool /*forceAnimation*/) {
    if (IsWindow(window) && !IsIconic(window))
        ShowWindow(window, SW_MINIMIZE);
}

void CSystemTray::RestoreFromTray(HWND window, bool /*forceAnimation*/) {
    if (!IsWindow(window))
        return;
    // The window is repainted at once, before it is brought forward.
    ShowWindow(window, SW_RESTORE);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    SetForegroundWindow(window);
}

LRESULT CSystemTray::HandleTrayNotify(WPARAM id, LPARAM message) {
    // Notifications for other icon ids are ignored; every case returns 0.
    if (id != iconData_.uID)
        return 0;
    // No menu resource exists for the icon: a right click shows nothing.
    if (message == WM_LBUTTONDBLCLK) {
        if (HWND target = GetActiveWindow())
            SetForegroundWindow(target);
    }
    return 0;
}

LRESULT CSystemTray::DispatchWndMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message != 0 test keeps message 0 from matching before Create has set a callback
    // message.
    if (message != 0 && message == iconData_.uCallbackMessage)
        return HandleTrayNotify(wParam, lParam);
    if (message == WM_TASKBARCREATED)
        return OnTaskbarCreated();
    if (message == WM_WININICHANGE) {
        OnSettingsChanged(wParam);
        return 0;
    }
    // The balloon timer fires once: HideToast kills it.
    if (message == WM_TIMER && wParam == kBalloonTimer) {
        HideToast();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

bool CSystemTray::IsBalloonShown() const {
    // A toast counts as shown exactly while a paint manager holds it, so the getters read toast_
    // only then.
    return toastManager_ != nullptr;
}
std::wstring CSystemTray::GetBalloonText() const {
    return IsBalloonShown() ? toast_->GetText() : std::wstring();
}
std::wstring CSystemTray::GetBalloonTitle() const {
    return IsBalloonShown() ? toast_->GetBalloonTitle() : std::wstring();
}
DWORD CSystemTray::GetBalloonIcon() const {
    return IsBalloonShown() ? toast_->GetBalloonIcon() : 0;
}

void CSystemTray::ShowToast(const std::wstring& text, const std::wstring& title, DWORD icon, UINT seconds) {
    // Any earlier toast and its timer go first, so at most one toast is drawn.
    HideToast();
    DuiLib::CPaintManagerUI* manager = DuiLib::CPaintManagerUI::FromWindow(iconData_.hWnd);
    // A time-out of zero seconds shows nothing.
    if (manager == nullptr || window_ == nullptr || seconds == 0)
        return;
    // One toast object is made and reused for every later balloon.
    if (!toast_)
        toast_ = std::make_unique<CBalloonToastUI>();
    toast_->SetBalloon(text, title, icon);
    toastManager_ = manager;
    manager->AddPostPaint(toast_.get());
    manager->Invalidate();
    // The toast ends after seconds × 1000 ms, e.g. 10000 for 10 seconds.
    SetTimer(window_, kBalloonTimer, seconds * 1000);
}

void CSystemTray::HideToast() {
    // The timer is killed even with no toast, so repeated calls only repeat that.
    if (window_ != nullptr)
        KillTimer(window_, kBalloonTimer);
    if (toastManager_ == nullptr)
        return;
    toastManager_->RemovePostPaint(toast_.get());
    toastManager_->Invalidate();
    toastManager_ = nullptr;
}
