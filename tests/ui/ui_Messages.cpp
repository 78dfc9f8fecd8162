// The main window's message catalogue: what each message shows and changes, which messages reach the
// toolkit's base handling, the window timers, login results, the balance and the tray callback.
#include <malloc.h>

#include <cstddef>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's heap count (GCC ships the runtime without its interface headers).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "UiTestSupport.h"
#include "session/StreamPlayer.h"

namespace ui_test {
namespace {

TEST(MainWindowText, SessionErrorTexts) {
    const struct {
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {0x2400, L"会话超时，请重新登录！"},
        {0x3400, L"连接服务器失败"},
        {0x3401, L"到服务器的连接断开"},
        {0x3402, L"平板不在线"},
        {0x3403, L"到平板的连接断开"},
        {0x3404, L"您的控制时间不足！"},
        {0x3405, L""},
        {0x3406, L"平板不可控，请联系管理员！"},
        {0x3410, L""},
        {0x4401, L"空闲时间过长"},
        {0x4402, L"用户在其他地方控制本平板"},
        {0x5400, L""},
        {0x5401, L"到图像服务器的连接断开"},
        {0x5402, L"图像服务器故障，请联系客服"},
        {0x5403, L"连接图像服务器失败"},
        {0x5413, L"图像数据丢失，这可能会影响画面流畅度！"},
        {0x5414, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFramePage::GetErrorText(c.id), c.text) << std::hex << c.id;
}

TEST(MainWindowText, QualityChangedBalloon) {
    const std::wstring prefix = L"正在为您更改画面质量，当前画质为";
    const struct {
        WPARAM mode;
        const wchar_t* name;
    } cases[] = {{0, L"高清"}, {1, L"普通"}, {2, L"高速"},     {3, L"极速"},
                 {4, L""},     {7, L""},     {WPARAM(-1), L""}};
    for (const auto& c : cases)
        EXPECT_EQ(CMainFramePage::QualityChangedText(c.mode), prefix + c.name) << c.mode;
}

using MainWindowMessages = MainWindowTest;

// Every session failure ends the session with its box; none reaches the toolkit base.
TEST_F(MainWindowMessages, SessionFailuresShowTheirBoxAndEndPlay) {
    const UINT ids[] = {WM_LINK_CONNECT_FAILED, WM_LINK_DISCONNECTED,      WM_PAD_OFFLINE,
                        WM_PAD_DISCONNECTED,    WM_CONTROL_TIME_EXHAUSTED, WM_PAD_NOT_CONTROLLABLE,
                        WM_IDLE_TIMEOUT,        WM_PAD_TAKEN_OVER,         WM_STREAM_SERVER_FAULT,
                        WM_STREAM_DISCONNECTED, WM_STREAM_CONNECT_FAILED};
    for (UINT id : ids) {
        SCOPED_TRACE(id);
        Send(WM_STREAM_STARTED);
        ASSERT_TRUE(frame_->IsPlaying());
        ASSERT_TRUE(driver_->IsVisible(L"Label_VideoSpeedShow"));
        boxes_.Expect(CMainFramePage::GetErrorText(id), AppCaption(), IDOK);
        const std::uint64_t stops = GetStreamPlayer().StopCount();
        ASSERT_TRUE(PostMessageW(hwnd_, id, 0, 0));
        driver_->Pump();
        EXPECT_FALSE(frame_->IsPlaying());
        EXPECT_GT(GetStreamPlayer().StopCount(), stops) << "the stream goes on behind the device list";
        EXPECT_FALSE(driver_->IsVisible(L"Label_VideoSpeedShow"));
        EXPECT_EQ(driver_->FindAs<DuiLib::CButtonUI>(L"Button_More")->GetNormalImage(), L"morebutton.png");
        EXPECT_EQ(log_.Count(id), 0);
        EXPECT_EQ(boxes_.Remaining(), 0u);
    }
    EXPECT_TRUE(frame_->IsLoggedIn() == false);
}

TEST_F(MainWindowMessages, SessionTimeoutReturnsToLoginAndLogsOut) {
    SignIn();
    ASSERT_TRUE(frame_->IsLoggedIn());
    StartPlay();
    ASSERT_EQ(MainTab(), MAIN_TAB_PLAYER);
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    PostMessageW(hwnd_, WM_SESSION_TIMEOUT, 0, 0);
    driver_->Pump();
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
    // Closing after the logout tells the server nothing more.
    Send(WM_CLOSE);
    EXPECT_FALSE(IsWindow(hwnd_));
    EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
}

TEST_F(MainWindowMessages, CloseWhileLoggedInTellsTheServer) {
    SignIn();
    World().Reply(kLogoutPath, R"({"resultCode":0,"resultInfo":""})");
    ASSERT_TRUE(driver_->Click(L"closebtn"));
    driver_->Pump();
    EXPECT_FALSE(IsWindow(hwnd_));
    EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
}

// Which messages the main window keeps to itself and which go on to the toolkit's base handling.
TEST_F(MainWindowMessages, CatalogueAndTheBaseHandling) {
    const struct {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
        bool reachesBase;
    } cases[] = {
        {WM_TIMER, 9999, 0, true},
        {WM_TIMER, TIMER_NOTICE_FLASH, 0, true},
        {WM_SYSCOMMAND, SC_RESTORE, 0, true},
        {WM_USER + 13, 0, 0, true},
        {WM_NOTICE_MARK_READ, 0, 0, true},
        {0x3405, 0, 0, true},
        {0x3407, 0, 0, true},
        {0x340F, 0, 0, true},
        {WM_STREAM_DATA_LOST, 0, 0, true},
        {0x6000, 0, 0, true},
        {WM_PAGE_COMMAND, 5, 0, false},
        {WM_LOGIN_RESULT, 0, 0, false},
        {WM_LOGIN_FINISHED, 0, 0, false},
        {WM_NOTICE_STATE, 3, 0, false},
        {WM_NOTICE_STATE, 1, 1, false},
        {WM_MOBILE_BOUND, 0, 0, false},
        {WM_PAY_RESULT, 0, 0, false},
        {WM_LINK_RECONNECTING, 0, 0, false},
        {WM_VIDEO_SIZE, 640, 480, false},
        {WM_VIDEO_FRAME, 0, 0, false},
        {WM_BANDWIDTH_LOW, 0, 0, false},
        {WM_STREAM_BROKEN, 0, 0, false},
        {WM_QUALITY_CHANGED, 7, 0, false},
        {WM_LINK_QUALITY, 1, 0, false},
        {WM_TRAY_NOTIFY, 128, WM_MOUSEMOVE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.wParam));
        log_.seen.clear();
        EXPECT_EQ(Send(c.id, c.wParam, c.lParam), 0);
        EXPECT_EQ(log_.Count(c.id, c.wParam), c.reachesBase ? 1 : 0);
        EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
        EXPECT_FALSE(frame_->IsPlaying());
        EXPECT_TRUE(IsWindowVisible(hwnd_));
    }
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(MainWindowMessages, QueueAndStreamSelectTheirItems) {
    Send(WM_QUEUE_STATUS, 3, 5);
    EXPECT_EQ(MainTab(), MAIN_TAB_QUEUE);
    EXPECT_FALSE(frame_->IsPlaying());
    Send(WM_STREAM_BROKEN);
    EXPECT_EQ(MainTab(), MAIN_TAB_QUEUE);
    Send(WM_STREAM_STARTED);
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    EXPECT_TRUE(frame_->IsPlaying());
}

TEST_F(MainWindowMessages, ReconnectingFlag) {
    const struct {
        WPARAM wParam;
        bool shownAfter;
    } steps[] = {{0, false}, {1, true}, {1, true}, {0, false}, {0, false}, {2, false}, {1, true}, {2, true}};
    for (const auto& s : steps) {
        Send(WM_LINK_RECONNECTING, s.wParam);
        EXPECT_EQ(frame_->IsWaitPopupShown(), s.shownAfter) << s.wParam;
    }
    // The end of a session takes the reconnect state with it.
    boxes_.Expect(L"平板不在线", AppCaption(), IDOK);
    Send(WM_PAD_OFFLINE);
    EXPECT_FALSE(frame_->IsWaitPopupShown());
}

// The first picture after a reconnect ends the wait; pictures without a reconnect change nothing.
TEST_F(MainWindowMessages, VideoFrameEndsTheReconnectWait) {
    Send(WM_STREAM_STARTED);
    log_.seen.clear();
    EXPECT_EQ(Send(WM_VIDEO_FRAME), 0);
    EXPECT_FALSE(frame_->IsWaitPopupShown());
    Send(WM_LINK_RECONNECTING, 1);
    ASSERT_TRUE(frame_->IsWaitPopupShown());
    EXPECT_EQ(Send(WM_VIDEO_FRAME), 0);
    EXPECT_FALSE(frame_->IsWaitPopupShown());
    EXPECT_TRUE(frame_->IsPlaying());
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    EXPECT_EQ(log_.Count(WM_VIDEO_FRAME), 0);
    // A reconnect after that shows its wait again.
    Send(WM_LINK_RECONNECTING, 1);
    EXPECT_TRUE(frame_->IsWaitPopupShown());
}

TEST_F(MainWindowMessages, SpeedLabelFollowsQualityAndLink) {
    const struct {
        std::int32_t mode;
        std::int32_t link;
        const wchar_t* text;  // empty: hidden
        const wchar_t* image;
    } cases[] = {
        {0, 0, L"高 清", L"\\VideoSpeedShow\\green.png"}, {1, 1, L"普 通", L"\\VideoSpeedShow\\yellow.png"},
        {2, 2, L"高 速", L"\\VideoSpeedShow\\red.png"},   {3, 7, L"极 速", L"\\VideoSpeedShow\\red.png"},
        {4, 0, L"", L"\\VideoSpeedShow\\green.png"},      {-1, 1, L"", L"\\VideoSpeedShow\\yellow.png"},
    };
    Send(WM_STREAM_STARTED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
            v.VideoSpeedMode = c.mode;
            v.linkQuality = c.link;
        });
        Send(WM_LINK_QUALITY, static_cast<WPARAM>(c.link));
        DuiLib::CControlUI* label = driver_->Find(L"Label_VideoSpeedShow");
        EXPECT_EQ(label->GetBkImage(), c.image);
        EXPECT_EQ(driver_->IsVisible(L"Label_VideoSpeedShow"), *c.text != 0);
        EXPECT_EQ(label->GetText(), c.text);
    }
    // Not playing: hidden whatever the settings say.
    GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 1; });
    Send(WM_QUALITY_CHANGED, 1);
    EXPECT_TRUE(driver_->IsVisible(L"Label_VideoSpeedShow"));
    boxes_.Expect(L"空闲时间过长", AppCaption(), IDOK);
    Send(WM_IDLE_TIMEOUT);
    Send(WM_QUALITY_CHANGED, 1);
    EXPECT_FALSE(driver_->IsVisible(L"Label_VideoSpeedShow"));
}

TEST_F(MainWindowMessages, MoreButtonWhilePlaying) {
    auto* more = driver_->FindAs<DuiLib::CButtonUI>(L"Button_More");
    for (bool automatic : {true, false}) {
        GetSessionStore().EditVideoSettings([&](VideoSettings& v) { v.VideoSpeedAutoChange = automatic; });
        Send(WM_STREAM_STARTED);
        EXPECT_EQ(more->GetNormalImage(), L"\\VideoSpeedShow\\VideoSettingButton.png");
        EXPECT_EQ(more->GetHotImage(), L"\\VideoSpeedShow\\VideoSettingButton.png");
        EXPECT_EQ(more->GetPushedImage(), L"\\VideoSpeedShow\\VideoSettingButton_Active.png");
        EXPECT_EQ(more->GetDisabledImage(), L"\\VideoSpeedShow\\VideoSettingButton_Disable.png");
        EXPECT_EQ(more->IsEnabled(), !automatic);
    }
    ASSERT_TRUE(driver_->Click(L"Button_More"));
    ASSERT_TRUE(driver_->IsVisible(L"VideoSetting"));
    boxes_.Expect(L"到平板的连接断开", AppCaption(), IDOK);
    Send(WM_PAD_DISCONNECTED);
    EXPECT_EQ(more->GetNormalImage(), L"morebutton.png");
    EXPECT_EQ(more->GetPushedImage(), L"morebutton_choose.png");
    EXPECT_EQ(more->GetDisabledImage(), L"morebutton_choose.png");
    EXPECT_FALSE(driver_->IsVisible(L"VideoSetting"));
}

// Window timers: the login timers act once, the notice flicker runs until switched off, unknown ids
// change nothing.
TEST_F(MainWindowMessages, WindowTimers) {
    // The auto-login tick starts a login, which asks for the missing user name.
    boxes_.Expect(L"请输入用户名", AppCaption(), IDOK);
    SetTimer(hwnd_, TIMER_AUTO_LOGIN, 500);
    SetTimer(hwnd_, TIMER_LOGIN_WAIT, 2000);
    SetTimer(hwnd_, 4242, 1000);
    Send(WM_NOTICE_STATE, 2, 1);
    Send(WM_NOTICE_STATE, 2, 1);
    Advance(500);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_AUTO_LOGIN), 1);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_NOTICE_FLASH), 1);
    Advance(500);
    Advance(500);
    Advance(500);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_LOGIN_WAIT), 1);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_NOTICE_FLASH), 4);
    Send(WM_NOTICE_STATE, 2, 0);
    for (int i = 0; i < 8; ++i)
        Advance(500);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_AUTO_LOGIN), 1);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_LOGIN_WAIT), 1);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_NOTICE_FLASH), 4);
    EXPECT_EQ(log_.Count(WM_TIMER, 4242), 6);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_FALSE(frame_->IsLoggedIn());
    KillTimer(hwnd_, 4242);
}

TEST_F(MainWindowMessages, BalanceRefresh) {
    DuiLib::CControlUI* kpc = driver_->Find(L"Label_KPC");
    ASSERT_NE(kpc, nullptr);
    GetSessionStore().EditUserInfo([](UserInfo& u) { u.kpcAmount = 7; });

    World().Reply(kUserInfoPath,
                  R"({"resultCode":0,"resultInfo":{"kpcAmount":88,"freeRate":1,"vipRate":2}})");
    Send(WM_BALANCE_CHANGED);
    EXPECT_EQ(kpc->GetText(), L"88");

    // A failed request shows the amount already stored.
    GetSessionStore().EditUserInfo([](UserInfo& u) { u.kpcAmount = 9; });
    World().ReplyClosed(kUserInfoPath);
    Send(WM_BALANCE_CHANGED);
    EXPECT_EQ(kpc->GetText(), L"9");

    // An expired session leaves the label and ends the session.
    World().Reply(kUserInfoPath, kExpired);
    GetSessionStore().EditUserInfo([](UserInfo& u) { u.kpcAmount = 11; });
    Send(WM_BALANCE_CHANGED);
    EXPECT_EQ(kpc->GetText(), L"9");
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    driver_->Pump();
    EXPECT_EQ(boxes_.Remaining(), 0u);
}

// The receiver takes over the record of WM_MOBILE_BOUND and WM_PAY_RESULT: the send reports the
// message handled and the record's memory is given back by the handler (a double free would be caught
// by the sanitizer builds). Each record carries a large text so that its freeing shows in the heap.
// The heap count is the whole process's: the test world's threads allocate and free meanwhile, so
// both checks leave half the text's size as margin.
TEST_F(MainWindowMessages, HandedOverRecordsAreFreed) {
    auto heldBytes = [] {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return static_cast<std::size_t>(__sanitizer_get_current_allocated_bytes());
#else
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#endif
    };
    constexpr std::size_t kText = 32u << 20;
    for (UINT id : {WM_MOBILE_BOUND, WM_PAY_RESULT}) {
        for (bool filledIn : {false, true}) {
            SCOPED_TRACE(testing::Message() << "message " << id << (filledIn ? " filled" : " empty"));
            // A complete binding record would sign in again; the behaviour test below covers that.
            if (filledIn && id == WM_MOBILE_BOUND)
                continue;
            const std::size_t before = heldBytes();
            auto* record = new ApiRequest;
            if (filledIn) {
                record->type = id == WM_MOBILE_BOUND ? REQ_BIND_PHONE : REQ_PAY_GATEWAY;
                record->params[0] = "123456";
                record->params[1] = "digest";
                record->params[2] = "tester";
            }
            record->params[3].assign(kText, 'r');
            ASSERT_GT(heldBytes(), before + kText / 2);
            bool handled = false;
            EXPECT_EQ(::SendMessageW(hwnd_, id, reinterpret_cast<WPARAM>(record), 0, &handled), 0);
            EXPECT_TRUE(handled);
            EXPECT_LT(heldBytes(), before + kText / 2) << "the record was not freed by the receiver";
        }
        bool handled = false;
        EXPECT_EQ(::SendMessageW(hwnd_, id, 0, 0, &handled), 0);  // no record: nothing to free
        EXPECT_TRUE(handled);
    }
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
}

// A handed-over record is the main window's: it is freed on every path (the sanitizer build checks
// that nothing leaks), and only a complete binding record signs in again with its name and password.
TEST_F(MainWindowMessages, HandedOverRecordsAreTaken) {
    auto* empty = new ApiRequest;
    EXPECT_EQ(Send(WM_MOBILE_BOUND, reinterpret_cast<WPARAM>(empty)), 0);
    auto* noPassword = new ApiRequest;
    noPassword->type = REQ_BIND_PHONE;
    noPassword->params[2] = "tester";
    EXPECT_EQ(Send(WM_MOBILE_BOUND, reinterpret_cast<WPARAM>(noPassword)), 0);
    EXPECT_EQ(Send(WM_MOBILE_BOUND, 0), 0);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_EQ(World().RequestCount(kGetKeyPath), 0u);

    auto* bound = new ApiRequest;
    bound->type = REQ_BIND_PHONE;
    bound->params[0] = "123456";
    bound->params[1] = "ostrel123";
    bound->params[2] = "tester";
    EXPECT_EQ(Send(WM_MOBILE_BOUND, reinterpret_cast<WPARAM>(bound)), 0);
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    ASSERT_TRUE(WaitForLoginResult());
    const auto keys = World().server().RequestsTo(kGetKeyPath);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].form.at("userName"), "tester");
    EXPECT_EQ(LoginPage()->GetLoginJob().result, 0);

    for (int i = 0; i < 2; ++i) {
        auto* payment = new ApiRequest;
        payment->type = REQ_PAY_GATEWAY;
        EXPECT_EQ(Send(WM_PAY_RESULT, reinterpret_cast<WPARAM>(payment)), 0);
    }
    EXPECT_EQ(Send(WM_PAY_RESULT, 0), 0);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    Advance(2000);
    EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
}

// The window leaves the screen iconified, never hidden: the desktop's task bar can always bring it back.
TEST_F(MainWindowMessages, TrayClickIconifiesAndRestores) {
    Send(WM_TRAY_NOTIFY, 128, WM_MOUSEMOVE);
    EXPECT_FALSE(IsIconic(hwnd_));
    Send(WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsIconic(hwnd_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
    Send(WM_TRAY_NOTIFY, 128, WM_RBUTTONDOWN);
    EXPECT_TRUE(IsIconic(hwnd_));
    Send(WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    EXPECT_FALSE(IsIconic(hwnd_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(MainWindowMessages, EscapeAndReturnDoNotCloseTheWindow) {
    // Not in the login page's edits, where Return is a login.
    frame_->GetPaintManager().SetFocus(nullptr);
    for (UINT key : {VK_ESCAPE, VK_RETURN}) {
        log_.seen.clear();
        driver_->PressKey(key);
        driver_->Pump();
        EXPECT_TRUE(IsWindow(hwnd_)) << key;
        EXPECT_EQ(log_.Count(WM_KEYDOWN, key), 1);
    }
}

}  // namespace
}  // namespace ui_test
