// The mobile binding page against the testbed: the number check, the SMS request and its countdown on
// the virtual clock, and the binding with the data-centre code.
#include "UiTestSupport.h"
#include "ui/BindMobileUI.h"

namespace ui_test {
namespace {

constexpr const char* kSmsSendPath = "/marloauth/sms/send.html";
constexpr const char* kBindPadPath = "/marloauth/user/bindPad.html";
constexpr const char* kMobile = "13912345678";

class BindMobilePage : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Set after the base SetUp has readied the testbed, so the refusal holds for every test in
        // this fixture.
        World().service().SetRefusal("/user/bindPad.html", "");
    }

    // Looks the window up by name on each call, so it stays null until the page has been opened
    // once.
    CBindMobileUI* Page() const { return driver_->FindAs<CBindMobileUI>(L"BindMobileWindow"); }

    void Open(const std::string& idcCode) {
        // The LPARAM is the address of the std::string object itself, not of its characters, and
        // it is only valid while this call runs.
        Command(PAGE_CMD_BIND_MOBILE, reinterpret_cast<LPARAM>(&idcCode));
    }

    void Type(const wchar_t* edit, const std::wstring& text) {
        // Cleared first so the typed text replaces, rather than extends, what an earlier step left
        // in the edit.
        driver_->FindAs<DuiLib::CEditUI>(edit)->SetText(L"");
        // A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(driver_->TypeText(edit, text));
    }
};

TEST_F(BindMobilePage, OpensWithTheDataCentreAndEmptyEdits) {
    SignIn();
    Open("IDC-BJ");
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_BIND_MOBILE);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(driver_->GetText(L"Edit_Bind_PadCode"), L"IDC-BJ");
    // A partial number, so that the second opening below has something to clear.
    Type(L"Edit_Bind_Telphoe", L"139");
    Open("IDC-SH");
    EXPECT_EQ(driver_->GetText(L"Edit_Bind_PadCode"), L"IDC-SH");
    EXPECT_EQ(driver_->GetText(L"Edit_Bind_Telphoe"), L"");
    EXPECT_EQ(driver_->GetText(L"Edit_Bind_Code"), L"");
}

TEST_F(BindMobilePage, NumberMustHaveElevenCharacters) {
    SignIn();
    Open("IDC-BJ");
    // Empty, ten and twelve characters: each one is refused before any request is sent.
    for (const wchar_t* number : {L"", L"1391234567", L"139123456789"}) {
        SCOPED_TRACE(WideToUtf8(number));
        driver_->FindAs<DuiLib::CEditUI>(L"Edit_Bind_Telphoe")->SetText(number);
        // Expected before the click, because the box opens while the click is being handled.
        boxes_.Expect(L"请输入11位手机号码！", L"提示", IDOK);
        ASSERT_TRUE(driver_->Click(L"Button_Bind_Code"));
        EXPECT_EQ(World().RequestCount(kSmsSendPath), 0u);
        EXPECT_TRUE(driver_->IsEnabled(L"Button_Bind_Code"));
    }
}

// The SMS request starts the countdown whatever it answered, except for an expired session.
TEST_F(BindMobilePage, SmsStartsTheCountdown) {
    const struct {
        const char* label;
        const char* reply;   // null: the testbed's own answer
        const wchar_t* box;  // null: none of the page's
        bool countsDown;
    } cases[] = {
        {"sent", nullptr, L"发送短信成功！请填写验证码后继续！", true},
        {"refused", R"({"resultCode":2,"resultInfo":"发送过于频繁"})", L"发送短信失败!发送过于频繁", true},
        {"expired", kExpired, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case signs in afresh. Counting cases log out at the end; the expired case has
        // already lost its session.
        SignIn();
        Open("IDC-BJ");
        if (c.reply)
            World().Reply(kSmsSendPath, c.reply);
        if (c.box)
            boxes_.Expect(c.box, L"提示", IDOK);
        else
            boxes_.Expect(CMainFramePage::GetErrorText(WM_SESSION_TIMEOUT), AppCaption(), IDOK);
        Type(L"Edit_Bind_Telphoe", Utf8ToWide(kMobile));
        ASSERT_TRUE(driver_->Click(L"Button_Bind_Code"));
        // Lets the posted result of the SMS request be handled before it is checked.
        driver_->Pump();
        // back() is this case's request, since recorded requests pile up across the cases.
        EXPECT_EQ(World().server().RequestsTo(kSmsSendPath).back().form.at("mobile"), kMobile);
        if (!c.countsDown) {
            EXPECT_TRUE(driver_->IsEnabled(L"Button_Bind_Code"));
            EXPECT_EQ(Page()->GetCountdown(), 0);
            // Drops this case's scripted reply so it cannot answer the next case.
            World().server().ClearReplies();
            continue;
        }
        EXPECT_FALSE(driver_->IsEnabled(L"Button_Bind_Code"));
        EXPECT_EQ(driver_->GetText(L"Button_Bind_Code"), L"30 秒后重试");
        EXPECT_EQ(driver_->FindAs<DuiLib::CButtonUI>(L"Button_Bind_Code")->GetNormalImage(),
                  L"\\ServicePage\\right\\BindMobile\\verify_timer.png");
        // Ignored while counting down.
        const std::size_t sent = World().RequestCount(kSmsSendPath);
        driver_->Click(L"Button_Bind_Code");
        EXPECT_EQ(World().RequestCount(kSmsSendPath), sent);
        // The count starts at 30. One advance shows 29; the loop's 28 more leave 1; the 30th
        // second ends the countdown.
        Advance(1000);
        EXPECT_EQ(driver_->GetText(L"Button_Bind_Code"), L"29 秒后重试");
        for (int tick = 2; tick < 30; ++tick)
            Advance(1000);
        EXPECT_EQ(driver_->GetText(L"Button_Bind_Code"), L"1 秒后重试");
        EXPECT_FALSE(driver_->IsEnabled(L"Button_Bind_Code"));
        Advance(1000);
        EXPECT_TRUE(driver_->IsEnabled(L"Button_Bind_Code"));
        EXPECT_EQ(driver_->GetText(L"Button_Bind_Code"), L"  点击获取验证码");
        EXPECT_EQ(driver_->FindAs<DuiLib::CButtonUI>(L"Button_Bind_Code")->GetPushedImage(),
                  L"\\ServicePage\\right\\BindMobile\\right_verify_bg_choose.png");
        // The timer is gone: later ticks change nothing.
        Advance(5000);
        EXPECT_EQ(Page()->GetCountdown(), 0);
        World().server().ClearReplies();
        Command(PAGE_CMD_LOGOUT, 0);
    }
}

TEST_F(BindMobilePage, SixDigitCodeBindsAndShowsTheDeviceList) {
    SignIn();
    const int boundBefore = World().service().BoundPads();
    Open("IDC-BJ");
    Type(L"Edit_Bind_Telphoe", Utf8ToWide(kMobile));
    boxes_.Expect(L"发送短信成功！请填写验证码后继续！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Bind_Code"));
    // Read only after the click, once the testbed has issued a code for the number.
    const std::string code = World().service().SmsCodeFor(kMobile);
    ASSERT_EQ(code.size(), 6u);

    boxes_.Expect(L"请输入6位验证码", L"提示", IDOK);
    // Five digits fail the length check on the page, so no bind request is sent.
    Type(L"Edit_Bind_Code", L"12345");
    ASSERT_TRUE(driver_->Click(L"Button_BindMobile"));
    EXPECT_EQ(World().RequestCount(kBindPadPath), 0u);

    boxes_.Expect(L"绑定手机失败!验证码错误", L"提示", IDOK);
    // Any six digits that differ from the issued code, so the service refuses the bind.
    Type(L"Edit_Bind_Code", code == "000000" ? L"111111" : L"000000");
    ASSERT_TRUE(driver_->Click(L"Button_BindMobile"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_BIND_MOBILE);

    Type(L"Edit_Bind_Code", Utf8ToWide(code));
    ASSERT_TRUE(driver_->Click(L"Button_BindMobile"));
    const auto binds = World().server().RequestsTo(kBindPadPath);
    // Two requests: the wrong code and the right one; the five-digit try never went out.
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds.back().form.at("mobileCode"), code);
    EXPECT_EQ(binds.back().form.at("idcCode"), "IDC-BJ");
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_EQ(World().service().BoundPads(), boundBefore + 1);
}

// Without a data-centre code a bind attempt does nothing at all.
TEST_F(BindMobilePage, EmptyDataCentreDoesNothing) {
    SignIn();
    Open("IDC-BJ");
    // Cleared after Open had set it to IDC-BJ.
    Page()->SetIdcCode("");
    Type(L"Edit_Bind_Code", L"123");
    ASSERT_TRUE(driver_->Click(L"Button_BindMobile"));
    EXPECT_EQ(World().RequestCount(kBindPadPath), 0u);
}

}  // namespace
}  // namespace ui_test
