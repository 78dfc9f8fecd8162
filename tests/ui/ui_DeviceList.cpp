// The device list against the testbed: slots, paging, the selected pad's details, the picture quality
// kept in the profile, and the page commands it sends.
#include "DeviceListSupport.h"
#include "ui/ChargePageUI.h"

namespace ui_test {
namespace {

constexpr const wchar_t* kImages = L"\\ServicePage\\right\\ServiceInfo\\";

std::wstring Img(const wchar_t* name) {
    return std::wstring(kImages) + name;
}

using DeviceList = SignedInTest;

TEST_F(DeviceList, FivePadsPageAcrossTwoPagesWithRealClicks) {
    std::vector<PadSpec> pads = NumberedPads(5);
    pads[1].grade = "1";
    SignInWith(pads);
    ASSERT_EQ(MainTab(), MAIN_TAB_SERVICE);
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    ASSERT_NE(Devices(), nullptr);
    EXPECT_EQ(Devices()->PageCount(), 2);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(driver_->GetText(Slot(n)), L"设备" + std::to_wstring(n));
        EXPECT_EQ(ToolTip(Slot(n)), L"双击可控制设备");
        EXPECT_TRUE(driver_->IsEnabled(Slot(n, L"Option_ServiceStatus")));
    }
    EXPECT_EQ(NormalImage(Slot(1)), Img(L"service_nochoose.png"));
    EXPECT_EQ(NormalImage(Slot(2)), Img(L"vipdevice_nochoose.png"));
    EXPECT_FALSE(driver_->IsEnabled(L"Button_LeftPage"));
    EXPECT_EQ(NormalImage(L"Button_LeftPage"), Img(L"Arrow-left-grey.png"));
    EXPECT_TRUE(driver_->IsEnabled(L"Button_RightPage"));
    EXPECT_EQ(NormalImage(L"Button_RightPage"), Img(L"Arrow-Right.png"));
    driver_->PaintNow();
    if (const char* dir = std::getenv("OSTREL_UI_SCREENSHOT_DIR"))
        driver_->SavePng(std::string(dir) + "/device-list-page1.png");

    // A real click on the disabled left arrow does nothing; the right one shows the second page.
    EXPECT_TRUE(driver_->Click(L"Button_LeftPage"));
    EXPECT_EQ(Devices()->CurrentPage(), 0);
    ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
    EXPECT_EQ(Devices()->CurrentPage(), 1);
    EXPECT_EQ(driver_->GetText(Slot(1)), L"设备1");
    EXPECT_EQ(Devices()->SlotPad(0).padCode, "P05");
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(driver_->GetText(Slot(n)), L"");
        EXPECT_EQ(ToolTip(Slot(n)), L"点击申请设备");
        EXPECT_EQ(NormalImage(Slot(n)), Img(L"emptyservice_nochoose.png"));
        EXPECT_EQ(BkImage(Slot(n, L"Label_ServiceStatusColor")), Img(L"offline.png"));
        EXPECT_FALSE(driver_->IsEnabled(Slot(n, L"Option_ServiceStatus")));
    }
    EXPECT_TRUE(driver_->IsEnabled(L"Button_LeftPage"));
    EXPECT_EQ(NormalImage(L"Button_LeftPage"), Img(L"Arrow-left.png"));
    EXPECT_FALSE(driver_->IsEnabled(L"Button_RightPage"));
    EXPECT_EQ(NormalImage(L"Button_RightPage"), Img(L"Arrow-Right-grey.png"));
    driver_->PaintNow();
    if (const char* dir = std::getenv("OSTREL_UI_SCREENSHOT_DIR"))
        driver_->SavePng(std::string(dir) + "/device-list-page2.png");

    // Back again: the first page's pads.
    ASSERT_TRUE(driver_->Click(L"Button_LeftPage"));
    EXPECT_EQ(Devices()->CurrentPage(), 0);
    EXPECT_EQ(Devices()->SlotPad(3).padCode, "P04");
}

TEST_F(DeviceList, WithoutPadsEverySlotLeadsToTheApplyPage) {
    SignIn();  // no pads: the apply page comes first
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
    Command(PAGE_CMD_DEVICE_LIST);
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_EQ(Devices()->PageCount(), 0);
    EXPECT_FALSE(driver_->IsEnabled(L"Button_LeftPage"));
    EXPECT_FALSE(driver_->IsEnabled(L"Button_RightPage"));
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ToolTip(Slot(n)), L"点击申请设备");
        Command(PAGE_CMD_DEVICE_LIST);
        ASSERT_TRUE(driver_->Click(Slot(n)));
        EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
    }
    // A double-click on an empty slot starts nothing.
    Command(PAGE_CMD_DEVICE_LIST);
    NotifyOf(Slot(2), L"dbclick");
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_EQ(World().RequestCount(kPadLoginTaskPath), 0u);
}

// Entries without a code are skipped (the next pad takes their place) but still count for the pages;
// a refresh that shrinks the list below the current page shows the first page again.
TEST_F(DeviceList, PadsWithoutCodeAreSkippedAndAShrunkListStartsOver) {
    std::vector<PadSpec> pads = NumberedPads(6);
    pads[1].code = "";
    SignInWith(pads);
    EXPECT_EQ(Devices()->PageCount(), 2);
    const char* const firstPage[] = {"P01", "P03", "P04", "P05"};
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(Devices()->SlotPad(slot).padCode, firstPage[slot]);
    // The second page starts at its own index: P05 shows on both pages.
    ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
    EXPECT_EQ(Devices()->SlotPad(0).padCode, "P05");
    EXPECT_EQ(Devices()->SlotPad(1).padCode, "P06");
    EXPECT_FALSE(Devices()->IsOccupied(2));

    // A pad on the second page was selected; the slot empties, so a double-click starts nothing.
    ASSERT_TRUE(driver_->Click(Slot(1)));
    EXPECT_EQ(Devices()->SelectedSlot(), 0);
    World().Reply(kPadPath, PadsReply(NumberedPads(3)));
    ASSERT_TRUE(driver_->Click(L"Button_RefreshService"));
    EXPECT_EQ(Devices()->CurrentPage(), 0);
    EXPECT_EQ(Devices()->PageCount(), 1);
    EXPECT_EQ(Devices()->SlotPad(0).padCode, "P01");
    EXPECT_FALSE(Devices()->IsOccupied(3));
    NotifyOf(Slot(4), L"dbclick");
    EXPECT_FALSE(frame_->IsPlaying());
}

TEST_F(DeviceList, SelectedPadShowsItsDetails) {
    const struct {
        const char* label;
        PadSpec pad;
        const wchar_t* dayTitle;
        const wchar_t* days;
        const wchar_t* controlTime;
        const wchar_t* status;
        const wchar_t* picture;
        bool vip;
    } cases[] = {
        {"online",
         {"P1", 1, "0", 3600, 30, "1", 0, "我的一号"},
         L"剩余在线时间",
         L"30天",
         L"60分",
         L"在线",
         L"online.png",
         false},
        {"no control time",
         {"P1", 1, "1", 0, 12, "1", 0, "VIP"},
         L"剩余在线时间",
         L"12天",
         L"0分",
         L"控制时间不足",
         L"nomoney.png",
         true},
        {"expired",
         {"P1", 1, "0", 600, 0, "0", 7, "到期"},
         L"剩余赎回时间",
         L"7天",
         L"10分",
         L"设备已到期",
         L"nomoney.png",
         false},
        {"status 2 without control time",
         {"P1", 2, "0", 0, 3, "1", 0, "二"},
         L"剩余在线时间",
         L"3天",
         L"0分",
         L"控制时间不足",
         L"online.png",
         false},
        {"status 2 expired",
         {"P1", 2, "1", 150, 3, "0", 2, "二"},
         L"剩余赎回时间",
         L"2天",
         L"2分",
         L"设备已到期",
         L"online.png",
         true},
        {"offline",
         {"P1", 0, "0", 30, 3, "1", 0, "离线"},
         L"剩余在线时间",
         L"3天",
         L"1分",
         L"离线",
         L"offline.png",
         false},
        {"in maintenance",
         {"P1", 3, "0", 30, 3, "1", 0, "维护"},
         L"剩余在线时间",
         L"3天",
         L"1分",
         L"",
         L"nomoney.png",
         false},
        {"unknown status",
         {"P1", 7, "0", 30, 3, "1", 0, "?"},
         L"剩余在线时间",
         L"3天",
         L"1分",
         L"",
         nullptr,
         false},
    };
    SignInWith({PadSpec{"P0"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World().Reply(kPadPath, PadsReply({PadSpec{"P0"}, c.pad}));
        ASSERT_TRUE(driver_->Click(L"Button_RefreshService"));
        EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 0);
        EXPECT_EQ(BkImage(Slot(2, L"Label_ServiceStatusColor")), c.picture ? Img(c.picture) : L"");
        ASSERT_TRUE(driver_->Click(Slot(2)));
        EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 1);
        EXPECT_TRUE(Selected(Slot(2)));
        EXPECT_EQ(driver_->GetText(L"Label_ServiceId"), Utf8ToWide(c.pad.name));
        EXPECT_EQ(driver_->GetText(L"Time_Day"), c.dayTitle);
        EXPECT_EQ(driver_->GetText(L"Label_OnLine_Time"), c.days);
        EXPECT_EQ(driver_->GetText(L"Label_Contrl_Time"), c.controlTime);
        EXPECT_EQ(driver_->GetText(L"Label_Status"), c.status);
        EXPECT_EQ(driver_->IsVisible(L"Label_VipIcon"), c.vip);
        // The close button hides the details and drops the selection.
        ASSERT_TRUE(driver_->Click(L"Button_List_Close"));
        EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 0);
        EXPECT_EQ(Devices()->SelectedSlot(), -1);
        EXPECT_FALSE(Selected(Slot(2)));
    }
    // The status option selects its slot too.
    ASSERT_TRUE(driver_->Click(Slot(1, L"Option_ServiceStatus")));
    EXPECT_EQ(Devices()->SelectedSlot(), 0);
    EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 1);
    EXPECT_EQ(driver_->GetText(L"Label_ServiceId"), L"设备");
}

// The details shown are always those of a pad the page shows: after paging or a refresh the selected
// slot shows its new pad's details, and a slot left empty drops the selection (and the charge button
// then has no pad to go with).
TEST_F(DeviceList, DetailsFollowThePadsOfTheShownPage) {
    static const char* const kNames[] = {"一号", "二号", "三号", "四号", "五号", "六号", "七号", "八号"};
    const auto named = [](int count) {
        std::vector<PadSpec> pads = NumberedPads(count);
        for (int i = 0; i < count; ++i)
            pads[static_cast<std::size_t>(i)].name = kNames[i];
        return pads;
    };
    const std::string eight = PadsReply(named(8));
    const std::string five = PadsReply(named(5));
    const std::string two = PadsReply(named(2));
    SignIn(eight.c_str());
    ASSERT_TRUE(driver_->Click(Slot(4)));
    EXPECT_EQ(driver_->GetText(L"Label_ServiceId"), L"四号");

    // The slot holds the next page's pad: its details.
    ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
    EXPECT_EQ(Devices()->SelectedSlot(), 3);
    EXPECT_TRUE(Selected(Slot(4)));
    EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 1);
    EXPECT_EQ(driver_->GetText(L"Label_ServiceId"), L"八号");
    NotifyOf(L"Button_Charge", L"click");
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
    EXPECT_EQ(frame_->GetChargePage()->GetPadCode(), "P08");

    // The next page leaves the selected slot empty: no pad is selected and no details show.
    Command(PAGE_CMD_DEVICE_LIST);
    World().Reply(kPadPath, five);
    ASSERT_TRUE(driver_->Click(L"Button_RefreshService"));
    ASSERT_TRUE(driver_->Click(Slot(4)));
    ASSERT_EQ(driver_->GetText(L"Label_ServiceId"), L"四号");
    ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
    EXPECT_EQ(Devices()->CurrentPage(), 1);
    EXPECT_EQ(Devices()->SelectedSlot(), -1);
    EXPECT_FALSE(Selected(Slot(4)));
    EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 0);
    NotifyOf(L"Button_Charge", L"click");
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    Shot("device-list-paged-past-the-selection");

    // A refresh that empties the selected slot drops the selection too.
    ASSERT_TRUE(driver_->Click(L"Button_LeftPage"));
    ASSERT_TRUE(driver_->Click(Slot(3)));
    ASSERT_EQ(driver_->GetText(L"Label_ServiceId"), L"三号");
    World().Reply(kPadPath, two);
    ASSERT_TRUE(driver_->Click(L"Button_RefreshService"));
    EXPECT_EQ(Devices()->SelectedSlot(), -1);
    EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 0);
}

TEST_F(DeviceList, QualityChoiceIsSavedAndReadByTheNextStart) {
    SignInWith(NumberedPads(2));
    EXPECT_TRUE(Selected(L"Option_Quality1"));
    EXPECT_FALSE(Selected(L"Option_AutoQuality"));
    ASSERT_TRUE(driver_->Click(L"Option_Quality3"));
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
    ASSERT_TRUE(driver_->Click(L"Option_AutoQuality"));
    EXPECT_TRUE(GetSessionStore().GetVideoSettings().VideoSpeedAutoChange);

    // The next start reads the profile.
    GetSessionStore().SetVideoSettings(VideoSettings{});
    GetSessionStore().LoadSettings();
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
    EXPECT_TRUE(GetSessionStore().GetVideoSettings().VideoSpeedAutoChange);
    // And the list shows it each time it is shown.
    Command(PAGE_CMD_DEVICE_LIST);
    EXPECT_TRUE(Selected(L"Option_Quality3"));
    EXPECT_TRUE(Selected(L"Option_AutoQuality"));

    // A second click on the automatic option returns the profile value to where it was.
    ASSERT_TRUE(driver_->Click(L"Option_AutoQuality"));
    GetSessionStore().SetVideoSettings(VideoSettings{});
    GetSessionStore().LoadSettings();
    EXPECT_FALSE(GetSessionStore().GetVideoSettings().VideoSpeedAutoChange);
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
    ASSERT_TRUE(driver_->Click(L"Option_Quality1"));
    GetSessionStore().SetVideoSettings(VideoSettings{2, true, 0});
    GetSessionStore().LoadSettings();
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 0);
}

TEST_F(DeviceList, ChargeAndExchangeGoWithTheSelectedPadOnly) {
    SignInWith(NumberedPads(2));
    // Nothing selected: nothing is sent.
    NotifyOf(L"Button_Charge", L"click");
    NotifyOf(L"Button_ExChange", L"click");
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_EQ(log_.Count(WM_PAGE_COMMAND, PAGE_CMD_CHARGE), 0);

    ASSERT_TRUE(driver_->Click(Slot(2)));
    ASSERT_TRUE(driver_->Click(L"Button_Charge"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
    Command(PAGE_CMD_DEVICE_LIST);
    ASSERT_TRUE(driver_->Click(Slot(1)));
    ASSERT_TRUE(driver_->Click(L"Button_ExChange"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_EXCHANGE);
}

TEST_F(DeviceList, TestbedPadsFillThreePages) {
    SignIn(nullptr);  // the simulated service's own pads
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_EQ(Devices()->PageCount(), 3);
    int pages = 1;
    while (driver_->IsEnabled(L"Button_RightPage") && pages < 5) {
        ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(Devices()->CurrentPage(), 2);
}

}  // namespace
}  // namespace ui_test
