// The tray icon: created with the main window, its balloons shown as toasts for their time-out, the
// shell's lengths, a taskbar restart, removal, minimise and restore, and its end with the window.
#include <optional>

#include "UiTestSupport.h"
#include "platform/win/ShellNotify.h"
#include "ui/SystemTray.h"

namespace ui_test {
namespace {

// The notification area's icon of the window, or null.
std::optional<NotifyIconState> IconOf(HWND hwnd, UINT id = 128) {
    for (const NotifyIconState& icon : GetNotifyIcons()) {
        if (icon.hWnd == hwnd && icon.uID == id)
            return icon;
    }
    return std::nullopt;
}

class MainWindowTray : public MainWindowTest {
protected:
    CSystemTray& Tray() { return frame_->GetTray(); }
    // A pixel inside the toast's box (bottom-right corner of the window).
    DuiLib::ARGB ToastPixel() {
        driver_->PaintNow();
        RECT client{};
        GetClientRect(hwnd_, &client);
        return driver_->GetPixel(static_cast<int>(client.right) - 30, static_cast<int>(client.bottom) - 22);
    }
};

TEST_F(MainWindowTray, IconMadeAtWindowInit) {
    const auto icon = IconOf(hwnd_);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, L"岚栖");
    EXPECT_EQ(icon->uCallbackMessage, static_cast<UINT>(WM_TRAY_NOTIFY));
    EXPECT_EQ(icon->hIcon, 128u);
    EXPECT_FALSE(icon->hidden);
    EXPECT_TRUE(IsWindow(Tray().GetSafeHwnd()));
    EXPECT_FALSE(IsWindowVisible(Tray().GetSafeHwnd()));
    EXPECT_FALSE(Tray().IsBalloonShown());
}

TEST_F(MainWindowTray, QualityAndBandwidthBalloonsShowForTenSeconds) {
    const struct {
        UINT message;
        WPARAM wParam;
        const wchar_t* text;
        DWORD icon;
    } cases[] = {
        {WM_QUALITY_CHANGED, 2, L"正在为您更改画面质量，当前画质为高速", NIIF_INFO},
        {WM_QUALITY_CHANGED, 7, L"正在为您更改画面质量，当前画质为", NIIF_INFO},
        {WM_BANDWIDTH_LOW, 0, L"您的带宽不足，这可能会影响您的画质效果！", NIIF_WARNING},
    };
    const DuiLib::ARGB plain = ToastPixel();
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        EXPECT_EQ(Send(c.message, c.wParam), 0);
        ASSERT_TRUE(Tray().IsBalloonShown());
        EXPECT_EQ(Tray().GetBalloonText(), c.text);
        EXPECT_EQ(Tray().GetBalloonTitle(), L"岚栖");
        EXPECT_EQ(Tray().GetBalloonIcon(), c.icon);
        EXPECT_NE(ToastPixel(), plain);
        Advance(9999);
        EXPECT_TRUE(Tray().IsBalloonShown());
        Advance(1);
        EXPECT_FALSE(Tray().IsBalloonShown());
        EXPECT_EQ(ToastPixel(), plain);
    }
}

TEST_F(MainWindowTray, ANewBalloonReplacesTheOldAndRestartsItsTime) {
    Send(WM_QUALITY_CHANGED, 0);
    Advance(6000);
    Send(WM_BANDWIDTH_LOW);
    EXPECT_EQ(Tray().GetBalloonIcon(), static_cast<DWORD>(NIIF_WARNING));
    Advance(6000);
    EXPECT_TRUE(Tray().IsBalloonShown());
    Advance(4000);
    EXPECT_FALSE(Tray().IsBalloonShown());
}

TEST_F(MainWindowTray, TextsAreCutToTheShellsLengths) {
    const std::wstring face = L"\U0001F600";  // two UTF-16 units
    const struct {
        std::wstring text, title;
        std::size_t textChars, titleChars;
    } cases[] = {
        {std::wstring(300, L'字'), std::wstring(70, L'题'), 255, 63},
        {std::wstring(255, L'a'), std::wstring(63, L'b'), 255, 63},
        {std::wstring(254, L'a') + face, std::wstring(62, L'b') + face, 254, 62},  // no half pair
        {std::wstring(253, L'a') + face, std::wstring(61, L'b') + face, 254, 62},
        {L"", L"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textChars);
        ASSERT_TRUE(Tray().ShowBalloon(c.text, c.title, NIIF_INFO, 10));
        EXPECT_EQ(Tray().GetBalloonText(), c.text.substr(0, c.textChars));
        EXPECT_EQ(Tray().GetBalloonTitle(), c.title.substr(0, c.titleChars));
    }

    CSystemTray other;
    ASSERT_TRUE(other.Create(hwnd_, WM_TRAY_NOTIFY, std::wstring(200, L't'), 128, 7));
    const auto icon = IconOf(hwnd_, 7);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, std::wstring(127, L't'));
}

TEST_F(MainWindowTray, TaskbarRestartPutsTheIconBack) {
    RestartTaskbar();
    EXPECT_FALSE(IconOf(hwnd_).has_value());
    driver_->Pump();
    const auto icon = IconOf(hwnd_);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, L"岚栖");
    EXPECT_EQ(icon->uCallbackMessage, static_cast<UINT>(WM_TRAY_NOTIFY));
    EXPECT_FALSE(Tray().IsHidden());
    EXPECT_FALSE(Tray().IsRemoved());
    // The icon put back can be removed again: the shell is asked, not told it is gone already.
    const std::size_t calls = GetNotifyIconCallCount();
    EXPECT_TRUE(Tray().RemoveIcon());
    EXPECT_EQ(GetNotifyIconCallCount(), calls + 1);
    EXPECT_FALSE(IconOf(hwnd_).has_value());
}

// A change of the desktop's work area refreshes the icon in place; other settings leave it alone.
TEST_F(MainWindowTray, WorkAreaChangeRefreshesTheIcon) {
    constexpr UINT kSettingsChanged = 0x001A;
    const std::size_t calls = GetNotifyIconCallCount();
    SendMessageW(Tray().GetSafeHwnd(), kSettingsChanged, 1, 0);
    EXPECT_EQ(GetNotifyIconCallCount(), calls);
    SendMessageW(Tray().GetSafeHwnd(), kSettingsChanged, 47, 0);
    EXPECT_EQ(GetNotifyIconCallCount(), calls + 1);
    const auto icon = IconOf(hwnd_);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->tip, L"岚栖");
    EXPECT_EQ(GetNotifyIcons().size(), 1u);
}

TEST_F(MainWindowTray, RemoveTwiceAsksTheShellOnce) {
    const std::size_t calls = GetNotifyIconCallCount();
    EXPECT_TRUE(Tray().RemoveIcon());
    EXPECT_TRUE(Tray().RemoveIcon());
    EXPECT_EQ(GetNotifyIconCallCount(), calls + 1);
    EXPECT_FALSE(IconOf(hwnd_).has_value());
    // Without an icon there is no balloon, and a taskbar restart brings nothing back.
    EXPECT_FALSE(Tray().ShowBalloon(L"text", L"title", NIIF_INFO, 10));
    EXPECT_FALSE(Tray().IsBalloonShown());
    RestartTaskbar();
    driver_->Pump();
    EXPECT_FALSE(IconOf(hwnd_).has_value());
}

// Only a left press on the icon takes the window to the tray and back; the right button, a left
// release or double-click, and the messages of another id leave it where it is, shown or in the tray.
TEST_F(MainWindowTray, IconMouseMessagesOfAnotherIdOrTheRightButtonDoNothing) {
    const auto others = [&](bool inTray) {
        for (WPARAM id : {WPARAM(128), WPARAM(5)}) {
            for (LPARAM message : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONUP, WM_LBUTTONDBLCLK}) {
                SCOPED_TRACE(testing::Message() << "id " << id << " message " << message);
                EXPECT_EQ(Send(WM_TRAY_NOTIFY, id, message), 0);
                EXPECT_EQ(IsIconic(hwnd_) != FALSE, inTray);
                EXPECT_TRUE(IsWindow(hwnd_));
            }
        }
    };
    others(false);
    Send(WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    ASSERT_TRUE(IsIconic(hwnd_));
    others(true);
    Send(WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    EXPECT_FALSE(IsIconic(hwnd_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(MainWindowTray, MinimiseKeepsTheIconAndTheWayBack) {
    ASSERT_TRUE(driver_->Click(L"minbtn"));
    EXPECT_TRUE(IsIconic(hwnd_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));  // iconified, so the task bar still lists it
    EXPECT_TRUE(IconOf(hwnd_).has_value());
    // The desktop's task bar restores it.
    Send(WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_FALSE(IsIconic(hwnd_));
    CSystemTray::MinimiseToTray(hwnd_, true);
    EXPECT_TRUE(IsIconic(hwnd_));
    CSystemTray::RestoreFromTray(hwnd_, true);
    EXPECT_FALSE(IsIconic(hwnd_));
    EXPECT_EQ(GetActiveWindow(), hwnd_);
}

TEST_F(MainWindowTray, IconAndTrayWindowEndWithTheMainWindow) {
    const struct {
        const char* how;
        bool close;
    } cases[] = {{"closed", true}, {"destroyed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (!IsWindow(hwnd_)) {
            frame_ = new CMainFramePage;
            hwnd_ = frame_->Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0);
            ASSERT_NE(hwnd_, nullptr);
            driver_ = std::make_unique<DuiLib::CHeadlessDriver>(*frame_);
        }
        Send(WM_QUALITY_CHANGED, 1);
        HWND trayWindow = Tray().GetSafeHwnd();
        ASSERT_TRUE(IsWindow(trayWindow));
        if (c.close) {
            ASSERT_TRUE(driver_->Click(L"closebtn"));
            driver_->Pump();
        } else {
            DestroyWindow(hwnd_);
        }
        EXPECT_FALSE(IsWindow(hwnd_));
        EXPECT_FALSE(IsWindow(trayWindow));
        EXPECT_FALSE(IconOf(hwnd_).has_value());
        // The balloon's time-out finds nothing left to touch.
        World().clock().Advance(20000);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

}  // namespace
}  // namespace ui_test
