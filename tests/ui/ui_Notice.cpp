// The notice window against the simulated service: the unread popup notices one at a time after
// sign-in, the list of all notices, links found in a notice's text and opened only when they are web
// addresses, the empty list, and the notice thread's life across logout and a second login.
#include "UiTestSupport.h"
#include "api/NoticeService.h"
#include "platform/toolkit/WindowRegistry.h"
#include "ui/NoticeWindow.h"
#include "ui/ServiceUI.h"

namespace ui_test {
namespace {

constexpr const char* kNoticePath = "/marloauth/notice/getUserNotice.html";
constexpr const char* kMarkPath = "/marloauth/notice/updateUserNotice.html";

using testbed::SimulatedService;

std::vector<std::string> MarkedIds() {
    std::vector<std::string> ids;
    for (const auto& request : World().server().RequestsTo(kMarkPath))
        ids.push_back(request.form.count("userNoticeId") ? request.form.at("userNoticeId") : "<none>");
    return ids;
}

std::size_t StoreNoticeCount() {
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    return GetSessionStore().GetNotices().size();
}

class Notices : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Two unread popup notices, one unread quiet one and one read popup notice.
        SetNotices(
            {SimulatedService::MakeNotice(1, "UN-1", "维护通知", "今晚维护 http://127.0.0.1/m", "1", "0"),
             SimulatedService::MakeNotice(2, "UN-2", "新功能", "自动画质已上线", "0", "0"),
             SimulatedService::MakeNotice(3, "UN-3", "欢迎", "欢迎使用", "1", "1"),
             SimulatedService::MakeNotice(4, "UN-4", "更新", "新版本已发布", "1", "0")});
    }
    void TearDown() override {
        if (!adopted_)
            CChildPage::Release(popup_);
        popupDriver_.reset();
        MainWindowTest::TearDown();
    }

    static void SetNotices(const std::vector<Json::Value>& notices) {
        auto lock = World().service().Lock();
        Json::Value& list = World().service().data().notices;
        list = Json::Value(Json::arrayValue);
        for (const Json::Value& notice : notices)
            list.append(notice);
    }
    // Signs in and waits until the notice thread's first poll has been answered and handled.
    void SignInAndPoll() {
        SignIn();
        ASSERT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) >= 1; }));
        ASSERT_TRUE(WaitFor([] { return GetNoticeService().IsFirstPoll() == 0; }));
        // The indicator message follows the flag at once.
        WaitServicingSends([] { return false; }, 300);
    }
    // The window the service panel opened on the first poll's popup notices is the one a user sees:
    // mode 0 takes it over (the panel keeps owning it); any other opening makes a window of the test's.
    void Open(int mode) {
        if (!adopted_)
            CChildPage::Release(popup_);
        popup_ = nullptr;
        adopted_ = false;
        CServiceUI* panel = frame_->GetServicePanel();
        if (mode == 0 && panel != nullptr && panel->GetNoticeWindow() != nullptr &&
            !panel->GetNoticeWindow()->IsClosed()) {
            popup_ = panel->GetNoticeWindow();
            adopted_ = true;
        } else {
            if (panel != nullptr)
                panel->CloseNoticeWindow();
            popup_ = OpenNoticeWindow(hwnd_, mode, panel != nullptr ? panel->GetPos() : RECT{0, 0, 400, 600});
        }
        ASSERT_NE(popup_, nullptr);
        popupDriver_ = std::make_unique<DuiLib::CHeadlessDriver>(*popup_);
        popupDriver_->Layout();
    }
    bool MarksReach(std::size_t n) {
        return WaitFor([n] { return World().RequestCount(kMarkPath) >= n; });
    }
    // Runs the window timers for a while and says whether the notice button's flicker ticked.
    bool Flickers() {
        log_.seen.clear();
        Advance(500);
        Advance(500);
        return log_.Count(WM_TIMER, TIMER_NOTICE_FLASH) > 0;
    }
    DuiLib::CRichEditUI* Text() const {
        return popupDriver_->FindAs<DuiLib::CRichEditUI>(L"RichEdit_Content");
    }

    CChildPage* popup_ = nullptr;
    bool adopted_ = false;  // popup_ is the service panel's
    std::unique_ptr<DuiLib::CHeadlessDriver> popupDriver_;
};

// Mode 0: the two unread popup notices one after the other, each marked read at the server as it shows;
// the close button never ends the walk, the last Confirm does. The quiet notice keeps the notice button
// flickering until it is read from the list of all notices.
TEST_F(Notices, UnreadPopupsOneAtATimeThenTheQuietOneFromTheList) {
    SignInAndPoll();
    ASSERT_EQ(GetNoticeService().GetPopupNotices().size(), 2u);
    EXPECT_TRUE(Flickers());

    Open(0);
    EXPECT_EQ(GetWindowTextW(popup_->GetHWND()), L"Notice");
    // The window the first poll opened lies over the whole service panel, although the panel's tab had
    // only just been chosen.
    ASSERT_TRUE(adopted_);
    const POINT at = DuiLib::ChildOffset(popup_->GetHWND());
    RECT size{};
    GetClientRect(popup_->GetHWND(), &size);
    const RECT panel = frame_->GetServicePanel()->GetPos();
    EXPECT_GT(panel.top, 0);
    EXPECT_EQ(at.x, panel.left);
    EXPECT_EQ(at.y, panel.top);
    EXPECT_EQ(size.right - size.left, panel.right - panel.left);
    EXPECT_EQ(size.bottom - size.top, panel.bottom - panel.top);
    EXPECT_EQ(popupDriver_->GetCurSel(L"switch_ShowNotice"), 1);
    EXPECT_EQ(popupDriver_->GetText(L"Label_Title"), L"维护通知");
    EXPECT_EQ(Text()->GetText(), L"今晚维护 http://127.0.0.1/m");
    ASSERT_TRUE(MarksReach(1));

    ASSERT_TRUE(popupDriver_->Click(L"Button_Notice_Close"));
    EXPECT_FALSE(popup_->IsClosed());
    EXPECT_EQ(popupDriver_->GetText(L"Label_Title"), L"维护通知");

    ASSERT_TRUE(popupDriver_->Click(L"Button_Confirm"));
    EXPECT_FALSE(popup_->IsClosed());
    EXPECT_EQ(popup_->GetNoticeIndex(), 1);
    EXPECT_EQ(popupDriver_->GetText(L"Label_Title"), L"更新");
    EXPECT_EQ(Text()->GetText(), L"新版本已发布");
    EXPECT_TRUE(popup_->LinkRanges().empty());  // the first notice's link is gone
    ASSERT_TRUE(MarksReach(2));
    EXPECT_EQ(MarkedIds(), (std::vector<std::string>{"UN-1", "UN-4"}));
    EXPECT_TRUE(Flickers());

    ASSERT_TRUE(popupDriver_->Click(L"Button_Confirm"));
    EXPECT_TRUE(popup_->IsClosed());
    EXPECT_EQ(popup_->GetNoticeIndex(), -1);

    // Mode 1: all four notices in the list, read ones with the read icon; the quiet one opened.
    GetNoticeService().CollectAllNotices();
    Open(1);
    EXPECT_EQ(popupDriver_->GetCurSel(L"switch_ShowNotice"), 0);
    auto* list = popupDriver_->FindAs<DuiLib::CListUI>(L"List_Content");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_TRUE(list->GetVerticalScrollBar() != nullptr);  // more than three rows
    auto icon = [&](int row) {
        DuiLib::CControlUI* label =
            popup_->GetPaintManager().FindSubControlByName(list->GetItemAt(row), L"Label_Icon");
        return label ? label->GetBkImage() : std::wstring(L"<none>");
    };
    auto title = [&](int row) {
        DuiLib::CControlUI* label =
            popup_->GetPaintManager().FindSubControlByName(list->GetItemAt(row), L"LabelItem_Content");
        return label ? label->GetText() : std::wstring(L"<none>");
    };
    EXPECT_EQ(title(1), L"新功能");
    EXPECT_EQ(icon(1), L"\\ShowNotice\\icon_notread.png");
    EXPECT_EQ(icon(2), L"\\ShowNotice\\icon_read.png");

    ASSERT_TRUE(popupDriver_->ChooseListRow(L"List_Content", 1, true));
    EXPECT_EQ(popupDriver_->GetCurSel(L"switch_ShowNotice"), 1);
    EXPECT_EQ(popupDriver_->GetText(L"Label_Title"), L"新功能");
    ASSERT_TRUE(MarksReach(3));
    EXPECT_EQ(MarkedIds().back(), "UN-2");
    EXPECT_FALSE(Flickers());  // no unread quiet notice is left

    // Confirm on the detail returns to the list with the row marked read; on the list it closes.
    ASSERT_TRUE(popupDriver_->Click(L"Button_Confirm"));
    EXPECT_FALSE(popup_->IsClosed());
    EXPECT_EQ(popupDriver_->GetCurSel(L"switch_ShowNotice"), 0);
    EXPECT_EQ(icon(1), L"\\ShowNotice\\icon_read.png");
    ASSERT_TRUE(popupDriver_->Click(L"Button_Notice_Close"));
    EXPECT_TRUE(popup_->IsClosed());
}

// Three notices keep the list without a vertical scroll bar.
TEST_F(Notices, ThreeNoticesNeedNoScrollBar) {
    SetNotices({SimulatedService::MakeNotice(1, "UN-1", "一", "a", "1", "1"),
                SimulatedService::MakeNotice(2, "UN-2", "二", "b", "1", "1"),
                SimulatedService::MakeNotice(3, "UN-3", "三", "c", "1", "1")});
    SignInAndPoll();
    GetNoticeService().CollectAllNotices();
    Open(1);
    auto* list = popupDriver_->FindAs<DuiLib::CListUI>(L"List_Content");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_TRUE(list->GetVerticalScrollBar() == nullptr);
}

// The window opens where it is asked to, on top of the owner's other children, filled, shown and with
// the focus: it never lies over the whole client area.
TEST_F(Notices, WindowOpensFilledInTheGivenPlace) {
    SignInAndPoll();
    GetNoticeService().CollectAllNotices();
    CServiceUI* panel = frame_->GetServicePanel();
    ASSERT_NE(panel, nullptr);
    panel->CloseNoticeWindow();
    const RECT area{120, 70, 520, 590};
    popup_ = OpenNoticeWindow(hwnd_, 1, area);
    ASSERT_NE(popup_, nullptr);
    popupDriver_ = std::make_unique<DuiLib::CHeadlessDriver>(*popup_);
    RECT rc{};
    GetWindowRect(popup_->GetHWND(), &rc);
    EXPECT_EQ(rc.left, area.left);
    EXPECT_EQ(rc.top, area.top);
    EXPECT_EQ(rc.right, area.right);
    EXPECT_EQ(rc.bottom, area.bottom);
    EXPECT_EQ(GetParent(popup_->GetHWND()), hwnd_);
    EXPECT_TRUE(IsWindowVisible(popup_->GetHWND()));
    EXPECT_EQ(GetFocus(), popup_->GetHWND());
    auto* list = popupDriver_->FindAs<DuiLib::CListUI>(L"List_Content");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(popupDriver_->GetCurSel(L"switch_ShowNotice"), 0);
}

// An empty list shows the fixed text without a title, in both modes; Confirm then closes.
TEST_F(Notices, EmptyListSaysThereAreNoNotices) {
    SetNotices({});
    SignInAndPoll();
    for (int mode : {0, 1}) {
        GetNoticeService().CollectAllNotices();
        Open(mode);
        EXPECT_EQ(Text()->GetText(), L"没有通知消息") << mode;
        EXPECT_FALSE(popupDriver_->IsVisible(L"Label_Title")) << mode;
        EXPECT_EQ(popup_->GetNoticeIndex(), -1) << mode;
        ASSERT_TRUE(popupDriver_->Click(L"Button_Confirm"));
        EXPECT_TRUE(popup_->IsClosed()) << mode;
    }
    EXPECT_EQ(World().RequestCount(kMarkPath), 0u);
}

// Links of the notice text: styled as links, ranges in UTF-16 units counted from the start of the
// whole text; a click on a link (up to the character right after it) opens web addresses only.
struct LinkClick {
    const char* label;
    std::size_t range;   // which link range
    bool atEnd;          // click the character right after the link instead of its second one
    const char* opened;  // "" when nothing may open
};

class NoticeLinks : public Notices, public ::testing::WithParamInterface<LinkClick> {};

// "😀" takes two UTF-16 units, so every range after it is one further than its code-point index.
constexpr const char* kLinkText =
    "😀看 http://127.0.0.1/a 和 https://127.0.0.1/b?c=1 及 www.example.test/x 与 file:///etc/hosts 完";

void ExpectStyle(DuiLib::CRichEditUI* edit, long pos, bool link, const char* where) {
    const DuiLib::CHARFORMATW format = edit->GetCharFormatAt(pos);
    EXPECT_EQ((format.dwEffects & DuiLib::CFE_LINK) != 0, link) << where;
    EXPECT_EQ((format.dwEffects & DuiLib::CFE_UNDERLINE) != 0, link) << where;
    EXPECT_EQ(format.dwEffects & (DuiLib::CFE_BOLD | DuiLib::CFE_ITALIC), 0u) << where;
    EXPECT_EQ(format.crTextColor, link ? DuiLib::RGB(255, 255, 0) : DuiLib::RGB(75, 75, 75)) << where;
    EXPECT_EQ(format.yHeight, 200) << where;
    EXPECT_EQ(std::wstring(format.szFaceName), L"微软雅黑") << where;
}

TEST_P(NoticeLinks, ClickOpensOnlyWebAddresses) {
    const LinkClick& c = GetParam();
    SetNotices({SimulatedService::MakeNotice(7, "UN-7", "链接", kLinkText, "1", "0")});
    std::vector<std::string> opened;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    SignInAndPoll();
    Open(0);
    DuiLib::CRichEditUI* edit = Text();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(WideToUtf8(edit->GetText()), kLinkText);

    const std::vector<CChildPage::LinkRange>& ranges = popup_->LinkRanges();
    ASSERT_EQ(ranges.size(), 4u);
    const struct {
        std::int32_t start, end;
        const wchar_t* url;
    } expected[] = {{4, 22, L"http://127.0.0.1/a"},
                    {25, 48, L"https://127.0.0.1/b?c=1"},
                    {51, 69, L"www.example.test/x"},
                    {72, 89, L"file:///etc/hosts"}};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].start, expected[i].start) << i;
        EXPECT_EQ(ranges[i].end, expected[i].end) << i;
        EXPECT_EQ(ranges[i].url, expected[i].url) << i;
        ExpectStyle(edit, ranges[i].start, true, "link start");
        ExpectStyle(edit, ranges[i].end - 1, true, "link end");
        ExpectStyle(edit, ranges[i].end, false, "after the link");
    }
    ExpectStyle(edit, 2, false, "plain start");

    const CChildPage::LinkRange& range = ranges[c.range];
    const POINT at = edit->PosFromChar(c.atEnd ? range.end : range.start + 1);
    ASSERT_TRUE(popupDriver_->ClickAt(POINT{at.x + 1, at.y + 3}));
    if (*c.opened) {
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], c.opened);
    } else {
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_FALSE(popup_->IsClosed());
}

const LinkClick kClicks[] = {
    {"http link", 0, false, "http://127.0.0.1/a"},
    {"right after the http link", 0, true, "http://127.0.0.1/a"},
    {"https link", 1, false, "https://127.0.0.1/b?c=1"},
    {"www link gets http", 2, false, "http://www.example.test/x"},
    {"file link opens nothing", 3, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, NoticeLinks, ::testing::ValuesIn(kClicks),
                         [](const ::testing::TestParamInfo<LinkClick>& p) {
                             return CaseName(p.param.label);
                         });

// Polls at 0, 60 and 360 s; a logout while a poll is under way aborts it and joins the thread, and
// nothing of that poll shows; a second login within 300 s leaves exactly one notice thread.
TEST_F(Notices, LogoutEndsTheThreadAndASecondLoginKeepsOne) {
    const int before = BaselineThreadCount();
    SignInAndPoll();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before + 1; }));
    Advance(60000);
    EXPECT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) == 2; }));
    Advance(299000);
    WaitServicingSends([] { return false; }, 100);
    EXPECT_EQ(World().RequestCount(kNoticePath), 2u);
    Advance(1000);
    EXPECT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) == 3; }));
    // The panel's window showed the first popup notice after the first poll, which marked it read.
    EXPECT_TRUE(WaitFor([] { return !GetNoticeService().GetPopupNotices().empty(); }));

    // A poll held at the server when the user logs out; a new quiet notice would start the flicker.
    SetNotices({SimulatedService::MakeNotice(5, "UN-5", "新", "新内容", "1", "0"),
                SimulatedService::MakeNotice(6, "UN-6", "静", "静默", "0", "0")});
    const std::string held = "/notice/getUserNotice.html";
    World().service().HoldReplies(held);
    Advance(300000);
    ASSERT_TRUE(WaitFor([&] { return World().service().WaitingReplies(held) == 1; }));
    // Released once the logout has asked the thread to stop (it empties the popup list then).
    std::thread releaser([&] {
        for (int i = 0; i < 3000 && !GetNoticeService().GetPopupNotices().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        World().service().ReleaseReplies(held);
    });
    Command(PAGE_CMD_LOGOUT, 1);
    releaser.join();
    EXPECT_FALSE(frame_->IsLoggedIn());
    // The logout aborts the held poll; the server counts it once it has let its answer go, which the
    // client no longer reads.
    EXPECT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) == 4u; }));
    EXPECT_TRUE(GetNoticeService().GetPopupNotices().empty());
    EXPECT_EQ(StoreNoticeCount(), 0u);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before; }));
    Advance(400000);
    WaitServicingSends([] { return false; }, 100);
    EXPECT_EQ(World().RequestCount(kNoticePath), 4u);
    GetNoticeService().CollectAllNotices();
    EXPECT_TRUE(GetNoticeService().GetPopupNotices().empty());

    // A second login: one thread again, polling from its own start.
    SignInAndPoll();
    EXPECT_EQ(World().RequestCount(kNoticePath), 5u);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before + 1; }));
    EXPECT_EQ(GetNoticeService().GetPopupNotices().size(), 1u);
    EXPECT_TRUE(Flickers());
}

// Notice replies the client cannot use: nothing pops up, nothing is marked, the window says there are
// no notices; an expired session returns to the login page.
struct BadReply {
    const char* label;
    const char* body;
    bool expired;
};

class NoticeBadReplies : public Notices, public ::testing::WithParamInterface<BadReply> {};

TEST_P(NoticeBadReplies, NothingPopsUp) {
    const BadReply& c = GetParam();
    World().Reply(kNoticePath, c.body);
    if (c.expired)
        boxes_.Expect(CMainFramePage::GetErrorText(WM_SESSION_TIMEOUT), AppCaption(), IDOK);
    if (c.expired) {
        // The poll's expiry logs the user out again, possibly before the login wait is over.
        World().Reply(kPadPath, kPadsEmpty);
        TypeAndLogIn(L"tester", L"ostrel123");
        ASSERT_TRUE(WaitForLoginResult());
        Advance(2000);
        ASSERT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) >= 1; }));
        EXPECT_TRUE(WaitFor([&] {
            driver_->Pump();
            return !frame_->IsLoggedIn();
        }));
        EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
        return;
    }
    SignIn();
    ASSERT_TRUE(WaitFor([] { return World().RequestCount(kNoticePath) >= 1; }));
    WaitServicingSends([] { return false; }, 300);
    EXPECT_EQ(GetNoticeService().IsFirstPoll(), 1);
    EXPECT_TRUE(GetNoticeService().GetPopupNotices().empty());
    EXPECT_FALSE(Flickers());
    GetNoticeService().CollectAllNotices();
    Open(1);
    EXPECT_EQ(Text()->GetText(), L"没有通知消息");
    EXPECT_EQ(World().RequestCount(kMarkPath), 0u);
}

const BadReply kBadReplies[] = {
    {"refusal", R"({"resultCode":5,"resultInfo":"busy"})", false},
    {"object instead of a list", R"({"resultCode":0,"resultInfo":{"noticeId":1}})", false},
    {"element not an object", R"({"resultCode":0,"resultInfo":[1,2]})", false},
    {"not json", "<html>oops", false},
    {"expired session", kExpired, true},
};

INSTANTIATE_TEST_SUITE_P(Table, NoticeBadReplies, ::testing::ValuesIn(kBadReplies),
                         [](const ::testing::TestParamInfo<BadReply>& p) { return CaseName(p.param.label); });

}  // namespace
}  // namespace ui_test
