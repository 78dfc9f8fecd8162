// The apply page and the terms page against the testbed: the checks of both kinds, the agreement
// tick, a free device requested at once and a VIP device bought on the charge page.
#include "UiTestSupport.h"
#include "ui/AgreeServicePageUI.h"
#include "ui/ChargePageUI.h"

namespace ui_test {
namespace {

// The terms as the service's rules word them, line by line.
const wchar_t* const kFreeTermLines[] = {
    L"普通设备使用说明 ",
    L"1、普通设备免费使用。",
    L"2、每个账号只能申请一台普通设备。",
    L"3、申请成功后会有设备使用时间限制。",
    L"4、可使用晶贝转换成设备使用时间。",
    L"5、晶贝可以通过每日任务获取。",
    L"6、进入设备控制时，需要看广告后才能继续使用。",
    L"7、控制时间有时间限制。",
    L"8、设备达到高峰时会需要排队进入。",
    L"9、到期后会有3天的赎回期，超过赎回期则回收设备。",
};
const wchar_t* const kVipTermLines[] = {
    L"VIP设备使用说明",
    L"1、VIP设备需要付费使用。",
    L"2、每个账号可以申请多个VIP设备，无须绑定手机。",
    L"3、到期后会有3天的赎回期，超过赎回期则回收设备。",
    L"4、VIP设备无广告、无排队。",
    L"5、可使用晶贝转换成设备使用时间。",
    L"6、使用过程中可享受更多的VIP服务。",
};

// Every line ends with a line feed; every line after the first begins with a tab.
template <std::size_t N>
std::wstring TermsText(const wchar_t* const (&lines)[N]) {
    // Joins the lines, e.g. {"A","B"} gives "A\n\tB\n".
    std::wstring text;
    for (std::size_t i = 0; i < N; ++i)
        text += (i == 0 ? L"" : L"\t") + std::wstring(lines[i]) + L"\n";
    return text;
}

// Given without the "/marloauth" prefix. SetRefusal takes them bare, while Requests and
// World().Reply add the prefix.
constexpr const char* kCheckPad = "/user/checkPad.html";
constexpr const char* kCheckVipPad = "/user/checkVipPad.html";
constexpr const char* kBindPad = "/user/bindPad.html";

class ApplyPage : public MainWindowTest {
protected:
    // Sets the three paths back to the empty refusal, which the checks test treats as an allowed
    // kind. The simulated service is shared by every test, so a refusal must not carry into the
    // next one.
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const char* path : {kCheckPad, kCheckVipPad, kBindPad})
            World().service().SetRefusal(path, "");
    }
    void TearDown() override {
        // Done again before the base teardown, so refusals a test set are gone even when it failed
        // midway.
        for (const char* path : {kCheckPad, kCheckVipPad, kBindPad})
            World().service().SetRefusal(path, "");
        MainWindowTest::TearDown();
    }

    // For kCheckPad this counts requests to "/marloauth/user/checkPad.html".
    std::size_t Requests(const char* path) const {
        return World().RequestCount(std::string("/marloauth") + path);
    }

    // The label must exist; the result is not checked for null.
    DWORD TextColor(const wchar_t* name) const {
        return driver_->FindAs<DuiLib::CLabelUI>(name)->GetTextColor();
    }
    std::wstring Icon(const wchar_t* name) const { return driver_->Find(name)->GetBkImage(); }

    // Opens the terms of a kind from the apply page and ticks the agreement.
    void OpenTermsAndTick(const wchar_t* kindButton) {
        // Order matters: the apply command shows the apply page, the kind button opens the
        // agreement tab, and the OK button only becomes visible once the tick is set.
        Command(PAGE_CMD_APPLY_DEVICE);
        ASSERT_TRUE(driver_->Click(kindButton));
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_AGREEMENT);
        EXPECT_FALSE(driver_->IsVisible(L"Button_Agree_OK"));
        ASSERT_TRUE(driver_->Click(L"Option_Agree"));
        ASSERT_TRUE(driver_->IsVisible(L"Button_Agree_OK"));
    }
};

// Each case sets both refusals and then sends the apply command again, so both checks are asked
// anew and every row reflects the new answers.
TEST_F(ApplyPage, ChecksShowEachKindsAnswer) {
    const struct {
        const char* label;
        const char* vipRefusal;
        const char* normalRefusal;
    } cases[] = {
        {"both allowed", "", ""},
        {"both refused", "VIP设备已售罄", "每个账号只能申请一台普通设备"},
        {"VIP refused", "VIP设备已售罄", ""},
    };
    const std::wstring green = L"\\ServicePage\\right\\ApplyService\\devicestatus_green.png";
    const std::wstring red = L"\\ServicePage\\right\\ApplyService\\devicestatus_red.png";
    SignIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World().service().SetRefusal(kCheckVipPad, c.vipRefusal);
        World().service().SetRefusal(kCheckPad, c.normalRefusal);
        Command(PAGE_CMD_APPLY_DEVICE);
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
        const struct {
            const char* refusal;
            const wchar_t* desc;
            const wchar_t* icon;
            const wchar_t* button;
        } rows[] = {
            {c.vipRefusal, L"Label_VIPDeviceStatus_Des", L"Label_VIPDeviceStatusIcon", L"Button_VIPDevice"},
            {c.normalRefusal, L"Label_NormalDeviceStatus_Des", L"Label_NormalDeviceStatusIcon",
             L"Button_NormalDevice"},
        };
        for (const auto& row : rows) {
            // A kind is allowed when its refusal is empty. It then shows the fixed available text,
            // the green colour and icon, and an enabled button; a refused kind shows the refusal
            // text in red and a disabled button.
            const bool allowed = *row.refusal == '\0';
            EXPECT_EQ(driver_->GetText(row.desc),
                      allowed ? std::wstring(L"可申请设备") : Utf8ToWide(row.refusal));
            EXPECT_EQ(TextColor(row.desc), allowed ? 0xFF00FF00u : 0xFFFF0000u);
            EXPECT_EQ(Icon(row.icon), allowed ? green : red);
            EXPECT_EQ(driver_->IsEnabled(row.button), allowed);
        }
    }
    // A disabled button sends no click: the terms stay closed.
    ASSERT_FALSE(driver_->IsEnabled(L"Button_VIPDevice"));
    driver_->Click(L"Button_VIPDevice");
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
}

// An expired session at the VIP check changes nothing and sends no free-device check.
TEST_F(ApplyPage, ExpiredVipCheckChangesNothing) {
    // The first apply, with VIP refused, sets the label text and disables the button. The second
    // gets the scripted expired reply for the VIP path, which must leave both as they were.
    SignIn();
    World().service().SetRefusal(kCheckVipPad, "VIP设备已售罄");
    Command(PAGE_CMD_APPLY_DEVICE);
    const std::wstring before = driver_->GetText(L"Label_VIPDeviceStatus_Des");
    const std::size_t checks = Requests(kCheckPad);
    // A scripted server reply for this path takes the place of the simulated service's answer.
    World().Reply(std::string("/marloauth") + kCheckVipPad, kExpired);
    boxes_.Expect(CMainFramePage::GetErrorText(WM_SESSION_TIMEOUT), AppCaption(), IDOK);
    Command(PAGE_CMD_APPLY_DEVICE);
    EXPECT_EQ(driver_->GetText(L"Label_VIPDeviceStatus_Des"), before);
    EXPECT_FALSE(driver_->IsEnabled(L"Button_VIPDevice"));
    EXPECT_EQ(Requests(kCheckPad), checks);
    driver_->Pump();  // the main window's expiry box
}

TEST_F(ApplyPage, TermsTickShowsAndHidesTheButton) {
    SignIn();
    // Argument 0 opens the free-device terms with device kind "0"; argument 1 opens the VIP terms
    // with kind "1".
    Command(PAGE_CMD_AGREEMENT, 0);
    auto* page = driver_->FindAs<CAgreeServicePageUI>(L"AgreeServiceWindow");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetDeviceKind(), "0");
    EXPECT_EQ(driver_->GetText(L"Edit_Agree_Service"), TermsText(kFreeTermLines));
    EXPECT_FALSE(driver_->IsVisible(L"Button_Agree_OK"));
    ASSERT_TRUE(driver_->Click(L"Option_Agree"));
    EXPECT_TRUE(driver_->IsVisible(L"Button_Agree_OK"));
    ASSERT_TRUE(driver_->Click(L"Option_Agree"));
    EXPECT_FALSE(driver_->IsVisible(L"Button_Agree_OK"));
    // The terms of the other kind clear the tick again.
    ASSERT_TRUE(driver_->Click(L"Option_Agree"));
    Command(PAGE_CMD_AGREEMENT, 1);
    EXPECT_EQ(page->GetDeviceKind(), "1");
    EXPECT_EQ(driver_->GetText(L"Edit_Agree_Service"), TermsText(kVipTermLines));
    EXPECT_FALSE(driver_->FindAs<DuiLib::COptionUI>(L"Option_Agree")->IsSelected());
    EXPECT_FALSE(driver_->IsVisible(L"Button_Agree_OK"));
    ASSERT_TRUE(driver_->Click(L"Button_Agren_Back"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
}

// The OK button without the tick (reached by the routing, since the skin hides it) sends nothing.
TEST_F(ApplyPage, OkWithoutTheTickAsksForIt) {
    SignIn();
    Command(PAGE_CMD_AGREEMENT, 0);
    auto* ok = driver_->Find(L"Button_Agree_OK");
    DuiLib::TNotifyUI msg;
    // The notification built by hand reaches the hidden OK button, which a driver click could not
    // do.
    msg.sType = L"click";
    msg.pSender = ok;
    boxes_.Expect(L"请先同意服务条款！", L"提示", IDOK);
    frame_->Notify(msg);
    EXPECT_EQ(Requests(kBindPad), 0u);
}

TEST_F(ApplyPage, FreeDeviceIsRequestedAtOnce) {
    // Null keeps the simulated service's own pad list, so a newly bound pad appears in later
    // getPad answers.
    SignIn(nullptr);
    const std::size_t padsBefore = GetSessionStore().GetPads().size();
    const int boundBefore = World().service().BoundPads();
    OpenTermsAndTick(L"Button_NormalDevice");
    boxes_.Expect(L"申请成功", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Agree_OK"));
    EXPECT_EQ(Requests(kBindPad), 1u);
    EXPECT_EQ(World().service().BoundPads(), boundBefore + 1);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    // The device list asks the server again and holds the new pad.
    Command(PAGE_CMD_DEVICE_LIST);
    // The test sends REQ_GET_PAD itself through the API client and then reads the store, so the
    // new pad can be checked without waiting on the page.
    ApiRequest pads;
    pads.type = REQ_GET_PAD;
    ASSERT_EQ(GetApiClient().SendRequest(&pads), 0);
    const auto list = GetSessionStore().GetPads();
    ASSERT_EQ(list.size(), padsBefore + 1);
    EXPECT_EQ(AnsiToWide(list.back().padName), L"新申请的设备");
}

TEST_F(ApplyPage, RefusedApplicationReturnsToTheApplyPage) {
    SignIn();
    World().service().SetRefusal(kBindPad, "普通设备已申请过");
    OpenTermsAndTick(L"Button_NormalDevice");
    // The failure box text is a fixed prefix followed by the refusal text set above.
    boxes_.Expect(L"申请失败!普通设备已申请过", L"提示", IDOK);
    const std::size_t checks = Requests(kCheckPad);
    ASSERT_TRUE(driver_->Click(L"Button_Agree_OK"));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_APPLY);
    EXPECT_EQ(Requests(kCheckPad), checks + 1);  // the apply page asked again
}

// VIP terms lead to buying, not binding: no bindPad request, and the charge page opens in buy
// rather than renew mode on its first item.
TEST_F(ApplyPage, VipDeviceOpensTheChargePageToBuy) {
    SignIn();
    OpenTermsAndTick(L"Button_VIPDevice");
    ASSERT_TRUE(driver_->Click(L"Button_Agree_OK"));
    EXPECT_EQ(Requests(kBindPad), 0u);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
    ASSERT_NE(frame_->GetChargePage(), nullptr);
    EXPECT_FALSE(frame_->GetChargePage()->IsRenewMode());
    EXPECT_EQ(frame_->GetChargePage()->CurrentItem(), 0);
}

}  // namespace
}  // namespace ui_test
