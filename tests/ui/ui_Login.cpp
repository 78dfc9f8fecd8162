// Signing in from the login page against the simulated service: the wait popup and its two-second
// minimum, what each login result leads to, the remembered password with auto-login, the saved
// profile, the mobile binding road, the three links and the login thread's life.
#include "UiTestSupport.h"

#include "platform/win/DataProtection.h"
#include "ui/PageThreads.h"

namespace ui_test {
namespace {

using Login = MainWindowTest;

std::string TesterDigest() {
    return testbed::SimulatedService::Md5Hex(std::to_string(testbed::SimulatedService::kDefaultUserId) +
                                             "##" + testbed::SimulatedService::kDefaultPassword);
}

std::wstring Profile(const wchar_t* name) {
    return World().app().GetProfileStringW(L"OstrelPlayer", name, L"<none>");
}

// The correct login: the wait popup stays for two seconds although the result came at once, then the
// signed-in area shows and the profile holds the user and the protected digest.
TEST_F(Login, CorrectLoginWaitsTwoSecondsThenShowsTheSignedInArea) {
    ASSERT_TRUE(driver_->Click(L"Option_rememberPsw"));
    World().Reply(kPadPath, kPadsEmpty);
    TypeAndLogIn(L"tester", L"ostrel123");
    EXPECT_FALSE(driver_->IsEnabled(L"Button_Login"));
    ASSERT_NE(frame_->GetWaitPopup(), nullptr);
    EXPECT_EQ(GetWindowTextW(frame_->GetWaitPopup()->GetHWND()), L"WaitingLogin");
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_EQ(LoginPage()->GetLoginJob().result, 0);

    Advance(1999);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    EXPECT_FALSE(frame_->IsLoggedIn());
    Advance(1);
    EXPECT_TRUE(frame_->IsLoggedIn());
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);  // no pads
    EXPECT_EQ(driver_->GetText(L"Label_UserName"), L"tester");
    EXPECT_EQ(driver_->GetText(L"Button_AddService"), L"查看设备");
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));

    EXPECT_EQ(Profile(L"UserName"), L"tester");
    EXPECT_EQ(World().app().GetProfileIntW(L"OstrelPlayer", L"SavePassword", 7), 1u);
    EXPECT_EQ(World().app().GetProfileIntW(L"OstrelPlayer", L"AutoLogin", 7), 0u);
    const std::string stored = WideToUtf8(Profile(L"Password"));
    EXPECT_NE(stored, TesterDigest());
    EXPECT_EQ(stored.find(TesterDigest()), std::string::npos);
    std::string plain;
    ASSERT_TRUE(UnprotectData(stored, plain));
    EXPECT_EQ(plain, TesterDigest());
}

// A result that arrives after the two seconds is acted on as soon as it is there.
TEST_F(Login, ResultAfterTheWaitIsActedOnAtOnce) {
    World().service().HoldReplies("/user/getUser.html");
    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitFor([] { return World().service().WaitingReplies("/user/getUser.html") == 1; }));
    Advance(2000);
    Advance(1000);
    EXPECT_FALSE(LoginPage()->IsLoginPending());
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    World().service().ReleaseReplies("/user/getUser.html");
    ASSERT_TRUE(WaitFor([this] { return frame_->IsLoggedIn(); }));
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);  // the simulated user has pads
    EXPECT_EQ(driver_->GetText(L"Button_AddService"), L"申请设备");
}

struct RefusalCase {
    const char* label;
    const wchar_t* password;
    std::int32_t getKeyResult;
    bool emptySession;
    const wchar_t* box;
    bool updater;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class LoginRefused : public MainWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every refusal shows its box once the wait is over, leaves the login page usable and the profile
// untouched; result 3 also starts the updater from the program folder.
TEST_P(LoginRefused, ShowsItsBoxAndTheButtonIsUsable) {
    const RefusalCase& c = GetParam();
    testbed::SimUser user;
    user.userName = "tester";
    user.password = "ostrel123";
    user.userId = testbed::SimulatedService::kDefaultUserId;
    user.getKeyResult = c.getKeyResult;
    user.emptySession = c.emptySession;
    World().service().AddUser(user);
    World().app().WriteProfileStringW(L"OstrelPlayer", L"UserName", L"earlier");
    World().RemoveMarker();
    if (c.updater)
        World().InstallUpdater();

    TypeAndLogIn(L"tester", c.password);
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_TRUE(boxes_.Shown().empty());
    boxes_.Expect(c.box, L"提示", IDOK);
    Advance(2000);
    EXPECT_EQ(boxes_.Remaining(), 0u);
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));
    EXPECT_EQ(LoginPage()->GetLoginJob().result, kNoLoginResult);
    EXPECT_EQ(Profile(L"UserName"), L"earlier");
    if (c.updater) {
        EXPECT_EQ(World().WaitForMarker(), World().programFolder() + "/Update.exe");
        World().RemoveUpdater();
        World().RemoveMarker();
    }

    // The button works again: the right password now signs in.
    ResetServiceUser();
    World().Reply(kPadPath, kPadsEmpty);
    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitForLoginResult());
    Advance(2000);
    EXPECT_TRUE(frame_->IsLoggedIn());
}

const RefusalCase kRefusals[] = {
    {"wrong password", L"wrong", 0, false, L"登录失败!用户名或密码错误", false},
    {"empty password", L"", 0, false, L"登录失败!用户名或密码错误", false},
    {"no session handed out", L"ostrel123", 0, true, L"登录失败", false},
    {"update needed", L"ostrel123", 3, false, L"登录失败!请先处理账号状态", true},
};

INSTANTIATE_TEST_SUITE_P(Table, LoginRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) {
                             return CaseName(p.param.label);
                         });

// A pad list whose request finds the session expired: neither service page shows, the timeout
// returns to the login page with its own box.
TEST_F(Login, ExpiredSessionAfterLoginReturnsToTheLoginPage) {
    World().Reply(kPadPath, kExpired);
    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitForLoginResult());
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    Advance(2000);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
}

TEST_F(Login, EmptyUserNameAsksForItAndStartsNothing) {
    boxes_.Expect(L"请输入用户名", AppCaption(), IDOK);
    TypeAndLogIn(L"", L"ostrel123");
    EXPECT_EQ(boxes_.Remaining(), 0u);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_FALSE(LoginPage()->IsLoginPending());
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));
    Advance(3000);
    EXPECT_EQ(World().server().Requests().size(), 0u);
    // Return in the password edit is a login too, and works once the name is there.
    ASSERT_TRUE(driver_->TypeText(L"Edit_UserName", L"tester"));
    ASSERT_TRUE(driver_->TypeText(L"Edit_Password", L"ostrel123"));
    World().Reply(kPadPath, kPadsEmpty);
    ASSERT_TRUE(driver_->PressKey(L"Edit_Password", VK_RETURN));
    ASSERT_TRUE(WaitForLoginResult());
    // Return again while the attempt is under way starts no second one.
    ASSERT_TRUE(driver_->PressKey(L"Edit_Password", VK_RETURN));
    Advance(2000);
    EXPECT_TRUE(frame_->IsLoggedIn());
    EXPECT_EQ(World().RequestCount(kGetKeyPath), 1u);
}

// A remembered password with auto-login: the edit shows the placeholder, the login starts 500 ms
// after the window is set up and the server accepts the stored digest. After a logout the page is
// set up without an automatic attempt.
TEST_F(Login, RememberedPasswordLogsInAutomatically) {
    CloseWindow();
    GetSessionStore().EditUserInfo([](UserInfo& u) {
        u.userName = "tester";
        u.passwordDigest = TesterDigest();
        u.savePassword = true;
        u.autoLogin = true;
    });
    World().Reply(kPadPath, kPadsEmpty);
    OpenWindow();
    EXPECT_EQ(driver_->GetText(L"Edit_UserName"), L"tester");
    EXPECT_EQ(LoginPage()->GetLoginJob().password, "");
    auto* password = driver_->FindAs<DuiLib::CEditUI>(L"Edit_Password");
    EXPECT_EQ(password->GetText(), kPasswordPlaceholder);
    EXPECT_TRUE(password->IsPasswordMode());
    EXPECT_TRUE(driver_->IsSelected(L"Option_rememberPsw"));
    EXPECT_TRUE(driver_->IsSelected(L"Option_Login"));
    EXPECT_FALSE(driver_->IsEnabled(L"Button_Login"));
    EXPECT_EQ(driver_->GetText(L"Label_Version"), L"V1.2.3");

    Advance(499);
    EXPECT_EQ(World().RequestCount(kGetKeyPath), 0u);
    Advance(1);
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_EQ(LoginPage()->GetLoginJob().passwordTyped, 0);
    EXPECT_EQ(LoginPage()->GetLoginJob().result, 0);
    Advance(2000);
    ASSERT_TRUE(frame_->IsLoggedIn());
    EXPECT_EQ(World().RequestCount(kGetKeyPath), 1u);
    EXPECT_EQ(World().app().GetProfileIntW(L"OstrelPlayer", L"AutoLogin", 7), 1u);

    Command(PAGE_CMD_LOGOUT, 1);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    EXPECT_EQ(password->GetText(), kPasswordPlaceholder);
    Advance(5000);
    EXPECT_EQ(World().RequestCount(kGetKeyPath), 1u);
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));
    // Editing the user name empties the password: the next attempt uses what is typed.
    ASSERT_TRUE(driver_->TypeText(L"Edit_UserName", L"x"));
    EXPECT_EQ(password->GetText(), L"");
    EXPECT_TRUE(LoginPage()->IsPasswordTyped());
}

// A password that is literally the placeholder, typed by the user, counts as typed.
TEST_F(Login, TypedPlaceholderCountsAsTyped) {
    GetSessionStore().EditUserInfo([](UserInfo& u) { u.passwordDigest = TesterDigest(); });
    TypeAndLogIn(L"tester", kPasswordPlaceholder);
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_EQ(LoginPage()->GetLoginJob().passwordTyped, 1);
    boxes_.Expect(L"登录失败!用户名或密码错误", L"提示", IDOK);
    Advance(2000);
}

// The three links hand their exact addresses to the desktop's opener.
TEST_F(Login, LinksOpenTheirAddresses) {
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string host = World().address();
    const struct {
        const wchar_t* button;
        std::string url;
    } cases[] = {
        {L"Button_Register", "http://" + host + "/user/index.html"},
        {L"Button_ForgetPsw", "http://" + host + "/user/toForgetPassword.html"},
    };
    for (const auto& c : cases) {
        opened.clear();
        ASSERT_TRUE(driver_->Click(c.button));
        ASSERT_EQ(opened.size(), 1u) << WideToUtf8(c.button);
        EXPECT_EQ(opened[0], c.url);
    }
    // "Button_QQ" is only known by its name: the chat link opens for its notification.
    opened.clear();
    ASSERT_TRUE(driver_->Click(L"Button_QQ"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://" + host + "/cgi/wpa.php?ln=1&key=" + kChatKey);
    EXPECT_TRUE(boxes_.Shown().empty());
}

// Result 4: the bind popup opens over the login page; an SMS code, its countdown, the binding, and
// the login starts again with the binding's name and password.
TEST_F(Login, MobileBindingSignsInAgain) {
    testbed::SimUser user;
    user.userName = "tester";
    user.password = "ostrel123";
    user.userId = testbed::SimulatedService::kDefaultUserId;
    user.mustBindMobile = true;
    World().service().AddUser(user);
    World().Reply(kPadPath, kPadsEmpty);

    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_EQ(LoginPage()->GetLoginJob().result, ERR_NEED_BIND_MOBILE);
    Advance(2000);
    CChildPage* popup = LoginPage()->GetBindMobilePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetWindowTextW(popup->GetHWND()), L"UserBindMobile");
    EXPECT_EQ(GetParent(popup->GetHWND()), hwnd_);
    EXPECT_EQ(LoginPage()->GetLoginJob().result, kNoLoginResult);
    DuiLib::CHeadlessDriver bind(*popup);
    EXPECT_EQ(bind.GetText(L"Edit_BindMobile_email"), L"tester");
    EXPECT_TRUE(bind.FindAs<DuiLib::CEditUI>(L"Edit_BindMobile_psw")->IsPasswordMode());
    if (const char* shot = std::getenv("OSTREL_UI_BIND_SCREENSHOT")) {
        driver_->PaintNow();
        driver_->SavePng(shot);
    }

    // With all three fields empty only the code is named.
    boxes_.Expect(L"请输入手机验证码！", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile"));
    boxes_.Expect(L"请填写手机号码!", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_code"));

    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_telphone", L"13800138000"));
    boxes_.Expect(L"发送短信成功！请填写验证码后继续！", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_code"));
    EXPECT_EQ(bind.GetText(L"Button_BindMobile_code"), L"60 秒后重试");
    EXPECT_FALSE(bind.IsEnabled(L"Button_BindMobile_code"));
    for (int left = 59; left >= 1; --left) {
        Advance(1000);
        ASSERT_EQ(bind.GetText(L"Button_BindMobile_code"), std::to_wstring(left) + L" 秒后重试");
    }
    Advance(1000);
    EXPECT_EQ(bind.GetText(L"Button_BindMobile_code"), L"获取验证码");
    EXPECT_TRUE(bind.IsEnabled(L"Button_BindMobile_code"));
    Advance(5000);
    EXPECT_EQ(bind.GetText(L"Button_BindMobile_code"), L"获取验证码");

    const std::string code = World().service().SmsCodeFor("13800138000");
    ASSERT_EQ(code.size(), 6u);
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_code", Utf8ToWide(code)));
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_psw", L"wrong"));
    boxes_.Expect(L"绑定手机失败!登录密码错误", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile"));
    bind.FindAs<DuiLib::CEditUI>(L"Edit_BindMobile_psw")->SetText(L"");
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_psw", L"ostrel123"));
    boxes_.Expect(L"绑定成功！", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile"));
    EXPECT_TRUE(popup->IsClosed());
    EXPECT_FALSE(IsWindow(popup->GetHWND()));
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    EXPECT_TRUE(LoginPage()->IsLoginPending());
    ASSERT_TRUE(WaitForLoginResult());
    EXPECT_EQ(LoginPage()->GetLoginJob().passwordTyped, 1);
    Advance(2000);
    EXPECT_TRUE(frame_->IsLoggedIn());
    EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
    auto lock = World().service().Lock();
    EXPECT_EQ(World().service().User("tester")->boundMobile, "13800138000");
}

// A refused SMS request still starts the countdown; a session expiry on it starts none.
TEST_F(Login, SmsRequestRefusedOrExpired) {
    LoginPage()->ShowBindMobilePopup(POPUP_SHOW, hwnd_);
    CChildPage* popup = LoginPage()->GetBindMobilePopup();
    ASSERT_NE(popup, nullptr);
    DuiLib::CHeadlessDriver bind(*popup);
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_telphone", L"13800138000"));

    World().service().SetSmsRefusal("今日短信已达上限");
    boxes_.Expect(L"发送短信失败!今日短信已达上限", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_code"));
    EXPECT_EQ(bind.GetText(L"Button_BindMobile_code"), L"60 秒后重试");
    EXPECT_FALSE(bind.IsEnabled(L"Button_BindMobile_code"));
    // The close button ends the countdown with the window.
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_Close"));
    EXPECT_TRUE(popup->IsClosed());

    LoginPage()->ShowBindMobilePopup(POPUP_SHOW, hwnd_);
    popup = LoginPage()->GetBindMobilePopup();
    DuiLib::CHeadlessDriver again(*popup);
    ASSERT_TRUE(again.TypeText(L"Edit_BindMobile_telphone", L"13800138000"));
    World().Reply(kSmsPath, kExpired);
    ASSERT_TRUE(again.Click(L"Button_BindMobile_code"));
    EXPECT_TRUE(again.IsEnabled(L"Button_BindMobile_code"));
    EXPECT_EQ(again.GetText(L"Button_BindMobile_code"), L"获取验证码");
    EXPECT_EQ(popup->GetSmsCountdown(), 0);
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    driver_->Pump();
    Advance(3000);
    EXPECT_EQ(again.GetText(L"Button_BindMobile_code"), L"获取验证码");
}

// A login thread that cannot start delivers the failure it would have delivered: the wait ends.
TEST_F(Login, ThreadThatCannotStartEndsTheWait) {
    SetPageThreadStarterForTests([](std::function<UINT()>) { return std::unique_ptr<CWorkerThread>(); });
    TypeAndLogIn(L"tester", L"ostrel123");
    SetPageThreadStarterForTests(nullptr);
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
    boxes_.Expect(L"登录失败", L"提示", IDOK);
    Advance(2000);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    EXPECT_TRUE(driver_->IsEnabled(L"Button_Login"));
    EXPECT_EQ(World().server().Requests().size(), 0u);
}

// A logout while an attempt runs leaves the attempt's job alone; the attempt then ends as usual.
TEST_F(Login, LogoutDuringAnAttemptKeepsItsJob) {
    World().service().HoldReplies("/user/getUser.html");
    World().Reply(kPadPath, kPadsEmpty);
    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitFor([] { return World().service().WaitingReplies("/user/getUser.html") == 1; }));
    Command(PAGE_CMD_LOGOUT, 0);
    EXPECT_EQ(LoginPage()->GetLoginJob().userName, "tester");
    World().service().ReleaseReplies("/user/getUser.html");
    ASSERT_TRUE(WaitForLoginResult());
    Advance(2000);
    EXPECT_TRUE(frame_->IsLoggedIn());
}

// The window goes while its login thread waits for the server: the page joins the thread (answering
// sends meanwhile), so no thread outlives the page and nothing touches the page afterwards.
TEST_F(Login, ClosingTheWindowJoinsARunningLoginThread) {
    World().service().HoldReplies("/user/getUser.html");
    TypeAndLogIn(L"tester", L"ostrel123");
    ASSERT_TRUE(WaitFor([] { return World().service().WaitingReplies("/user/getUser.html") == 1; }));
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        World().service().ReleaseReplies("/user/getUser.html");
    });
    CloseWindow();
    release.join();
    EXPECT_EQ(World().service().WaitingReplies("/user/getUser.html"), 0);
    EXPECT_FALSE(IsWindow(hwnd_));
}

}  // namespace
}  // namespace ui_test
