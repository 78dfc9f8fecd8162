// The popup windows and the hyperlink: the wait animation, closing once, the fault form's limit,
// popups deleted by their owners from inside their own boxes, and which addresses a link opens.
#include "UiTestSupport.h"

#include "platform/win/Registry.h"

namespace ui_test {
namespace {

using Popups = MainWindowTest;

// A popup of the given layout over the main window, as its owners make one.
CChildPage* MakePopup(HWND parent, const wchar_t* layout) {
    return CChildPage::Open(parent, layout, L"Test", RECT{0, 40, 1000, 640});
}

// The wait animation shows the twelve frames one per 70 ms tick and starts again at frame 01.
TEST_F(Popups, WaitAnimationCyclesTheTwelveFrames) {
    Command(PAGE_CMD_LOGIN_WAIT);
    CChildPage* popup = frame_->GetWaitPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetWindowTextW(popup->GetHWND()), L"WaitingLogin");
    EXPECT_EQ(GetClassNameW(popup->GetHWND()), L"Ostrel_Child");
    EXPECT_FALSE(frame_->IsWaitPopupShown());
    // Over the login page.
    RECT rc{};
    GetWindowRect(popup->GetHWND(), &rc);
    const RECT& page = LoginPage()->GetPos();
    EXPECT_EQ(rc.right - rc.left, page.right - page.left);
    EXPECT_EQ(rc.bottom - rc.top, page.bottom - page.top);

    DuiLib::CHeadlessDriver wait(*popup);
    DuiLib::CControlUI* gif = wait.Find(L"Label_gif");
    ASSERT_NE(gif, nullptr);
    const wchar_t* const expected[] = {L"01", L"02", L"03", L"04", L"05", L"06", L"07",
                                       L"08", L"09", L"10", L"11", L"12", L"01", L"02"};
    for (const wchar_t* frame : expected) {
        Advance(70);
        EXPECT_EQ(gif->GetBkImage(), std::wstring(L"Login_Gif\\") + frame + L".png");
    }
    if (const char* shot = std::getenv("OSTREL_UI_WAIT_SCREENSHOT")) {
        driver_->PaintNow();
        driver_->SavePng(shot);
    }
    // A new show starts from the first frame again.
    Command(PAGE_CMD_LOGIN_WAIT);
    DuiLib::CHeadlessDriver fresh(*frame_->GetWaitPopup());
    Advance(70);
    EXPECT_EQ(fresh.Find(L"Label_gif")->GetBkImage(), L"Login_Gif\\01.png");
    Command(PAGE_CMD_WAIT_POPUP, 1);
    EXPECT_TRUE(frame_->IsWaitPopupShown());
    Command(PAGE_CMD_WAIT_POPUP, 0);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
}

// Counts the window messages a popup's paint manager sees.
class PopupLog : public DuiLib::IMessageFilterUI {
public:
    LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool&) override {
        closes += uMsg == WM_CLOSE ? 1 : 0;
        return 0;
    }
    int closes = 0;
};

TEST_F(Popups, ClosePopupTwiceSendsOneClose) {
    for (const wchar_t* layout : {CChildPage::kFaultLayout, CChildPage::kAdTimeLayout}) {
        CChildPage* popup = MakePopup(hwnd_, layout);
        ASSERT_NE(popup, nullptr);
        PopupLog log;
        popup->GetPaintManager().AddPreMessageFilter(&log);
        EXPECT_FALSE(popup->IsClosed());
        popup->ClosePopup();
        EXPECT_TRUE(popup->IsClosed());
        EXPECT_FALSE(IsWindow(popup->GetHWND()));
        popup->ClosePopup();
        EXPECT_EQ(log.closes, 1);
        CChildPage::Release(popup);
    }
}

TEST_F(Popups, AdvertisementSecondsLabel) {
    CChildPage* ad = MakePopup(hwnd_, CChildPage::kAdTimeLayout);
    ASSERT_NE(ad, nullptr);
    ad->SetAdSecondsText(L"15 秒");
    EXPECT_EQ(DuiLib::CHeadlessDriver(*ad).GetText(L"Label_playadTime"), L"15 秒");
    CChildPage* other = MakePopup(hwnd_, CChildPage::kFaultLayout);
    other->SetAdSecondsText(L"15 秒");
    CChildPage::Release(ad);
    CChildPage::Release(other);
}

// The fault form: the device and fault-type lists, the 500-character limit, the report sent.
TEST_F(Popups, FaultFormTakesAtMostFiveHundredCharacters) {
    SignIn(nullptr);
    CChildPage* form = MakePopup(hwnd_, CChildPage::kFaultLayout);
    ASSERT_NE(form, nullptr);
    form->InitForLayout();
    DuiLib::CHeadlessDriver fault(*form);
    auto* devices = fault.FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Device_Name");
    auto* types = fault.FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Fault_Type");
    ASSERT_NE(devices, nullptr);
    ASSERT_NE(types, nullptr);
    const auto pads = GetSessionStore().GetPads();
    ASSERT_FALSE(pads.empty());
    EXPECT_EQ(devices->GetCount(), static_cast<int>(pads.size()) + 1);
    EXPECT_EQ(devices->GetCurSel(), 0);
    EXPECT_EQ(types->GetCount(), static_cast<int>(GetSessionStore().GetFaultLabels().size()));
    ASSERT_GT(types->GetCount(), 0);
    EXPECT_EQ(types->GetItemAt(0)->GetFixedHeight(), 35);

    boxes_.Expect(L"联系方式不能为空", L"提示", IDOK);
    ASSERT_TRUE(fault.Click(L"FaultApply_Fault_Feedback"));
    ASSERT_TRUE(fault.TypeText(L"FaultApply_Edit_Contact_Info", L"13800138000"));
    ASSERT_TRUE(fault.ChooseComboItem(L"FaultApply_Combo_Device_Name", 1));

    ASSERT_TRUE(fault.TypeText(L"FaultApply_Fault_info", std::wstring(501, L'坏')));
    boxes_.Expect(L"故障描述输入字数过多，请重新输入", L"提示", IDOK);
    ASSERT_TRUE(fault.Click(L"FaultApply_Fault_Feedback"));
    EXPECT_EQ(World().RequestCount("/marloauth/fault/saveFault.html"), 0u);

    fault.FindAs<DuiLib::CEditUI>(L"FaultApply_Fault_info")->SetText(L"");
    ASSERT_TRUE(fault.TypeText(L"FaultApply_Fault_info", std::wstring(500, L'坏')));
    boxes_.Expect(L"故障反馈成功", L"提示", IDOK);
    ASSERT_TRUE(fault.Click(L"FaultApply_Fault_Feedback"));
    const auto saved = World().server().RequestsTo("/marloauth/fault/saveFault.html");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].form.at("padCode"), pads[0].padCode);
    EXPECT_EQ(saved[0].form.at("labelId"), std::to_string(GetSessionStore().GetFaultLabels()[0].labelId));
    EXPECT_EQ(Utf8ToWide(saved[0].form.at("content")), std::wstring(500, L'坏'));
    EXPECT_EQ(fault.GetText(L"FaultApply_Fault_info"), L"");
    EXPECT_EQ(fault.GetText(L"FaultApply_Edit_Contact_Info"), L"");
    EXPECT_FALSE(form->IsClosed());
    ASSERT_TRUE(fault.Click(L"Button_Fault_Close"));
    EXPECT_TRUE(form->IsClosed());
    CChildPage::Release(form);
}

// An owner that closes and deletes its popup while one of the popup's own boxes is open (the box's
// nested loop runs anything): the popup goes only once its handler has returned. The sanitizer build
// would see a use after free here.
TEST_F(Popups, PopupDeletedFromInsideItsOwnBox) {
    LoginPage()->ShowBindMobilePopup(POPUP_SHOW, hwnd_);
    CChildPage* first = LoginPage()->GetBindMobilePopup();
    ASSERT_NE(first, nullptr);
    // A second show closes and deletes the first.
    LoginPage()->ShowBindMobilePopup(POPUP_SHOW, hwnd_);
    CChildPage* popup = LoginPage()->GetBindMobilePopup();
    ASSERT_NE(popup, nullptr);
    const HWND window = popup->GetHWND();
    DuiLib::CHeadlessDriver bind(*popup);
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_telphone", L"13800138000"));
    boxes_.Expect(L"发送短信成功！请填写验证码后继续！", L"提示", IDOK).OnOpen([this] {
        LoginPage()->ShowBindMobilePopup(POPUP_CLOSE, nullptr);
    });
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_code"));
    EXPECT_EQ(LoginPage()->GetBindMobilePopup(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    // The handler that went on after the box started no countdown for a window that is gone.
    log_.seen.clear();
    Advance(3000);
    EXPECT_EQ(log_.Count(WM_TIMER, TIMER_POPUP_SMS_COUNTDOWN), 0);

    // The same for the wait popup, replaced while its owner's box is open over it.
    Command(PAGE_CMD_LOGIN_WAIT);
    boxes_.Expect(L"登录失败", L"提示", IDOK).OnOpen([this] { Command(PAGE_CMD_LOGIN_WAIT); });
    LoginPage()->SetLoginResult(ERR_API_FAILED, "");
    Send(WM_LOGIN_FINISHED);
    EXPECT_NE(frame_->GetWaitPopup(), nullptr);
}

// A binding whose parent window is gone: the record was not handed over, so the popup frees it (the
// sanitizer build's leak check sees it otherwise) and still closes.
TEST_F(Popups, BindingRecordStaysThePopupsWhenNotDelivered) {
    HWND gone =
        CreateWindowExW(0, L"Gone", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                        [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); });
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    auto* popup = new CChildPage(gone);
    popup->SetLayoutFile(CChildPage::kBindMobileLayout);
    ASSERT_NE(popup->Create(hwnd_, L"UserBindMobile", WS_CHILD | WS_VISIBLE, 0, 0, 40, 1000, 600), nullptr);
    popup->InitForLayout();
    DuiLib::CHeadlessDriver bind(*popup);
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_telphone", L"13900139000"));
    boxes_.Expect(L"发送短信成功！请填写验证码后继续！", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile_code"));
    ASSERT_TRUE(
        bind.TypeText(L"Edit_BindMobile_code", Utf8ToWide(World().service().SmsCodeFor("13900139000"))));
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_psw", L"ostrel123"));
    ASSERT_TRUE(bind.TypeText(L"Edit_BindMobile_email", L"tester"));
    boxes_.Expect(L"绑定成功！", L"提示", IDOK);
    ASSERT_TRUE(bind.Click(L"Button_BindMobile"));
    EXPECT_TRUE(popup->IsClosed());
    EXPECT_EQ(World().RequestCount(kBindPhonePath), 1u);
    EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
    CChildPage::Release(popup);
}

struct LinkCase {
    const char* label;
    std::wstring url;
    std::string opened;  // what the opener got; empty: nothing opened
    std::intptr_t result;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.label;
}

class HyperLinkOpen : public ::testing::TestWithParam<LinkCase> {};

// Only absolute http and https addresses open ("www." ones get "http://"); anything else opens
// nothing and shows the error box.
TEST_P(HyperLinkOpen, OpensOnlyWebAddresses) {
    const LinkCase& c = GetParam();
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    int beeps = 0;
    CHyperLink::SetBeepHandlerForTests([&](UINT) { ++beeps; });
    ScriptedMessageBoxPresenter boxes;
    if (c.result <= 32)
        boxes.Expect(CHyperLink::OpenErrorText(c.result), L"OstrelPlayer", IDOK);
    CHyperLink link;
    link.SetURL(c.url);
    link.OnClicked();
    EXPECT_EQ(link.IsVisited(), c.result > 32);
    if (c.opened.empty()) {
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(beeps, 2);
    } else {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.opened);
        EXPECT_EQ(beeps, 0);
    }
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
    SetUrlOpener(nullptr);
    CHyperLink::SetBeepHandlerForTests(nullptr);
}

const LinkCase kLinks[] = {
    {"https address", L"https://127.0.0.1/user/index.html", "https://127.0.0.1/user/index.html", 42},
    {"http address", L"HTTP://127.0.0.1/a?b=1&c=2", "HTTP://127.0.0.1/a?b=1&c=2", 42},
    {"www address", L"www.example.test/notice", "http://www.example.test/notice", 42},
    {"file address", L"file:///etc/passwd", "", 2},
    {"shell", L"/bin/sh", "", 2},
    {"relative name", L"Update.exe", "", 2},
    {"scheme without host", L"http:///etc/passwd", "", 2},
    {"quote inside", L"http://127.0.0.1/\" --evil", "", 2},
    {"empty", L"", "", 2},
};

INSTANTIATE_TEST_SUITE_P(Table, HyperLinkOpen, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& p) { return CaseName(p.param.label); });

// When the opener fails, the browser registered for ".htm" files gets the address as one argument
// (no shell); without an association the shell's error is reported.
TEST(HyperLinkFallback, RegisteredBrowserGetsTheAddressAsOneArgument) {
    const std::string folder = World().root() + "/browser";
    fs::create_directories(folder);
    const std::string browser = folder + "/browser.sh";
    const std::string record = folder + "/args.txt";
    WriteFile(browser, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"" + record + "\"\n");
    fs::permissions(browser, fs::perms::owner_all);
    SetUrlOpener([](const std::string&) { return false; });
    ScriptedMessageBoxPresenter boxes;
    int beeps = 0;
    CHyperLink::SetBeepHandlerForTests([&](UINT) { ++beeps; });

    // No association: the shell's error 31, after two beeps.
    boxes.Expect(L"There is no application associated\nwith the given filename extension.", L"OstrelPlayer",
                 IDOK);
    CHyperLink link;
    link.SetURL(L"http://127.0.0.1/a b");
    link.OnClicked();
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(beeps, 2);

    ASSERT_TRUE(RegSetString(L"Software\\Classes\\.htm", L"", L"htmlfile"));
    // The browser gets exactly the address that was checked, its own arguments as they were written.
    const struct {
        const char* command;  // after the browser's path
        std::wstring url;
        std::string args;
    } cases[] = {
        {" \"%1\"", L"http://127.0.0.1/a b", "[http://127.0.0.1/a b]\n"},
        {" \"%1\"", L"http://l\\", "[http://l\\]\n"},
        {" \"%1\"", L"https://127.0.0.1/x\\\\", "[https://127.0.0.1/x\\\\]\n"},
        {" -new-tab \"C:\\Web Pages\\\\\" %1", L"www.example.test/\\",
         "[-new-tab]\n[C:\\Web Pages\\]\n[http://www.example.test/\\]\n"},
    };
    for (const auto& c : cases) {
        fs::remove(record);
        ASSERT_TRUE(RegSetString(L"Software\\Classes\\htmlfile\\shell\\open\\command", L"",
                                 Utf8ToWide("\"" + browser + "\"" + c.command)));
        link.SetURL(c.url);
        link.OnClicked();
        EXPECT_TRUE(link.IsVisited()) << c.args;
        for (int i = 0; i < 200 && ReadFile(record).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(ReadFile(record), c.args);
    }

    // A program that does not exist: the start's own error.
    ASSERT_TRUE(
        RegSetString(L"Software\\Classes\\htmlfile\\shell\\open\\command", L"", L"/nonexistent/browser %1"));
    boxes.Expect(L"The specified file was not found.", L"OstrelPlayer", IDOK);
    link.OnClicked();
    EXPECT_FALSE(link.IsVisited());
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
    RegDeleteValue(L"Software\\Classes\\.htm", L"");
    SetUrlOpener(nullptr);
    CHyperLink::SetBeepHandlerForTests(nullptr);
}

TEST(HyperLinkText, ErrorTexts) {
    EXPECT_EQ(CHyperLink::OpenErrorText(26), L"A sharing violation occurred. ");
    EXPECT_EQ(CHyperLink::OpenErrorText(0), L"The operating system is out\nof memory or resources.");
    EXPECT_EQ(CHyperLink::OpenErrorText(33), L"Unknown Error (33) occurred.");
    EXPECT_EQ(CHyperLink::OpenErrorText(-5), L"Unknown Error (-5) occurred.");
}

}  // namespace
}  // namespace ui_test
