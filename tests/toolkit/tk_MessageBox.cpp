// Message boxes drawn by the toolkit: buttons by style, Chinese texts, the answer of the button clicked.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "platform/win/MessageQueue.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

constexpr UINT kClickBox = WM_APP + 7;

// While MessageBoxW runs its loop, a helper window clicks a button of the open box by its text.
struct BoxClicker {
    std::wstring buttonText;
    std::vector<std::wstring> buttonsSeen;
    std::wstring textSeen;
    HWND helper = nullptr;

    void Start() {
        helper = CreateWindowExW(0, L"BoxClicker", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                 [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
                                     if (msg == kClickBox)
                                         Click();
                                     return 0;
                                 });
        PostMessageW(helper, kClickBox, 0, 0);
    }
    void Click() {
        HWND box = FindWindowW(L"ToolkitMessageBox", L"");
        CPaintManagerUI* pm = CPaintManagerUI::FromWindow(box);
        if (!pm)
            return;
        CHeadlessDriver d(*pm);
        for (const wchar_t* name :
             {L"MessageBox_OK", L"MessageBox_Cancel", L"MessageBox_Yes", L"MessageBox_No"}) {
            if (CControlUI* c = d.Find(name))
                buttonsSeen.push_back(c->GetText());
        }
        textSeen = d.GetText(L"MessageBox_Text");
        d.PaintNow();
        for (const wchar_t* name :
             {L"MessageBox_OK", L"MessageBox_Cancel", L"MessageBox_Yes", L"MessageBox_No"}) {
            if (d.GetText(name) == buttonText) {
                d.Click(name);
                return;
            }
        }
    }
    ~BoxClicker() {
        if (helper)
            DestroyWindow(helper);
    }
};

}  // namespace

TEST(ToolkitMessageBox, ButtonsByStyleAndTheAnswerOfTheClick) {
    InstallToolkitMessageBoxPresenter();
    struct Case {
        UINT type;
        const wchar_t* click;
        std::vector<std::wstring> buttons;
        int answer;
    } cases[] = {
        {MB_OK, L"确定", {L"确定"}, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, L"取消", {L"确定", L"取消"}, IDCANCEL},
        {MB_OKCANCEL, L"确定", {L"确定", L"取消"}, IDOK},
        {MB_YESNO, L"是", {L"是", L"否"}, IDYES},
        {MB_YESNO, L"否", {L"是", L"否"}, IDNO},
    };
    for (const Case& c : cases) {
        BoxClicker clicker;
        clicker.buttonText = c.click;
        clicker.Start();
        int answer = MessageBoxW(nullptr, L"请输入用户名", L"提示", c.type);
        EXPECT_EQ(answer, c.answer) << WideToUtf8(c.click);
        EXPECT_EQ(clicker.buttonsSeen, c.buttons);
        EXPECT_EQ(clicker.textSeen, L"请输入用户名");
        EXPECT_EQ(FindWindowW(L"ToolkitMessageBox", L""), nullptr);
    }
    SetMessageBoxPresenter(nullptr);
}

TEST(ToolkitMessageBox, ClosingTheBoxAnswersLikeItsCancelButton) {
    InstallToolkitMessageBoxPresenter();
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}};
    for (const Case& c : cases) {
        HWND helper = CreateWindowExW(0, L"BoxCloser", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                      [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
                                          if (msg == kClickBox) {
                                              HWND box = FindWindowW(L"ToolkitMessageBox", L"");
                                              if (box)
                                                  PostMessageW(box, WM_CLOSE, 0, 0);
                                          }
                                          return 0;
                                      });
        PostMessageW(helper, kClickBox, 0, 0);
        EXPECT_EQ(MessageBoxW(nullptr, L"确定退出吗？", L"提示", c.type), c.answer);
        DestroyWindow(helper);
    }
    SetMessageBoxPresenter(nullptr);
}

// The keyboard answers a box as the platform's boxes take it: Enter is the default (first) button,
// Escape the cancel button or the only one; a Yes/No box has no cancel button, so Escape leaves it open.
TEST(ToolkitMessageBox, EnterTakesTheDefaultButtonAndEscapeTheCancelButton) {
    InstallToolkitMessageBoxPresenter();
    struct Case {
        UINT type;
        std::vector<UINT> keys;  // pressed in turn while the box is open
        int answer;
    } cases[] = {
        {MB_OK, {VK_RETURN}, IDOK},       {MB_OK, {VK_ESCAPE}, IDOK},
        {MB_OKCANCEL, {VK_RETURN}, IDOK}, {MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
        {MB_YESNO, {VK_RETURN}, IDYES},   {MB_YESNO | MB_ICONWARNING, {VK_ESCAPE, VK_RETURN}, IDYES},
    };
    constexpr UINT kAnswerLeftOpenBox = WM_APP + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", keys " << c.keys.size());
        // After the keys, a posted message that the box's loop still handles only when they left it
        // open: then the box's last button answers it, so that the loop ends.
        bool leftOpen = false;
        HWND helper = CreateWindowExW(
            0, L"BoxKeys", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
            [&](HWND self, UINT msg, WPARAM, LPARAM) -> LRESULT {
                CPaintManagerUI* pm = CPaintManagerUI::FromWindow(FindWindowW(L"ToolkitMessageBox", L""));
                if (!pm)
                    return 0;
                CHeadlessDriver d(*pm);
                if (msg == kClickBox) {
                    for (UINT key : c.keys)
                        d.PressKey(key);
                    PostMessageW(self, kAnswerLeftOpenBox, 0, 0);
                } else if (msg == kAnswerLeftOpenBox) {
                    leftOpen = true;
                    for (const wchar_t* last : {L"MessageBox_No", L"MessageBox_Cancel", L"MessageBox_OK"}) {
                        if (d.Find(last)) {
                            d.Click(last);
                            break;
                        }
                    }
                }
                return 0;
            });
        PostMessageW(helper, kClickBox, 0, 0);
        EXPECT_EQ(MessageBoxW(nullptr, L"确定退出吗？", L"提示", c.type), c.answer);
        DestroyWindow(helper);
        EXPECT_FALSE(leftOpen) << "the keys did not answer the box";
    }
    SetMessageBoxPresenter(nullptr);
}

namespace {

const char* kOwnerSkin = R"(<Window size="300,200"><VerticalLayout name="root">
    <Button name="pagebtn" text="页面" height="40"/><Button name="minbtn" text="最小化" height="40"/>
    <Edit name="input" height="30"/></VerticalLayout></Window>)";

}  // namespace

// While a box is open its owner and the owner's other windows take no mouse or keyboard input (the
// headless driver goes through the same input path as the display); the box itself does, and the owner
// takes input again once the box is gone.
TEST(ToolkitMessageBox, OwnerAndItsWindowsTakeNoInputWhileTheBoxIsOpen) {
    InstallToolkitMessageBoxPresenter();
    TempSkin skin;
    skin.Write("owner.xml", kOwnerSkin);
    SkinWindow main(L"", L"owner.xml");
    HWND mainHwnd = main.Create(nullptr, L"主窗口", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(mainHwnd, nullptr);
    SkinWindow popup(L"", L"owner.xml");
    ASSERT_NE(popup.Create(mainHwnd, L"弹出", WS_POPUP | WS_VISIBLE, 0), nullptr);
    CHeadlessDriver mainDriver(main);
    CHeadlessDriver popupDriver(popup);

    bool tried = false;
    HWND helper = CreateWindowExW(0, L"BoxTester", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
                                      if (msg != kClickBox)
                                          return 0;
                                      tried = true;
                                      mainDriver.Click(L"pagebtn");
                                      mainDriver.Click(L"minbtn");
                                      mainDriver.TypeText(L"input", L"abc");
                                      mainDriver.PressKey(VK_ESCAPE);  // would close the window
                                      popupDriver.Click(L"pagebtn");
                                      HWND box = FindWindowW(L"ToolkitMessageBox", L"");
                                      if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(box))
                                          CHeadlessDriver(*pm).Click(L"MessageBox_Cancel");
                                      return 0;
                                  });
    PostMessageW(helper, kClickBox, 0, 0);
    const int answer = MessageBoxW(mainHwnd, L"确定退出吗？", L"提示", MB_OKCANCEL);
    DestroyWindow(helper);
    SetMessageBoxPresenter(nullptr);

    ASSERT_TRUE(tried);
    EXPECT_EQ(answer, IDCANCEL);  // the box took its click
    EXPECT_EQ(main.recorder.Seen({L"click", L"textchanged"}), std::vector<std::wstring>{});
    EXPECT_EQ(popup.recorder.Seen({L"click"}), std::vector<std::wstring>{});
    EXPECT_EQ(mainDriver.GetText(L"input"), L"");
    EXPECT_TRUE(IsWindow(mainHwnd));
    EXPECT_FALSE(IsIconic(mainHwnd));
    // The box is gone: input reaches the owner and its popup again.
    EXPECT_TRUE(IsWindowEnabled(mainHwnd));
    mainDriver.Click(L"pagebtn");
    popupDriver.Click(L"pagebtn");
    EXPECT_EQ(main.recorder.Seen({L"click"}), std::vector<std::wstring>{L"click:pagebtn"});
    EXPECT_EQ(popup.recorder.Seen({L"click"}), std::vector<std::wstring>{L"click:pagebtn"});
}

// The owner destroyed while its box is open (its close came from outside, during the box) takes the box
// with it: the box ends as closed, instead of its loop waiting for an answer that can no longer come.
TEST(ToolkitMessageBox, BoxDestroyedWithItsOwnerAnswersLikeItsCancelButton) {
    InstallToolkitMessageBoxPresenter();
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO | MB_ICONWARNING, IDNO}};
    constexpr UINT kStillOpen = WM_APP + 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        HWND owner = CreateWindowExW(0, L"BoxOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                     [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        ASSERT_NE(owner, nullptr);
        bool returned = false;
        bool stillOpen = false;
        HWND helper = CreateWindowExW(0, L"BoxOwnerCloser", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                      [&](HWND self, UINT msg, WPARAM, LPARAM) -> LRESULT {
                                          if (msg == kClickBox) {
                                              DestroyWindow(owner);
                                              // Handled by the box's loop only when it still runs.
                                              PostMessageW(self, kStillOpen, 0, 0);
                                          } else if (msg == kStillOpen && !returned) {
                                              stillOpen = true;
                                              PostQuitMessage(0);
                                          }
                                          return 0;
                                      });
        PostMessageW(helper, kClickBox, 0, 0);
        const int answer = MessageBoxW(owner, L"确定退出吗？", L"提示", c.type);
        returned = true;
        EXPECT_FALSE(stillOpen) << "the box's loop went on after its window was destroyed";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(FindWindowW(L"ToolkitMessageBox", L""), nullptr);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        DestroyWindow(helper);
    }
    SetMessageBoxPresenter(nullptr);
}
