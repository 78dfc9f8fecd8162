// Mouse and keyboard input turned into notifications, in the order the pages rely on.
#include <gtest/gtest.h>

#include <functional>

#include "ToolkitTestSupport.h"
#include "platform/win/MessageQueue.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// The skin every InputTest builds: O1 and O2 share group "g", so selecting one clears the other;
// T1 has no group and toggles; E1 keeps at most 5 characters; E2 is a password edit; E3 is
// multi-line; Tabs shows one of its two buttons at a time; and Box wraps Inner, so a parent's
// visibility and enablement can be changed apart from its child.
const char* kInputSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300">
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Button name="B1" text="一" width="80"/>
      <Option name="O1" group="g" width="60" text="甲"/>
      <Option name="O2" group="g" width="60" text="乙"/>
      <Option name="T1" width="60" text="丙"/>
    </HorizontalLayout>
    <Edit name="E1" height="30" maxchar="5"/>
    <Edit name="E2" height="30" password="true"/>
    <TabLayout name="Tabs" height="40"><Button name="TabB0" text="零"/><Button name="TabB1" text="壹"/></TabLayout>
    <Container name="Box" height="40"><Button name="Inner" text="内"/></Container>
    <Edit name="E3" height="40" multiline="true"/>
  </VerticalLayout>
</Window>)";

// Each test gets a new window built from kInputSkin in a temporary skin folder, driven headlessly
// through driver_, with its notifications collected by the window's recorder.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.Write("input.xml", kInputSkin);
        window_ = new SkinWindow(L"", L"input.xml");
        ASSERT_TRUE(window_->Create(nullptr, L"输入", WS_POPUP | WS_VISIBLE, 0));
        driver_ = std::make_unique<CHeadlessDriver>(*window_);
        // Lays the window out before any test asks for a control's centre or aims the mouse at it.
        driver_->Layout();
        // Drops what creation already sent, windowinit among it, so each test's expectations start
        // from an empty record.
        Rec().entries.clear();
    }
    void TearDown() override {
        // The driver is built on a reference to the window, so it goes before the window is
        // deleted.
        driver_.reset();
        // TearDown may run twice: HiddenDisabledAndNotShownControlsTakeNoInput calls it itself,
        // and then the framework calls it again with window_ already null.
        if (!window_)
            return;
        DestroyWindow(window_->GetHWND());
        delete window_;
        window_ = nullptr;
    }
    // Follows window_, so after SetUp makes a new window this is that window's new, empty
    // recorder.
    Recorder& Rec() { return window_->recorder; }
    CPaintManagerUI& Pm() { return window_->GetPaintManager(); }

    TempSkin skin_;
    SkinWindow* window_ = nullptr;
    std::unique_ptr<CHeadlessDriver> driver_;
};

}  // namespace

// Uses its own window rather than the fixture's, since the fixture clears its record after
// creation and would lose windowinit; the notification names the root, and a later click and paint
// do not send it again.
TEST_F(InputTest, WindowInitIsSentOnceWhenTheControlsExist) {
    SkinWindow w(L"", L"input.xml");
    ASSERT_TRUE(w.Create(nullptr, L"", WS_POPUP, 0));
    EXPECT_EQ(w.recorder.Seen({L"windowinit"}), std::vector<std::wstring>{L"windowinit:root"});
    CHeadlessDriver d(w);
    d.Click(L"B1");
    d.PaintNow();
    EXPECT_EQ(w.recorder.Seen({L"windowinit"}).size(), 1u);
    // Only the native window is destroyed here; w itself is a local and goes at the end of the
    // scope.
    DestroyWindow(w.GetHWND());
}

TEST_F(InputTest, GroupOptionClickComesBeforeTheSelectionChanges) {
    auto* o1 = dynamic_cast<COptionUI*>(driver_->Find(L"O1"));
    auto* o2 = dynamic_cast<COptionUI*>(driver_->Find(L"O2"));
    ASSERT_TRUE(o1 && o2);
    // Selects O1 without a notification, so the group starts with O1 on and O2 off.
    o1->Selected(true, false);
    // Starts true, so if the handler never sees O2's click the EXPECT_FALSE below fails as well.
    bool stateDuringClick = true;
    Rec().onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click" && msg.pSender == o2)
            stateDuringClick = o2->IsSelected();
    };
    ASSERT_TRUE(driver_->Click(L"O2"));
    EXPECT_FALSE(stateDuringClick);  // a click handler reads the state before the click
    EXPECT_TRUE(o2->IsSelected());
    EXPECT_FALSE(o1->IsSelected());
    // O2's click comes first, then O1's deselection, then O2's selection.
    EXPECT_EQ(Rec().Seen({L"click", L"selectchanged"}),
              (std::vector<std::wstring>{L"click:O2", L"selectchanged:O1", L"selectchanged:O2"}));
    // Clicking the selected option of a group keeps it selected.
    Rec().entries.clear();
    // A second click on the group's selected option sends a click and nothing else.
    driver_->Click(L"O2");
    EXPECT_TRUE(o2->IsSelected());
    EXPECT_EQ(Rec().Seen({L"click", L"selectchanged"}), std::vector<std::wstring>{L"click:O2"});
}

TEST_F(InputTest, OptionWithoutGroupToggles) {
    auto* t1 = dynamic_cast<COptionUI*>(driver_->Find(L"T1"));
    ASSERT_NE(t1, nullptr);
    std::vector<bool> seenInClick;
    Rec().onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click")
            seenInClick.push_back(t1->IsSelected());
    };
    driver_->Click(L"T1");
    EXPECT_TRUE(t1->IsSelected());
    driver_->Click(L"T1");
    EXPECT_FALSE(t1->IsSelected());
    // Each click handler sees the state before the toggle: off on the first click, on on the
    // second.
    EXPECT_EQ(seenInClick, (std::vector<bool>{false, true}));
    // Selecting from code tells nothing when asked not to, and changes nothing when already so.
    Rec().entries.clear();
    // T1 is off after the two clicks; this call turns it on silently, and the next finds it
    // already on, so neither sends selectchanged.
    t1->Selected(true, false);
    t1->Selected(true);
    EXPECT_TRUE(Rec().Seen({L"selectchanged"}).empty());
}

TEST_F(InputTest, DoubleClickGivesClickThenDbclick) {
    ASSERT_TRUE(driver_->DoubleClick(L"B1"));
    EXPECT_EQ(Rec().Seen({L"click", L"dbclick"}), (std::vector<std::wstring>{L"click:B1", L"dbclick:B1"}));
}

TEST_F(InputTest, ReleasingOutsideTheButtonIsNoClick) {
    POINT in = driver_->CentreOf(L"B1");
    POINT out = driver_->CentreOf(L"E1");
    driver_->MoveMouse(in);
    driver_->PressMouse(in);
    // The pointer leaves B1 with the button still down and is released over E1.
    driver_->MoveMouse(out, true);
    driver_->ReleaseMouse(out);
    EXPECT_TRUE(Rec().Seen({L"click"}).empty());
}

// Each case arranges a state, then clicks once and double-clicks once at the same point; a control
// that takes input gives three notifications (one click, then click and dbclick), one that does
// not gives none.
TEST_F(InputTest, HiddenDisabledAndNotShownControlsTakeNoInput) {
    struct Case {
        const char* what;
        std::function<void(CHeadlessDriver&)> arrange;
        const wchar_t* target;
        // For the tab cases the point is the centre of Tabs, where only the shown item can be hit;
        // TabB1 is shown only after SelectItem(1).
        const wchar_t* at;  // where the mouse goes
        bool reached;
    } cases[] = {
        {"plain", [](CHeadlessDriver&) {}, L"B1", L"B1", true},
        {"disabled", [](CHeadlessDriver& d) { d.Find(L"B1")->SetEnabled(false); }, L"B1", L"B1", false},
        {"hidden", [](CHeadlessDriver& d) { d.Find(L"B1")->SetVisible(false); }, L"B1", L"B1", false},
        {"parent hidden", [](CHeadlessDriver& d) { d.Find(L"Box")->SetVisible(false); }, L"Inner", L"Inner",
         false},
        {"parent disabled", [](CHeadlessDriver& d) { d.Find(L"Box")->SetEnabled(false); }, L"Inner", L"Inner",
         false},
        {"tab item not shown", [](CHeadlessDriver&) {}, L"TabB1", L"Tabs", false},
        {"tab item shown",
         [](CHeadlessDriver& d) { dynamic_cast<CTabLayoutUI*>(d.Find(L"Tabs"))->SelectItem(1); }, L"TabB1",
         L"Tabs", true},
    };
    // Each case then starts from its own new window, so a disabled or hidden control cannot leak
    // into the next case.
    TearDown();
    for (const Case& c : cases) {
        SetUp();
        // Taken before arrange runs, while the control is still visible and laid out, so hidden
        // cases aim at where it was.
        POINT pt = driver_->CentreOf(c.at);
        c.arrange(*driver_);
        driver_->Layout();
        driver_->ClickAt(pt);
        driver_->DoubleClickAt(pt);
        int got = 0;
        for (const auto& seen : Rec().Seen({L"click", L"dbclick"})) {
            // Entries read as "type:name", as the other expectations show; the part after the
            // first colon is compared with the target.
            if (seen.substr(seen.find(L':') + 1) == c.target)
                ++got;
        }
        EXPECT_EQ(got, c.reached ? 3 : 0) << c.what;
        TearDown();
    }
}

TEST_F(InputTest, TextFromCodeIsSilentTypingIsNot) {
    auto* e1 = dynamic_cast<CEditUI*>(driver_->Find(L"E1"));
    ASSERT_NE(e1, nullptr);
    // Text set from code sends no textchanged.
    e1->SetText(L"代码");
    EXPECT_TRUE(Rec().Seen({L"textchanged"}).empty());
    e1->SetText(L"");
    // Typing "ab" sends one textchanged per character: two.
    ASSERT_TRUE(driver_->TypeText(L"E1", L"ab"));
    EXPECT_EQ(e1->GetText(), L"ab");
    EXPECT_EQ(Rec().Seen({L"textchanged"}),
              (std::vector<std::wstring>{L"textchanged:E1", L"textchanged:E1"}));
    driver_->PressKey(VK_BACK);
    EXPECT_EQ(e1->GetText(), L"a");
    EXPECT_EQ(Rec().Seen({L"textchanged"}).size(), 3u);
    // Control characters are not text.
    driver_->TypeChars(L"\t\x01");
    EXPECT_EQ(e1->GetText(), L"a");
}

// Ctrl+A selects the whole text, so what is typed next replaces it; the A key alone, or after the
// Ctrl key went up or the window lost the keyboard, selects nothing.
TEST_F(InputTest, CtrlASelectsTheWholeEditText) {
    auto* e3 = dynamic_cast<CEditUI*>(driver_->Find(L"E3"));
    ASSERT_NE(e3, nullptr);
    const struct {
        const char* what;
        std::function<void()> press;
        std::wstring after;
    } cases[] = {
        {"Ctrl+A", [&] { driver_->PressKeyWith(VK_CONTROL, 'A'); }, L"x"},
        {"A alone", [&] { driver_->PressKey('A'); }, L"abcx"},
        {"A after Ctrl went up",
         [&] {
             driver_->PressKey(VK_CONTROL);
             driver_->PressKey('A');
         },
         L"abcx"},
        {"A after the window lost the keyboard",
         [&] {
             // Ctrl goes down straight to the window and the keyboard is then taken away, so the
             // held Ctrl must be forgotten before the next A.
             SendMessageW(window_->GetHWND(), WM_KEYDOWN, VK_CONTROL, 1);
             SendMessageW(window_->GetHWND(), WM_KILLFOCUS, 0, 0);
             driver_->PressKey('A');
         },
         L"abcx"},
    };
    for (const auto& c : cases) {
        e3->SetText(L"abc");
        // Typing nothing gives E3 the keyboard; the expected "abcx" of the plain cases shows the
        // caret ends after "abc".
        ASSERT_TRUE(driver_->TypeText(L"E3", L""));
        c.press();
        driver_->TypeChars(L"x");
        EXPECT_EQ(e3->GetText(), c.after) << c.what;
    }
}

// E1's maxchar of 5 counts UTF-16 units; each emoji is a surrogate pair of two units, so three
// emoji (6 units) keep two (4), and "ab" plus two emoji (2 + 4 = 6) keeps one emoji (4) rather
// than half a pair.
TEST_F(InputTest, TypingStopsAtTheLimitCountedInUtf16Units) {
    struct Case {
        std::wstring typed;
        std::wstring kept;
    } cases[] = {
        {L"abcdef", L"abcde"},
        {L"中文输入法测试", L"中文输入法"},
        {L"\U0001F600\U0001F600\U0001F600", L"\U0001F600\U0001F600"},
        {L"ab\U0001F600\U0001F600", L"ab\U0001F600"},
    };
    auto* e1 = dynamic_cast<CEditUI*>(driver_->Find(L"E1"));
    for (const Case& c : cases) {
        e1->SetText(L"");
        Rec().entries.clear();
        driver_->TypeText(L"E1", c.typed);
        EXPECT_EQ(e1->GetText(), c.kept) << WideToUtf8(c.typed);
        // One textchanged per kept unit: kept.size() counts UTF-16 units, so two kept emoji mean
        // four notifications.
        EXPECT_EQ(Rec().Seen({L"textchanged"}).size(), c.kept.size()) << WideToUtf8(c.typed);
    }
}

TEST_F(InputTest, ReadOnlyEditTakesNoTyping) {
    auto* e1 = dynamic_cast<CEditUI*>(driver_->Find(L"E1"));
    e1->SetText(L"固定");
    e1->SetReadOnly(true);
    driver_->TypeText(L"E1", L"x");
    driver_->PressKey(VK_BACK);
    EXPECT_EQ(e1->GetText(), L"固定");
    EXPECT_TRUE(Rec().Seen({L"textchanged"}).empty());
}

// Compares E2's pixels, inset by 2 on each side: two six-character texts look the same when
// masked, and differ once the mask is off.
TEST_F(InputTest, PasswordEditDrawsAMaskNotTheText) {
    auto* e2 = dynamic_cast<CEditUI*>(driver_->Find(L"E2"));
    RECT r = e2->GetPos();
    // Repaints before sampling so each capture shows the current text and mode.
    auto row = [&]() {
        driver_->PaintNow();
        std::vector<ARGB> px;
        for (long y = r.top + 2; y < r.bottom - 2; ++y)
            for (long x = r.left + 2; x < r.right - 2; ++x)
                px.push_back(driver_->GetPixel((int)x, (int)y));
        return px;
    };
    e2->SetText(L"secret");
    auto masked1 = row();
    e2->SetText(L"aaaaaa");
    auto masked2 = row();
    EXPECT_EQ(e2->GetText(), L"aaaaaa");
    EXPECT_EQ(masked1, masked2);  // same length, same picture
    e2->SetPasswordMode(false);
    auto plain = row();
    EXPECT_NE(plain, masked2);
}

TEST_F(InputTest, FocusNotificationsAndReturn) {
    ASSERT_TRUE(driver_->Click(L"E1"));
    driver_->PressKey(VK_RETURN);
    ASSERT_TRUE(driver_->Click(L"E2"));
    // Return in single-line E1 is reported; clicking E2 reports E1 losing focus before E2 gains
    // it.
    EXPECT_EQ(Rec().Seen({L"setfocus", L"killfocus", L"return"}),
              (std::vector<std::wstring>{L"setfocus:E1", L"return:E1", L"killfocus:E1", L"setfocus:E2"}));
    EXPECT_EQ(Pm().GetFocus(), driver_->Find(L"E2"));
    // Focus set from code notifies the same way; Return in a multi-line edit is a line break.
    Rec().entries.clear();
    // Focus from code reports the same pair, and Return in multi-line E3 inserts "\n" instead of
    // reporting return.
    driver_->Find(L"E3")->SetFocus();
    driver_->TypeChars(L"一");
    driver_->PressKey(VK_RETURN);
    driver_->TypeChars(L"二");
    EXPECT_EQ(driver_->GetText(L"E3"), L"一\n二");
    EXPECT_EQ(Rec().Seen({L"setfocus", L"killfocus", L"return"}),
              (std::vector<std::wstring>{L"killfocus:E2", L"setfocus:E3"}));
}

TEST_F(InputTest, HiddenFocusedEditLosesTheKeyboard) {
    driver_->Click(L"E1");
    // Hiding the focused edit clears the manager's focus, so the next typed character reaches no
    // control.
    driver_->Find(L"E1")->SetVisible(false);
    driver_->TypeChars(L"x");
    EXPECT_EQ(driver_->GetText(L"E1"), L"");
    EXPECT_EQ(Pm().GetFocus(), nullptr);
}

TEST_F(InputTest, NotifiersAndFiltersCanBeRemoved) {
    Recorder extra;
    Pm().AddNotifier(&extra);
    driver_->Click(L"B1");
    EXPECT_EQ(extra.Seen({L"click"}), std::vector<std::wstring>{L"click:B1"});
    EXPECT_TRUE(Pm().RemoveNotifier(&extra));
    // Removing a notifier a second time returns false, as it is no longer registered.
    EXPECT_FALSE(Pm().RemoveNotifier(&extra));
    driver_->Click(L"B1");
    EXPECT_EQ(extra.Seen({L"click"}).size(), 1u);

    // Marks each button-down as handled before the manager sees it, so no press starts and no
    // click follows.
    struct Eater : IMessageFilterUI {
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
            if (uMsg == WM_LBUTTONDOWN)
                bHandled = true;
            return 0;
        }
    } eater;
    Pm().AddPreMessageFilter(&eater);
    Rec().entries.clear();
    driver_->Click(L"B1");
    EXPECT_TRUE(Rec().Seen({L"click"}).empty());
    Pm().RemovePreMessageFilter(&eater);
    driver_->Click(L"B1");
    EXPECT_EQ(Rec().Seen({L"click"}).size(), 1u);
}

TEST_F(InputTest, ControlsRemovedByAHandlerDoNotBreakTheDispatch) {
    // The click handler empties the container that holds the clicked button; a second notifier still
    // gets the same notification, and the window keeps working.
    Recorder second;
    auto* box = dynamic_cast<CContainerUI*>(driver_->Find(L"Box"));
    // The handler removes Inner, the sender, from Box while the notification is still being
    // dispatched.
    Rec().onNotify = [&](TNotifyUI& msg) {
        if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"Inner")
            box->RemoveAll();
    };
    Pm().AddNotifier(&second);
    ASSERT_TRUE(driver_->Click(L"Inner"));
    EXPECT_EQ(second.Seen({L"click"}), std::vector<std::wstring>{L"click:Inner"});
    EXPECT_EQ(driver_->Find(L"Inner"), nullptr);
    EXPECT_EQ(box->GetCount(), 0);
    driver_->Click(L"B1");
    driver_->PaintNow();
    // The window still dispatches after the removal: the last click the second notifier saw is
    // B1's.
    EXPECT_EQ(second.Seen({L"click"}).back(), L"click:B1");
    Pm().RemoveNotifier(&second);
}

// A control pressed before a wait on the network and released during it lets go of the press without
// acting: no click, no selection, nothing a page would start a second action from; after the wait the
// same control clicks as ever.
TEST_F(InputTest, ReleaseDuringAWaitOfAPressBeforeItStartsNothing) {
    // afterClick lists what a normal click after the wait sends; the cases share one window and
    // run in order, so O2 is selected only by its own click.
    struct Case {
        const wchar_t* control;
        std::vector<std::wstring> afterClick;
    } cases[] = {
        {L"B1", {L"click:B1"}},
        {L"T1", {L"click:T1", L"selectchanged:T1"}},
        {L"O2", {L"click:O2", L"selectchanged:O2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.control));
        // Null for B1, which is not an option, so the selection checks skip it.
        auto* option = dynamic_cast<COptionUI*>(driver_->Find(c.control));
        const bool selectedBefore = option && option->IsSelected();
        const POINT at = driver_->CentreOf(c.control);
        driver_->MoveMouse(at);
        driver_->PressMouse(at);
        // Cleared after the press, so only what the release during the wait causes is checked.
        Rec().entries.clear();
        ASSERT_TRUE(ReleaseDuringAWait(*window_, at));
        EXPECT_TRUE(Rec().Seen({L"click", L"selectchanged"}).empty());
        if (option) {
            EXPECT_EQ(option->IsSelected(), selectedBefore);
        }
        // The test requires every case's control to be a CButtonUI so its push state can be read.
        auto* button = dynamic_cast<CButtonUI*>(driver_->Find(c.control));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetButtonState() & UISTATE_PUSHED, 0u) << "the press is let go";
        ASSERT_TRUE(driver_->Click(c.control));
        EXPECT_EQ(Rec().Seen({L"click", L"selectchanged"}), c.afterClick);
    }
}
