// Message boxes: the nested loop they run, presenters, and the scripted presenter tests use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"

using namespace wintest;

namespace {
constexpr UINT WM_TEST_POST = WM_USER + 1;
constexpr UINT WM_TEST_SEND = WM_USER + 2;
}  // namespace

// With no presenter installed, the first button's id comes back without waiting: IDOK for MB_OK
// and MB_OKCANCEL, IDYES for MB_YESNO; icon bits change nothing. It needs earlier tests to have
// left no presenter installed.
TEST(MessageBox, WithoutPresenterTheFirstButtonAnswersAtOnce) {
    ASSERT_EQ(GetMessageBoxPresenter(), nullptr);
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},     {MB_OK | MB_ICONWARNING, IDOK},      {MB_OKCANCEL, IDOK},
        {MB_YESNO, IDYES}, {MB_YESNO | MB_ICONQUESTION, IDYES},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", c.type), c.answer) << c.type;
    }
}

// Expectations are consumed in order; each Shown record keeps the owner, text, caption, type,
// answer, and whether it matched an expectation.
TEST(MessageBox, ScriptedBoxesAnswerInOrderAndAreRecorded) {
    TestWindow owner;
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"申请成功", L"提示", IDOK);
    boxes.Expect(L"Sure?", L"Question", IDNO);
    EXPECT_EQ(MessageBoxW(owner.hwnd(), L"申请成功", L"提示", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"Sure?", L"Question", MB_YESNO), IDNO);
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, owner.hwnd());
    EXPECT_EQ(shown[0].text, L"申请成功");
    EXPECT_EQ(shown[0].caption, L"提示");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[0].answer, IDOK);
    EXPECT_TRUE(shown[0].expected);
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(shown[1].answer, IDNO);
}

// A box with no expectation, or whose text or caption differs from the next expectation, answers
// IDCANCEL. It records one failure containing the box text and is marked unexpected. A mismatched
// expectation is not consumed, so Remaining stays 1.
TEST(MessageBox, UnexpectedOrMismatchedBoxesFailAndAnswerCancel) {
    struct Case {
        const char* name;
        bool script;
        std::wstring text;
        std::wstring caption;
    } cases[] = {
        {"nothing expected", false, L"登录失败", L"提示"},
        {"other text", true, L"登录失败!", L"提示"},
        {"other caption", true, L"登录失败", L"Error"},
    };
    for (const auto& c : cases) {
        ScriptedMessageBoxPresenter boxes;
        if (c.script) {
            boxes.Expect(L"登录失败", L"提示", IDOK);
        }
        EXPECT_EQ(MessageBoxW(nullptr, c.text, c.caption, MB_OK), IDCANCEL) << c.name;
        ASSERT_EQ(boxes.Failures().size(), 1u) << c.name;
        EXPECT_NE(boxes.Failures()[0].find(c.text), std::wstring::npos) << c.name;
        ASSERT_EQ(boxes.Shown().size(), 1u) << c.name;
        EXPECT_FALSE(boxes.Shown()[0].expected) << c.name;
        EXPECT_EQ(boxes.Remaining(), c.script ? 1u : 0u) << c.name;
    }
}

// Presenters nest like a stack: each scripted presenter installs itself when built and puts back
// the previous one when destroyed.
TEST(MessageBox, PresenterIsRestoredWhenTheScriptEnds) {
    {
        ScriptedMessageBoxPresenter outer;
        {
            ScriptedMessageBoxPresenter inner;
            EXPECT_EQ(GetMessageBoxPresenter(), &inner);
        }
        EXPECT_EQ(GetMessageBoxPresenter(), &outer);
    }
    EXPECT_EQ(GetMessageBoxPresenter(), nullptr);
}

// The open box keeps servicing: a worker's send is handled while the box is open, and the box still
// returns its own answer.
TEST(MessageBox, SendFromAWorkerIsHandledWhileTheBoxIsOpen) {
    std::atomic<int> handled{0};
    TestWindow window([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_TEST_SEND) {
            ++handled;
            return 77;
        }
        return 0;
    });
    ScriptedMessageBoxPresenter boxes;
    std::atomic<LRESULT> sendResult{0};
    std::thread worker;
    // The worker starts only once the box is open, so its send can only be handled by the box's
    // nested loop; AnswerWhen keeps the box open until the handler has run once.
    boxes.Expect(L"Please wait", L"提示", IDOK)
        .OnOpen([&] {
            worker = std::thread([&] { sendResult = SendMessageW(window.hwnd(), WM_TEST_SEND, 0, 0); });
        })
        .AnswerWhen([&] { return handled.load() == 1; });
    EXPECT_EQ(MessageBoxW(window.hwnd(), L"Please wait", L"提示", MB_OK), IDOK);
    worker.join();
    EXPECT_EQ(sendResult.load(), 77);
    EXPECT_EQ(handled.load(), 1);
    EXPECT_TRUE(boxes.Failures().empty());
}

TEST(MessageBox, OpenBoxDispatchesPostsAndTimers) {
    VirtualClockScope scope;
    TestWindow window;
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"text", L"caption", IDYES)
        .OnOpen([&] {
            PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0);
            // With the virtual clock, advancing 100 ms makes this 100 ms timer due, so WM_TIMER is
            // dispatched inside the box without real waiting; KillTimer below stops it before the
            // window goes.
            SetTimer(window.hwnd(), 1, 100);
            scope.clock.Advance(100);
        })
        .AnswerWhen([&] { return window.Count(WM_TEST_POST) == 1 && window.Count(WM_TIMER) == 1; });
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_YESNO), IDYES);
    KillTimer(window.hwnd(), 1);
}

TEST(MessageBox, AnswerAfterTurnsKeepsTheBoxOpenForThatManyTurns) {
    TestWindow window;
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"t", L"c", IDOK)
        .OnOpen([&] {
            for (int i = 0; i < 3; ++i) {
                PostMessageW(window.hwnd(), WM_TEST_POST, i, 0);
            }
        })
        .AnswerAfterTurns(3);
    EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_OK), IDOK);
    EXPECT_EQ(window.Count(WM_TEST_POST), 3u);
}

TEST(MessageBox, TheOwnerIsDisabledWhileTheBoxIsOpen) {
    // The box on the owner's thread, and on a worker's thread over a window of this thread's.
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "worker's box" : "owner thread's box");
        TestWindow owner;
        ScriptedMessageBoxPresenter boxes;
        std::atomic<BOOL> enabledWhileOpen{TRUE};
        boxes.Expect(L"t", L"c", IDOK).OnOpen([&] { enabledWhileOpen = IsWindowEnabled(owner.hwnd()); });
        // On the worker, the box runs on a thread other than the owner's; the owner is still
        // disabled while it is open and enabled again after.
        if (onWorker)
            std::thread([&] { MessageBoxW(owner.hwnd(), L"t", L"c", MB_OK); }).join();
        else
            MessageBoxW(owner.hwnd(), L"t", L"c", MB_OK);
        EXPECT_FALSE(enabledWhileOpen.load());
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    }
}

// A presenter that answers from another thread, as a drawn box does from its input.
TEST(MessageBox, EndFromAnotherThreadWakesTheBox) {
    // Open returns at once and End arrives from the answerer thread, which must wake the box's
    // loop; Closed joins that thread so it never outlives the session it captured by reference.
    class ThreadedPresenter : public IMessageBoxPresenter {
    public:
        void Open(MessageBoxSession& session) override {
            answerer = std::thread([&session] { session.End(IDNO); });
        }
        void Closed(MessageBoxSession&) override { answerer.join(); }
        std::thread answerer;
    } presenter;
    SetMessageBoxPresenter(&presenter);
    int answer = MessageBoxW(nullptr, L"t", L"c", MB_YESNO);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(answer, IDNO);
}

// A quit posted while the box is open dismisses it with its type's dismissal answer, never the
// scripted IDYES: IDOK for MB_OK, IDCANCEL for MB_OKCANCEL, IDNO for MB_YESNO. The quit must then
// still reach GetMessageW, which returns FALSE with exit code 2.
TEST(MessageBox, QuitWhileOpenDismissesTheBoxAndReachesTheOuterLoop) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}};
    for (const auto& c : cases) {
        ScriptedMessageBoxPresenter boxes;
        boxes.Expect(L"t", L"c", IDYES).OnOpen([] { PostQuitMessage(2); }).AnswerWhen([] { return false; });
        EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", c.type), c.answer) << c.type;
        EXPECT_EQ(boxes.OpenCount(), 0u);
        MSG msg;
        EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.wParam, 2u);
    }
}

// The post made when the outer box opens makes the handler open the inner box inside the outer
// box's loop. The outer box answers only when two boxes were shown and one is open, that is once
// the inner box has closed.
TEST(MessageBox, ABoxOpenedWhileAnotherIsOpenIsAnsweredFirst) {
    TestWindow window([](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_TEST_POST) {
            return MessageBoxW(hwnd, L"inner", L"c", MB_OK);
        }
        return 0;
    });
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"outer", L"c", IDYES)
        .OnOpen([&] { PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0); })
        .AnswerWhen([&] { return boxes.Shown().size() == 2 && boxes.OpenCount() == 1; });
    boxes.Expect(L"inner", L"c", IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"outer", L"c", MB_YESNO), IDYES);
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
}
