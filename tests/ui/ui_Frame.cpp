// The main window's frame: the skin, the window buttons, the picture-quality menu, the main-menu
// button's two-second window and the routing of notifications to the pages.
#include "UiTestSupport.h"

namespace ui_test {
namespace {

using MainWindowFrame = MainWindowTest;

TEST_F(MainWindowFrame, SkinHoldsTheNamedControls) {
    // Checks the window class, a 1286 × 763 client area, the pages of both tab layouts in order
    // with the first one selected, the named buttons shown, and the quality menu and speed label
    // hidden.
    EXPECT_EQ(GetClassNameW(hwnd_), L"OstrelPlayer");
    RECT client{};
    GetClientRect(hwnd_, &client);
    EXPECT_EQ(client.right - client.left, 1286);
    EXPECT_EQ(client.bottom - client.top, 763);

    const struct {
        const wchar_t* tabs;
        std::vector<const wchar_t*> items;
    } layouts[] = {
        {L"switch_Login", {L"LoginWindow", L"ServiceArea", L"ShowPlayerWindow", L"WaitingPageWindow"}},
        {L"switch",
         {L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow", L"FaultFeedbackWindow",
          L"ChargeWindow", L"OrderInfoWindow", L"ExChangeKPCWindow", L"AgreeServiceWindow"}},
    };
    for (const auto& layout : layouts) {
        auto* tabs = driver_->FindAs<DuiLib::CTabLayoutUI>(layout.tabs);
        ASSERT_NE(tabs, nullptr) << WideToUtf8(layout.tabs);
        ASSERT_EQ(tabs->GetCount(), static_cast<int>(layout.items.size()));
        EXPECT_EQ(tabs->GetCurSel(), 0);
        for (std::size_t i = 0; i < layout.items.size(); ++i) {
            EXPECT_EQ(tabs->GetItemAt(static_cast<int>(i))->GetName(), layout.items[i]);
        }
    }
    EXPECT_NE(driver_->Find(L"ServiceWindow"), nullptr);
    for (const wchar_t* name : {L"closebtn", L"minbtn", L"Button_MainMenu", L"Button_Back", L"Button_More"}) {
        EXPECT_NE(driver_->FindAs<DuiLib::CButtonUI>(name), nullptr) << WideToUtf8(name);
        EXPECT_TRUE(driver_->IsVisible(name)) << WideToUtf8(name);
    }
    EXPECT_NE(driver_->FindAs<DuiLib::CButtonUI>(L"Button_AddService"), nullptr);
    for (const wchar_t* name : {L"Setting_HD", L"Setting_Normal", L"Setting_Fast", L"Setting_UtlratFast"}) {
        EXPECT_NE(driver_->FindAs<DuiLib::COptionUI>(name), nullptr) << WideToUtf8(name);
    }
    for (const wchar_t* name : {L"Label_VideoSpeedShow", L"Label_KPC", L"Label_UserName"}) {
        EXPECT_NE(driver_->FindAs<DuiLib::CLabelUI>(name), nullptr) << WideToUtf8(name);
    }
    EXPECT_FALSE(driver_->IsVisible(L"VideoSetting"));
    EXPECT_FALSE(driver_->IsVisible(L"Label_VideoSpeedShow"));
    // The caption bar is drawn in its colour.
    driver_->PaintNow();
    // A pixel in the caption bar is masked to RGB and compared with the bar's colour; if
    // OSTREL_UI_SCREENSHOT is set, a PNG of the window is saved to that path.
    EXPECT_EQ(driver_->GetPixel(500, 5) & 0xFFFFFF, 0x1F6FB2u);
    if (const char* shot = std::getenv("OSTREL_UI_SCREENSHOT"))
        driver_->SavePng(shot);
}

TEST_F(MainWindowFrame, CloseButtonClosesTheWindow) {
    ASSERT_TRUE(driver_->Click(L"closebtn"));
    // The window still exists right after the click and is gone only after pending messages are
    // pumped; closing sends no logout request.
    EXPECT_TRUE(IsWindow(hwnd_));
    driver_->Pump();
    EXPECT_FALSE(IsWindow(hwnd_));
    EXPECT_EQ(World().RequestCount(kLogoutPath), 0u);
}

TEST_F(MainWindowFrame, MinimiseButtonMinimises) {
    ASSERT_TRUE(driver_->Click(L"minbtn"));
    EXPECT_TRUE(IsIconic(hwnd_));
    EXPECT_EQ(log_.Count(WM_SYSCOMMAND, SC_MINIMIZE), 1);
}

TEST_F(MainWindowFrame, MoreButtonOpensTheQualityMenuOnlyWhilePlaying) {
    // Before a session is started, the More button does not show the menu.
    ASSERT_TRUE(driver_->Click(L"Button_More"));
    EXPECT_FALSE(driver_->IsVisible(L"VideoSetting"));

    const struct {
        std::int32_t mode;
        const wchar_t* selected;  // null: none
    } cases[] = {
        {2, L"Setting_Fast"}, {0, L"Setting_HD"}, {3, L"Setting_UtlratFast"}, {1, L"Setting_Normal"}};
    // Modes map to options as 0 HD, 1 Normal, 2 Fast, 3 UtlratFast; the mode is set to 9 before
    // the second click, so keeping the same option selected shows that hiding the menu does not
    // re-read the mode.
    StartPlay();
    for (const auto& c : cases) {
        GetSessionStore().EditVideoSettings([&](VideoSettings& v) { v.VideoSpeedMode = c.mode; });
        ASSERT_TRUE(driver_->Click(L"Button_More"));
        EXPECT_TRUE(driver_->IsVisible(L"VideoSetting"));
        EXPECT_TRUE(driver_->IsSelected(c.selected)) << c.mode;
        // A second click hides the menu and leaves the choice alone.
        GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 9; });
        ASSERT_TRUE(driver_->Click(L"Button_More"));
        EXPECT_FALSE(driver_->IsVisible(L"VideoSetting"));
        EXPECT_TRUE(driver_->IsSelected(c.selected));
    }
}

TEST_F(MainWindowFrame, QualityOptionsSetTheModeInMemoryOnly) {
    // The profile holds mode 1; each option changes only the in-memory mode and closes the menu,
    // and after that the profile still reads 1.
    World().app().WriteProfileInt(L"OstrelPlayer", L"VideoSpeedMode", 1);
    StartPlay();
    const struct {
        const wchar_t* option;
        std::int32_t mode;
    } cases[] = {
        {L"Setting_UtlratFast", 3}, {L"Setting_HD", 0}, {L"Setting_Fast", 2}, {L"Setting_Normal", 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(driver_->Click(L"Button_More"));
        ASSERT_TRUE(driver_->IsVisible(L"VideoSetting"));
        ASSERT_TRUE(driver_->Click(c.option)) << WideToUtf8(c.option);
        EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, c.mode);
        // The choice closes the menu.
        EXPECT_FALSE(driver_->IsVisible(L"VideoSetting")) << WideToUtf8(c.option);
    }
    // Also without a session.
    ResetStore();
    boxes_.Expect(L"连接图像服务器失败", AppCaption(), IDOK);
    Send(WM_STREAM_CONNECT_FAILED);
    driver_->Find(L"VideoSetting")->SetVisible(true);
    ASSERT_TRUE(driver_->Click(L"Setting_Fast"));
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
    EXPECT_EQ(World().app().GetProfileIntW(L"OstrelPlayer", L"VideoSpeedMode", -1), 1u);
}

// After a session the quality button on the device list looks as it did before the session, with
// automatic quality off or on, and whether or not the menu was used.
TEST_F(MainWindowFrame, MoreButtonLooksAtRestAgainAfterASession) {
    SignIn();
    // Lays out and paints again, then samples the pixel 3 in from the More button's top-left
    // corner, so the look can be compared with the one before any session.
    auto look = [&] {
        driver_->Layout();
        driver_->PaintNow();
        const RECT r = driver_->Find(L"Button_More")->GetPos();
        return driver_->GetPixel(int(r.left) + 3, int(r.top) + 3);
    };
    const DuiLib::ARGB atRest = look();
    const struct {
        bool automatic;
        bool useMenu;
    } cases[] = {{false, false}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "automatic " << c.automatic << ", menu " << c.useMenu);
        GetSessionStore().EditVideoSettings([&](VideoSettings& v) { v.VideoSpeedAutoChange = c.automatic; });
        // Advancing 10 s before each round puts the main-menu press outside the two-second window
        // of the previous round's press.
        World().clock().Advance(10000);
        StartPlay();
        Send(WM_STREAM_STARTED);
        ASSERT_TRUE(frame_->IsPlaying());
        if (c.useMenu) {
            ASSERT_TRUE(driver_->Click(L"Button_More"));
            ASSERT_TRUE(driver_->Click(L"Setting_Fast"));
        }
        ASSERT_TRUE(driver_->Click(L"Button_MainMenu"));
        ASSERT_FALSE(frame_->IsPlaying());
        EXPECT_EQ(look(), atRest);
        EXPECT_FALSE(driver_->IsVisible(L"VideoSetting"));
    }
}

// Presses of "Button_MainMenu": each restarts the two-second window, so presses 1.5 s apart are
// ignored after the first; the tick count may wrap in between.
TEST_F(MainWindowFrame, MainMenuPressesWithinTwoSecondsAreIgnored) {
    SignIn();
    ASSERT_TRUE(frame_->IsLoggedIn());

    // The presses straddle 2^32 ms, with gaps of 1500, 1500, 1999, 2001, 1999 and 2000 ms; a press
    // acts only when at least 2000 ms have passed since the previous press, acting or not, even
    // across the wrap.
    const std::uint64_t wrapAt = std::uint64_t(1) << 32;
    const struct {
        std::uint64_t at;  // clock time of the press
        bool acts;         // it ends the session shown
    } presses[] = {
        {wrapAt - 1000, true}, {wrapAt + 500, false},  {wrapAt + 2000, false}, {wrapAt + 3999, false},
        {wrapAt + 6000, true}, {wrapAt + 7999, false}, {wrapAt + 9999, true},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.at);
        World().clock().Set(p.at);
        StartPlay();
        ASSERT_TRUE(driver_->Click(L"Button_MainMenu"));
        EXPECT_EQ(frame_->IsPlaying(), !p.acts);
    }
}

TEST_F(MainWindowFrame, MainMenuDoesNothingBeforeLogin) {
    // Even with 10 s passed, a press before login leaves the session playing.
    World().clock().Advance(10000);
    StartPlay();
    ASSERT_TRUE(driver_->Click(L"Button_MainMenu"));
    EXPECT_TRUE(frame_->IsPlaying());
}

// Each sender belongs to the one page that owns it; names no page owns reach none.
TEST_F(MainWindowFrame, NotificationsGoToTheOwningPage) {
    // PageForSender matches names exactly: lowercase "option_quality3", "Option_Quality5",
    // "Option_Quality" without a digit and the empty name reach no page, and neither do the
    // window's own buttons.
    const struct {
        const wchar_t* sender;
        const wchar_t* page;  // null: reaches no page
    } owners[] = {
        {L"Button_AddService", L"ServiceWindow"},
        {L"Button_DailyAttendance", L"ServiceWindow"},
        {L"Button_NormalDevice", L"AddServiceWindow"},
        {L"Button_VIPDevice", L"AddServiceWindow"},
        {L"Option_Service1", L"ServiceStatusWindow"},
        {L"Label_ServiceStatusColor2", L"ServiceStatusWindow"},
        {L"Option_Quality3", L"ServiceStatusWindow"},
        {L"Option_ServiceStatus4", L"ServiceStatusWindow"},
        {L"Button_RefreshService", L"ServiceStatusWindow"},
        {L"Option_AutoQuality", L"ServiceStatusWindow"},
        {L"Button_BindMobile", L"BindMobileWindow"},
        {L"Button_Bind_Code", L"BindMobileWindow"},
        {L"FaultApply_Fault_Feedback", L"FaultFeedbackWindow"},
        {L"Button_Charge_End", L"ChargeWindow"},
        {L"GoodList_GoodsName", L"ChargeWindow"},
        {L"OrderList", L"OrderInfoWindow"},
        {L"Edit_Count", L"ExChangeKPCWindow"},
        {L"Button_Agren_Back", L"AgreeServiceWindow"},
        {L"Button_Register", L"LoginWindow"},
        // The window's own controls and names no page owns.
        {L"closebtn", nullptr},
        {L"Button_More", nullptr},
        {L"Setting_HD", nullptr},
        {L"Label_Version", nullptr},
        {L"Option_Quality5", nullptr},
        {L"option_quality3", nullptr},
        {L"Option_Quality", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : owners) {
        SCOPED_TRACE(WideToUtf8(c.sender));
        DuiLib::CControlUI* owner = frame_->PageForSender(c.sender);
        if (c.page == nullptr) {
            EXPECT_EQ(owner, nullptr);
            continue;
        }
        ASSERT_NE(driver_->Find(c.page), nullptr);
        EXPECT_EQ(owner, driver_->Find(c.page));
    }

    // What the window's own Notify hands over is handled by that page: a click of each sender shows
    // the service page its owner goes to; a name no page owns changes nothing.
    SignIn();
    const struct {
        const wchar_t* sender;
        int tab;  // the service item afterwards (the charge page is where each click starts)
    } clicks[] = {
        {L"Button_Contact", SERVICE_TAB_FAULT},
        {L"Button_OrderList", SERVICE_TAB_ORDERS},
        {L"Button_Charge_End", SERVICE_TAB_ORDERS},
        {L"Button_ExChange_back", SERVICE_TAB_DEVICES},
        {L"Button_Agren_Back", SERVICE_TAB_APPLY},
        {L"Option_Service2", SERVICE_TAB_APPLY},
        {L"Label_Version", SERVICE_TAB_CHARGE},
        {L"option_quality3", SERVICE_TAB_CHARGE},
        {L"", SERVICE_TAB_CHARGE},
    };
    // Each round first goes to the charge page, then hands Notify a click whose sender is a local
    // button named by the case; the tab afterwards shows whether a page handled it.
    for (const auto& c : clicks) {
        SCOPED_TRACE(WideToUtf8(c.sender));
        Command(PAGE_CMD_CHARGE, 0);
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
        DuiLib::CButtonUI sender;
        sender.SetName(c.sender);
        DuiLib::TNotifyUI msg;
        msg.sType = L"click";
        msg.pSender = &sender;
        frame_->Notify(msg);
        EXPECT_EQ(ServiceTab(), c.tab);
    }
    // The login page's senders go to the login page: a click on its register button opens the user page.
    Command(PAGE_CMD_LOGOUT, 0);
    std::vector<std::string> opened;
    // The URL opener records the URL instead of opening it, so the register click must open
    // exactly one URL.
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(driver_->Click(L"Button_Register"));
    ASSERT_EQ(opened.size(), 1u);
}

// A skin without most of the named controls: every step that needs one is skipped.
class MainWindowBareSkin : public ::testing::Test {
protected:
    // Writes a skin with three buttons into a folder under the world root and uses that folder as
    // the instance path only while the window is created, then restores the program folder and an
    // empty resource path.
    void SetUp() override {
        ResetStore();
        World().server().ClearReplies();
        folder_ = World().root() + "/bare";
        fs::create_directories(folder_ + "/skin/resource");
        WriteFile(folder_ + "/skin/resource/OstrelPlayUI.xml",
                  R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300"><VerticalLayout name="Bare"><Button name="Button_More" height="30"/>
<Button name="Button_MainMenu" height="30"/><Button name="closebtn" height="30"/></VerticalLayout></Window>)");
        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(folder_));
        frame_ = new CMainFramePage;
        hwnd_ = frame_->Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0);
        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(World().programFolder()));
        DuiLib::CPaintManagerUI::SetResourcePath(L"");
    }
    void TearDown() override {
        // The test itself may already have closed the window, so it is destroyed only if it still
        // exists.
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }
    std::string folder_;
    CMainFramePage* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    ScriptedMessageBoxPresenter boxes_;
};

TEST_F(MainWindowBareSkin, StepsWithoutTheirControlsAreSkipped) {
    ASSERT_NE(hwnd_, nullptr);
    DuiLib::CHeadlessDriver driver(*frame_);
    ASSERT_NE(driver.Find(L"Bare"), nullptr);
    std::string order = "ORD1";
    // Every command from 0 to 15 is sent; PAGE_CMD_BIND_MOBILE gets a pointer to the std::string
    // and the others get its characters, and each must return 0.
    for (WPARAM command = 0; command <= 15; ++command) {
        EXPECT_EQ(::SendMessageW(hwnd_, WM_PAGE_COMMAND, command,
                                 command == PAGE_CMD_BIND_MOBILE ? reinterpret_cast<LPARAM>(&order)
                                                                 : reinterpret_cast<LPARAM>(order.c_str())),
                  0);
    }
    EXPECT_FALSE(frame_->IsPlaying());
    ::SendMessageW(hwnd_, WM_STREAM_STARTED, 0, 0);
    ::SendMessageW(hwnd_, WM_QUEUE_STATUS, 1, 1);
    ::SendMessageW(hwnd_, WM_LINK_QUALITY, 1, 0);
    // With this skin, the start, queue and link-quality messages leave the frame not playing.
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_TRUE(driver.Click(L"Button_More"));
    EXPECT_EQ(frame_->PageForSender(L"OrderList"), nullptr);
    EXPECT_EQ(frame_->PageForSender(L"Option_Quality3"), nullptr);
    // The balance message still refreshes the stored user info to a balance of 5, even though the
    // skin has no label to show it.
    World().Reply(kUserInfoPath, R"({"resultCode":0,"resultInfo":{"kpcAmount":5,"freeRate":1,"vipRate":2}})");
    ::SendMessageW(hwnd_, WM_BALANCE_CHANGED, 0, 0);
    EXPECT_EQ(GetSessionStore().GetUserInfo().kpcAmount, 5);
    EXPECT_TRUE(driver.Click(L"closebtn"));
    driver.Pump();
    EXPECT_FALSE(IsWindow(hwnd_));
    // No message box was shown at any step of the test.
    EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
}  // namespace ui_test
