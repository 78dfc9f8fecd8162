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
