// The exchange page against the simulated service: the rate and balance it shows, the live hint, the
// checks of the button and the exchange itself.
#include "AccountTestSupport.h"
#include "ui/ExChangePageUI.h"

namespace ui_test {
namespace {

// Adds two helpers to AccountPageTest: Open reaches the exchange page through the same command the
// device list's button sends, and SetRates rewrites the simulated service's free and VIP rates,
// which the tests do before signing in.
class ExchangePage : public AccountPageTest {
protected:
    // Opens the page for a pad as the device list's button does.
    void Open(const std::string& padCode) {
        // The pad code goes over as a pointer to the string's characters cast to LPARAM; the
        // assertion after it checks that the command switched the service tab to the exchange
        // page.
        Command(PAGE_CMD_EXCHANGE, reinterpret_cast<LPARAM>(padCode.c_str()));
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_EXCHANGE);
    }
    void SetRates(std::int32_t freeRate, std::int32_t vipRate) {
        EditData([&](testbed::SimulatedService::Data& d) {
            d.freeRate = freeRate;
            d.vipRate = vipRate;
        });
    }
};

TEST_F(ExchangePage, ShowsThePadItsRateAndTheBalance) {
    SignInWithBalance(100);
    const struct {
        const char* padCode;
        const wchar_t* name;
        const wchar_t* rate;
    } cases[] = {
        {"PAD0001", L"我的云手机一号", L"10个晶贝/1天剩余时间"},  // grade "0": the free rate
        {"PAD0002", L"游戏专用机", L"20个晶贝/1天剩余时间"},      // grade "1": the VIP rate
    };
    // Each case opens the page again and checks it before anything is typed: an empty count edit
    // and a hint showing the whole balance of 100.
    for (const auto& c : cases) {
        Open(c.padCode);
        EXPECT_EQ(driver_->GetText(L"Label_Show_PadName"), c.name);
        EXPECT_EQ(driver_->GetText(L"Label_Show_Rate"), c.rate);
        EXPECT_EQ(driver_->GetText(L"Edit_Count"), L"");
        EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), L"剩余晶贝：100");
    }
    Shot("exchange");
}

TEST_F(ExchangePage, AnOtherGradeShowsNoRateButPaysTheVipRate) {
    SignInWithBalance(100);
    std::vector<PadInfo> pads = GetSessionStore().GetPads();
    ASSERT_FALSE(pads.empty());
    // Grade "2" is neither of the two graded cases, so the rate label stays empty; yet typing 3
    // days costs 3 × 20 = 60 at the default VIP rate, leaving 100 − 60 = 40.
    pads[0].padGrade = "2";
    GetSessionStore().SetPads(pads);
    Open(pads[0].padCode);
    EXPECT_EQ(driver_->GetText(L"Label_Show_Rate"), L"");
    Type(L"Edit_Count", L"3");
    EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), L"剩余晶贝：40");  // 3 days at 20
}

TEST_F(ExchangePage, LiveHintFollowsTheTypedCount) {
    // With free rate 30 on PAD0001: 3 days cost 90, leaving 10; 4 days cost 120, more than 100; 0
    // shows the full balance; a letter, a leading space or a minus sign are refused; 11 digits are
    // capped at 2147483647 days and still cost too much.
    SetRates(30, 50);
    SignInWithBalance(100);
    Open("PAD0001");
    const struct {
        const wchar_t* typed;
        const wchar_t* hint;
    } cases[] = {
        {L"3", L"剩余晶贝：10"},       {L"4", L"晶贝不足"},        {L"0", L"剩余晶贝：100"},
        {L"3a", L"请输入一个整数"},    {L" 3", L"请输入一个整数"}, {L"-3", L"请输入一个整数"},
        {L"99999999999", L"晶贝不足"},  // priced as 2147483647 days, without overflow
    };
    for (const auto& c : cases) {
        Type(L"Edit_Count", c.typed);
        EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), c.hint) << WideToUtf8(c.typed);
    }
    // Emptying the edit by keys shows the balance again.
    Type(L"Edit_Count", L"3");
    // Backspace turns "3" into an empty edit, and the hint goes back to the untouched balance as
    // for "0".
    driver_->PressKey(L"Edit_Count", VK_BACK);
    EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), L"剩余晶贝：100");
}

TEST_F(ExchangePage, ExchangeSendsTheAmountAndTheBalanceChanges) {
    SignInWithBalance(100);
    Open("PAD0001");
    Type(L"Edit_Count", L"3");
    boxes_.Expect(L"晶贝兑换成功！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_ExChange_Apply"));
    const auto sent = Requests(kExchangePath);
    ASSERT_EQ(sent.size(), 1u);
    // The count of 3 days at the free rate of 10 is sent as 30 crystals, so the service balance
    // falls from 100 to 70 and the page returns to the device list.
    EXPECT_EQ(sent[0].form.at("kpcAmount"), "30");  // the amount, not the count
    EXPECT_EQ(sent[0].form.at("padCode"), "PAD0001");
    EXPECT_EQ(ServiceBalance(), 70);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);

    // Only after WM_BALANCE_CHANGED does a fresh opening of the page show the new balance of 70.
    Send(WM_BALANCE_CHANGED);
    Open("PAD0001");
    EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), L"剩余晶贝：70");
}

TEST_F(ExchangePage, ButtonRefusesBadCountsAndSendsNothing) {
    SignInWithBalance(100);
    Open("PAD0001");
    const struct {
        const wchar_t* typed;
        const wchar_t* box;
        bool focus;  // the input focus goes back to the edit
    } cases[] = {
        {L"3a", L"请输入一个整数\n", true},
        {L"", L"请输入一个整数\n", true},
        {L"0", L"请输入一个大于0的数", false},
        {L"11", L"你的晶贝不足，请重新输入！", true},
        {L"99999999999", L"你的晶贝不足，请重新输入！", true},
    };
    for (const auto& c : cases) {
        // An empty text cannot be typed, so that case sets the edit's text directly.
        if (*c.typed)
            Type(L"Edit_Count", c.typed);
        else
            driver_->FindAs<DuiLib::CEditUI>(L"Edit_Count")->SetText(L"");
        boxes_.Expect(c.box, L"提示", IDOK);
        ASSERT_TRUE(driver_->Click(L"Button_ExChange_Apply"));
        EXPECT_EQ(driver_->GetText(L"Edit_Count"), c.typed);  // the page keeps what was typed
        if (c.focus) {
            EXPECT_TRUE(driver_->Find(L"Edit_Count")->IsFocused());
        }
        // Focus is moved to the button before the next case, so that case's focus check can pass
        // only if the page itself puts the focus back on the edit.
        driver_->Find(L"Button_ExChange_Apply")->SetFocus();
    }
    EXPECT_TRUE(Requests(kExchangePath).empty());
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_EXCHANGE);
}

TEST_F(ExchangePage, RefusalShowsTheServersTextAndStays) {
    SignInWithBalance(100);
    Open("PAD0001");
    // The scripted reply carries resultCode 2; the box appends the server's resultInfo to its own
    // prefix, and the page keeps both its tab and the typed count.
    World().Reply(kExchangePath, R"({"resultCode":2,"resultInfo":"设备正在维护"})");
    Type(L"Edit_Count", L"1");
    boxes_.Expect(L"兑换失败!设备正在维护", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_ExChange_Apply"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_EXCHANGE);
    EXPECT_EQ(driver_->GetText(L"Edit_Count"), L"1");
}

// An unknown pad code shows the not-found box when opening, puts that text in the hint while
// typing, and shows the box again on apply without sending anything.
TEST_F(ExchangePage, APadNoLongerListedIsNotFound) {
    SignInWithBalance(100);
    boxes_.Expect(L"未找到平板信息", L"提示", IDOK);
    Open("PAD9999");
    Type(L"Edit_Count", L"1");
    EXPECT_EQ(driver_->GetText(L"Label_ExChange_Tips"), L"未找到平板信息");
    boxes_.Expect(L"未找到平板信息", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_ExChange_Apply"));
    EXPECT_TRUE(Requests(kExchangePath).empty());
}

TEST_F(ExchangePage, BackReturnsToTheDeviceList) {
    SignInWithBalance(0);
    Open("PAD0001");
    ASSERT_TRUE(driver_->Click(L"Button_ExChange_back"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
}

TEST(ExchangeCount, DigitsOnlyAndCapped) {
    const struct {
        const char* text;
        std::optional<std::int64_t> count;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"", std::nullopt},
        {"1 ", std::nullopt},
        {"+1", std::nullopt},
    };
    // ParseCount takes digits only: leading zeros are accepted, any value above 2147483647 clamps
    // to it, and an empty text, a trailing space or a plus sign give no value.
    for (const auto& c : cases)
        EXPECT_EQ(CExChangePageUI::ParseCount(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace ui_test
