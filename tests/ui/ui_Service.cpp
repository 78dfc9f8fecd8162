// The service panel against the testbed: the page buttons, the daily check-in, the balance, the chat
// link, the notices button's flicker and its one notice window.
#include <json/writer.h>

#include "DeviceListSupport.h"
#include "ui/ChildPage.h"

namespace ui_test {
namespace {

constexpr const wchar_t* kTasksFailed = L"获取签到任务信息失败！";

class ServicePanel : public SignedInTest {
protected:
    void TearDown() override {
        SignedInTest::TearDown();
        auto lock = World().service().Lock();
        World().service().data().tasks = savedTasks_;
    }
    void SetUp() override {
        SignedInTest::SetUp();
        auto lock = World().service().Lock();
        savedTasks_ = World().service().data().tasks;
    }
    // The simulated service's task list: the first task with this award status (null: no tasks).
    void SetTasks(const char* firstStatus) {
        auto lock = World().service().Lock();
        Json::Value& tasks = World().service().data().tasks;
        tasks = savedTasks_;
        if (firstStatus == nullptr)
            tasks = Json::Value(Json::arrayValue);
        else
            tasks[0]["awardStatus"] = firstStatus;
    }
    std::wstring Balance() { return driver_->GetText(L"Label_KPC"); }

    Json::Value savedTasks_;
};

TEST_F(ServicePanel, AddServiceButtonSwitchesBetweenTheTwoPages) {
    SignIn();  // no pads: the apply page
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(Panel()->GetDeviceViewState(), CServiceUI::kApplyShown);
    EXPECT_EQ(driver_->GetText(L"Button_AddService"), L"查看设备");
    ASSERT_TRUE(driver_->Click(L"Button_AddService"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_EQ(driver_->GetText(L"Button_AddService"), L"申请设备");
    ASSERT_TRUE(driver_->Click(L"Button_AddService"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
    // After the main window showed the list itself, the button leads to the apply page.
    Command(PAGE_CMD_DEVICE_LIST);
    EXPECT_EQ(Panel()->GetDeviceViewState(), CServiceUI::kDevicesShown);
    ASSERT_TRUE(driver_->Click(L"Button_AddService"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
}

TEST_F(ServicePanel, MenuButtonsSendTheirPageCommands) {
    SignIn();
    ASSERT_TRUE(driver_->Click(L"Button_Contact"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_FAULT);
    ASSERT_TRUE(driver_->Click(L"Button_OrderList"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(driver_->Click(L"Button_Service_QQ"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://" + World().address() + "/cgi/wpa.php?ln=1&key=" + kChatKey);
    // The add-money button has no action.
    ASSERT_TRUE(driver_->Click(L"Button_AddMoney"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
    // Switching the account logs out and tells the server.
    ASSERT_TRUE(driver_->Click(L"Button_SwitchAccount"));
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
}

TEST_F(ServicePanel, CheckInAwardsOnceADayAndRaisesTheBalance) {
    SignIn();
    EXPECT_EQ(Balance(), L"0");
    boxes_.Expect(L"签到成功!赠送晶贝5个", L"提示", IDOK).OnOpen([&] {
        // The balance follows once the box is closed.
        EXPECT_EQ(Balance(), L"0");
    });
    ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
    EXPECT_EQ(Balance(), L"5");
    const auto attendance = World().server().RequestsTo(kAttendancePath);
    ASSERT_EQ(attendance.size(), 1u);
    EXPECT_EQ(attendance[0].form.at("taskId"), "1");

    boxes_.Expect(L"你今天已签到！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
    EXPECT_EQ(World().RequestCount(kAttendancePath), 1u);
    EXPECT_EQ(Balance(), L"5");

    // A list that still shows the task open: the server refuses the second check-in with its text.
    World().Reply(kTasksPath,
                  R"({"resultCode":0,"resultInfo":[{"taskId":1,"awardAmount":5,"awardStatus":""}]})");
    boxes_.Expect(L"签到失败!今天已经签到过了", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
    EXPECT_EQ(World().RequestCount(kAttendancePath), 2u);
    EXPECT_EQ(Balance(), L"5");
}

TEST_F(ServicePanel, CheckInReadsTheFirstTaskExactly) {
    const struct {
        const char* label;
        const char* firstStatus;  // null: no tasks
        const wchar_t* box;
        std::size_t attendance;
    } cases[] = {
        {"empty task list", nullptr, kTasksFailed, 0},
        {"done today", "succeed", L"你今天已签到！", 0},
        {"other letter case", "Succeed", L"签到成功!赠送晶贝5个", 1},
        {"open", "", L"签到成功!赠送晶贝5个", 1},
    };
    SignIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ResetServiceUser();
        World().server().ClearRequests();
        SetTasks(c.firstStatus);
        boxes_.Expect(c.box, L"提示", IDOK);
        ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
        EXPECT_EQ(boxes_.Remaining(), 0u);
        EXPECT_EQ(World().RequestCount(kAttendancePath), c.attendance);
    }
}

TEST_F(ServicePanel, CheckInFailuresShowTheServerText) {
    SignIn();
    World().Reply(kTasksPath, R"({"resultCode":3,"resultInfo":"任务服务维护中"})");
    boxes_.Expect(std::wstring(kTasksFailed) + L"任务服务维护中", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
    // An expired session on the task list ends it without a box of its own.
    World().Reply(kTasksPath, kExpired);
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_DailyAttendance"));
    driver_->Pump();
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_EQ(World().RequestCount(kAttendancePath), 0u);
}

TEST_F(ServicePanel, NoticeButtonFlickersInTurnAndResets) {
    SignIn();
    // The notice thread's own first poll would send its state at any moment of the test: the test's
    // messages are the only ones once it has ended.
    GetNoticeService().Reset();
    auto* button = driver_->Find(L"Button_Notice");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetBkImage(), L"ShowNotice\\notice_normal.png");
    Send(WM_NOTICE_STATE, 2, 1);
    Send(WM_NOTICE_STATE, 2, 1);  // one timer, not two
    const wchar_t* const cycle[] = {
        L"ShowNotice\\notice_flickered_2.png", L"ShowNotice\\notice_flickered_3.png",
        L"ShowNotice\\notice_flickered_1.png", L"ShowNotice\\notice_flickered_2.png"};
    for (const wchar_t* image : cycle) {
        Advance(500);
        EXPECT_EQ(button->GetBkImage(), image);
    }
    Send(WM_NOTICE_STATE, 2, 0);
    EXPECT_EQ(button->GetBkImage(), L"ShowNotice\\notice_normal.png");
    Advance(2000);
    EXPECT_EQ(button->GetBkImage(), L"ShowNotice\\notice_normal.png");
    // Flashing again goes on from the last picture shown.
    Send(WM_NOTICE_STATE, 2, 1);
    Advance(500);
    EXPECT_EQ(button->GetBkImage(), L"ShowNotice\\notice_flickered_3.png");
    Send(WM_NOTICE_STATE, 2, 0);
}

TEST_F(ServicePanel, OneNoticeWindowClosedOnLogoutAndOnClose) {
    SignIn();
    ASSERT_TRUE(driver_->Click(L"Button_Notice"));
    CChildPage* first = Panel()->GetNoticeWindow();
    ASSERT_NE(first, nullptr);
    const HWND firstWnd = first->GetHWND();
    EXPECT_TRUE(IsWindow(firstWnd));
    EXPECT_EQ(first->GetMode(), 1);
    EXPECT_EQ(GetParent(firstWnd), hwnd_);
    // The window lies over the button now: the second click comes as the toolkit sends it.
    NotifyOf(L"Button_Notice", L"click");
    CChildPage* second = Panel()->GetNoticeWindow();
    ASSERT_NE(second, nullptr);
    driver_->Pump();
    EXPECT_FALSE(IsWindow(firstWnd));
    EXPECT_TRUE(IsWindow(second->GetHWND()));
    // Over the panel, shown, with the focus.
    RECT rc{};
    GetWindowRect(second->GetHWND(), &rc);
    const RECT panel = Panel()->GetPos();
    EXPECT_EQ(rc.left, panel.left);
    EXPECT_EQ(rc.top, panel.top);
    EXPECT_EQ(rc.right, panel.right);
    EXPECT_EQ(rc.bottom, panel.bottom);
    EXPECT_TRUE(IsWindowVisible(second->GetHWND()));
    EXPECT_EQ(GetFocus(), second->GetHWND());

    // The notice service's call opens the popup notices in its place.
    const HWND secondWnd = second->GetHWND();
    Send(WM_NOTICE_STATE, 1, 1);
    ASSERT_NE(Panel()->GetNoticeWindow(), nullptr);
    EXPECT_EQ(Panel()->GetNoticeWindow()->GetMode(), 0);
    driver_->Pump();
    EXPECT_FALSE(IsWindow(secondWnd));

    // Logging out leaves no notices over the login page.
    const HWND third = Panel()->GetNoticeWindow()->GetHWND();
    Command(PAGE_CMD_LOGOUT, 0);
    EXPECT_EQ(Panel()->GetNoticeWindow(), nullptr);
    driver_->Pump();
    EXPECT_FALSE(IsWindow(third));

    // Closing the window closes one too.
    SignIn();
    ASSERT_TRUE(driver_->Click(L"Button_Notice"));
    const HWND last = Panel()->GetNoticeWindow()->GetHWND();
    Send(WM_CLOSE);
    driver_->Pump();
    EXPECT_FALSE(IsWindow(last));
}

}  // namespace
}  // namespace ui_test
