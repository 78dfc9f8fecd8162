// A window's close while handlers run nested loops: the close waits until they have returned, no box
// opens over a window whose close has begun, a window being destroyed takes no more sends, and a wait
// on the network hears of a close that began before it or beneath it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageCore.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Window.h"

using namespace wintest;

namespace {

constexpr UINT WM_TEST_POST = WM_USER + 1;
constexpr UINT WM_TEST_SEND = WM_USER + 2;
// Far beyond what a join of a finished thread takes; only a join that cannot finish reaches it.
constexpr DWORD kJoinBoundMs = 10000;

bool WaitForQueuedSends(DWORD threadId, std::size_t count) {
    return WaitFor([&] { return wincore::QueuedSendCount(threadId) >= count; });
}

}  // namespace

// A worker's send is handled by a handler that runs a nested loop (a box, or a loop of its own) when
// the desktop closes the window. The close waits until that handler has returned (a box is dismissed
// for it), so the window's WM_DESTROY can join the worker: before, the nested loop destroyed the
// window under the handler and the join waited for a send whose handler was further down the stack.
TEST(WindowClose, ACloseWaitsForTheHandlersRunningNestedLoops) {
    enum class Loop { Box, Own };
    struct Case {
        const char* name;
        Loop loop;
    } cases[] = {{"a box", Loop::Box}, {"a loop of its own", Loop::Own}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxPresenter boxes;
        std::thread worker, joiner;
        std::atomic<bool> workerEnded{false};
        std::atomic<bool> inHandler{false}, handlerReturned{false}, closeInHandler{false};
        std::atomic<bool> joinedInDestroy{false}, postAfterCloseInHandler{false};
        std::atomic<int> answer{0};
        HWND hwnd = nullptr;
        TestWindow window([&](HWND self, UINT message, WPARAM, LPARAM) -> LRESULT {
            switch (message) {
                case WM_TEST_SEND:
                    inHandler = true;
                    if (c.loop == Loop::Box) {
                        answer = MessageBoxW(self, L"支付失败！", L"提示", MB_OKCANCEL);
                    } else {
                        PostMessageW(self, WM_CLOSE, 0, 0);
                        PostMessageW(self, WM_TEST_POST, 0, 0);
                        RunNestedLoop([&] { return postAfterCloseInHandler.load() || !IsWindow(self); });
                    }
                    inHandler = false;
                    handlerReturned = true;
                    return 1;
                case WM_TEST_POST:
                    postAfterCloseInHandler = inHandler.load();
                    return 0;
                case WM_CLOSE:
                    closeInHandler = inHandler.load();
                    DestroyWindow(self);
                    return 0;
                case WM_DESTROY: {
                    // The window's threads end with it (the pay threads of a page), joined servicing
                    // sends; bounded here, so that a join that cannot end fails the test.
                    const DWORD ui = GetCurrentThreadId();
                    joiner = std::thread([&, ui] {
                        worker.join();
                        workerEnded = true;
                        WakeThread(ui);
                    });
                    joinedInDestroy =
                        WaitServicingSends([&] { return workerEnded.load(); }, kJoinBoundMs) != FALSE;
                    return 0;
                }
                default:
                    return 0;
            }
        });
        hwnd = window.hwnd();
        // Answered only once the window is gone: a box that the close does not dismiss stays open.
        boxes.Expect(L"支付失败！", L"提示", IDOK)
            .OnOpen([&] { PostMessageW(hwnd, WM_CLOSE, 0, 0); })
            .AnswerWhen([&] { return !IsWindow(hwnd); });
        std::atomic<LRESULT> sent{0};
        worker = std::thread([&] { sent = SendMessageW(hwnd, WM_TEST_SEND, 0, 0); });
        RunNestedLoop([&] { return !IsWindow(hwnd); });
        joiner.join();
        EXPECT_TRUE(joinedInDestroy.load()) << "the window's WM_DESTROY could not join its worker";
        EXPECT_FALSE(closeInHandler.load()) << "the close came inside the handler's nested loop";
        EXPECT_TRUE(handlerReturned.load());
        EXPECT_EQ(sent.load(), 1);
        if (c.loop == Loop::Box)
            EXPECT_EQ(answer.load(), IDCANCEL) << "the box is dismissed by the close";
        else
            EXPECT_TRUE(postAfterCloseInHandler.load()) << "posts behind the waiting close go on";
    }
}

// No box opens over a window whose close has begun, nor over a popup it owns: the dismissal answer
// comes at once and the presenter shows nothing. The close handler's own question still shows.
TEST(WindowClose, NoBoxOpensOverAWindowWhoseCloseHasBegun) {
    enum class When {
        CloseQueued,
        BeneathTheCloseHandler,
        InTheDestroy,
        OverAnOwnedPopup,
        TheCloseHandlersOwn
    };
    struct Case {
        const char* name;
        When when;
        bool shown;
    } cases[] = {
        {"a WM_CLOSE waits in the queue", When::CloseQueued, false},
        {"the WM_CLOSE handler runs further down", When::BeneathTheCloseHandler, false},
        {"the destruction has begun", When::InTheDestroy, false},
        {"over a popup of a window whose close waits", When::OverAnOwnedPopup, false},
        {"the close handler asks itself", When::TheCloseHandlersOwn, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessageBoxPresenter boxes;
        if (c.shown)
            boxes.Expect(L"退出？", L"提示", IDYES);
        std::atomic<int> answer{0};
        auto ask = [&](HWND owner) { answer = MessageBoxW(owner, L"退出？", L"提示", MB_YESNO); };
        TestWindow window([&](HWND self, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_CLOSE && c.when == When::TheCloseHandlersOwn)
                ask(self);
            if (message == WM_CLOSE && c.when == When::BeneathTheCloseHandler)
                SendMessageW(self, WM_TEST_SEND, 0, 0);
            if (message == WM_TEST_SEND)
                ask(self);
            if (message == WM_DESTROY && c.when == When::InTheDestroy)
                ask(self);
            return 0;
        });
        TestWindow popup({}, WS_POPUP, window.hwnd());
        switch (c.when) {
            case When::CloseQueued:
                ASSERT_TRUE(PostMessageW(window.hwnd(), WM_CLOSE, 0, 0));
                ask(window.hwnd());
                break;
            case When::OverAnOwnedPopup:
                ASSERT_TRUE(PostMessageW(window.hwnd(), WM_CLOSE, 0, 0));
                ask(popup.hwnd());
                break;
            case When::BeneathTheCloseHandler:
            case When::TheCloseHandlersOwn:
                SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
                break;
            case When::InTheDestroy:
                DestroyWindow(window.hwnd());
                break;
        }
        EXPECT_EQ(answer.load(), c.shown ? IDYES : IDNO);
        EXPECT_EQ(boxes.Shown().size(), c.shown ? 1u : 0u);
        EXPECT_TRUE(boxes.Failures().empty());
        Pump();
    }
}

// A window's WM_DESTROY joins a worker that sends to the window: the send is released with 0 and
// nothing handled, whether it waited already or came once the destruction had begun, so no handler
// runs on a window on its way out and the record it carried is still the worker's.
TEST(WindowClose, AWindowBeingDestroyedTakesNoMoreSends) {
    for (const bool alreadyWaiting : {true, false}) {
        SCOPED_TRACE(alreadyWaiting ? "the send waited before the destruction" : "the send came during it");
        std::atomic<bool> destroying{false};
        std::atomic<bool> handled{true};
        std::atomic<LRESULT> result{-1};
        std::atomic<int> handledDuringDestroy{0};
        std::thread worker;
        HWND hwnd = nullptr;
        TestWindow window([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_TEST_SEND && destroying)
                ++handledDuringDestroy;
            if (message == WM_DESTROY) {
                destroying = true;
                JoinServicingSends(worker);
            }
            return 7;
        });
        hwnd = window.hwnd();
        worker = std::thread([&] {
            if (!alreadyWaiting)
                WaitFor([&] { return destroying.load(); });
            bool wasHandled = true;
            result = SendMessageW(hwnd, WM_TEST_SEND, 0, 0, &wasHandled);
            handled = wasHandled;
        });
        if (alreadyWaiting) {
            ASSERT_TRUE(WaitForQueuedSends(GetCurrentThreadId(), 1));
        }
        DestroyWindow(hwnd);
        EXPECT_FALSE(worker.joinable());
        EXPECT_EQ(result.load(), 0);
        EXPECT_FALSE(handled.load());
        EXPECT_EQ(handledDuringDestroy.load(), 0);
    }
}

// A wait on the network hears of a close of the program's window (onClose) however it began: a
// WM_CLOSE queued before the wait, or a close handler further down the stack. The close handler's own
// wait (its logout) and a popup's close are not the program's end.
TEST(WindowClose, AWaitHearsOfACloseThatBeganBeforeOrBeneathIt) {
    enum class Where { CloseQueuedBefore, InASendBeneathTheClose, TheCloseHandlersOwn, APopupCloses };
    struct Case {
        const char* name;
        Where where;
        bool heard;
    } cases[] = {
        {"a WM_CLOSE queued before the wait", Where::CloseQueuedBefore, true},
        {"a send handled inside the close handler", Where::InASendBeneathTheClose, true},
        {"the close handler's own wait", Where::TheCloseHandlersOwn, false},
        {"a popup's close", Where::APopupCloses, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> closes{0};
        std::atomic<bool> pinged{false};
        HWND hwnd = nullptr;
        // Ends at a send from another thread unless a close was heard first: the wait looks for closes
        // before it takes any message, so by the time it answers the send it had its chance to hear.
        auto wait = [&] {
            pinged = false;
            std::thread peer([&] { SendMessageW(hwnd, WM_TEST_POST, 0, 0); });
            WaitKeepingWindowsAlive([&] { return closes.load() > 0 || pinged.load(); }, [&] { ++closes; });
            JoinServicingSends(peer);
        };
        TestWindow window([&](HWND self, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_TEST_POST)
                pinged = true;
            if (message == WM_CLOSE && c.where == Where::TheCloseHandlersOwn)
                wait();
            if (message == WM_CLOSE && c.where == Where::InASendBeneathTheClose)
                SendMessageW(self, WM_TEST_SEND, 0, 0);
            if (message == WM_TEST_SEND)
                wait();
            return 0;
        });
        hwnd = window.hwnd();
        TestWindow popup({}, WS_POPUP, window.hwnd());
        switch (c.where) {
            case Where::CloseQueuedBefore:
                ASSERT_TRUE(PostMessageW(window.hwnd(), WM_CLOSE, 0, 0));
                wait();
                break;
            case Where::APopupCloses:
                ASSERT_TRUE(PostMessageW(popup.hwnd(), WM_CLOSE, 0, 0));
                wait();
                break;
            case Where::InASendBeneathTheClose:
            case Where::TheCloseHandlersOwn:
                SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
                break;
        }
        EXPECT_EQ(closes.load(), c.heard ? 1 : 0);
        Pump();
    }
}

// Input during a wait: the release of a press made before the wait is dispatched as inert input (it
// lets go of the press and starts nothing), while a press on the window's own close button and its
// release go through as they are.
TEST(WindowClose, ReleasesInAWaitAreInertButOnTheWindowsOwnButtons) {
    struct Seen {
        UINT message;
        LPARAM lParam;
        bool inert;
    };
    std::vector<Seen> seen;
    TestWindow window(
        [&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            // The window's close button lies at x 90 (the window is at the screen's origin).
            if (message == WM_NCHITTEST)
                return GET_X_LPARAM(lParam) == 90 ? HTCLOSE : HTCLIENT;
            if (IsInputMessage(message))
                seen.push_back({message, lParam, IsInertInput()});
            return 0;
        },
        WS_POPUP | WS_VISIBLE);
    Pump();
    const HWND hwnd = window.hwnd();
    const LPARAM onButton = MAKELPARAM(10, 5);
    const LPARAM onClose = MAKELPARAM(90, 5);
    // The press comes before the wait, its release during it; then a click on the close button.
    ASSERT_TRUE(PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, onButton));
    Pump();
    for (const auto& [message, where] : {std::pair{WM_LBUTTONUP, onButton}, std::pair{WM_KEYUP, LPARAM{0}},
                                         std::pair{WM_LBUTTONDOWN, onClose}, std::pair{WM_LBUTTONUP, onClose},
                                         std::pair{WM_MOUSEMOVE, onButton}})
        ASSERT_TRUE(PostMessageW(hwnd, message, 0, where));
    ASSERT_TRUE(PostMessageW(hwnd, WM_TEST_POST, 0, 0));
    // The wait ends once everything before the last post has been taken.
    WaitKeepingWindowsAlive([&] { return seen.size() == 6; });
    EXPECT_FALSE(IsInertInput());
    ASSERT_EQ(seen.size(), 6u);
    const std::vector<std::pair<UINT, bool>> expected = {{WM_LBUTTONDOWN, false}, {WM_LBUTTONUP, true},
                                                         {WM_KEYUP, true},        {WM_LBUTTONDOWN, false},
                                                         {WM_LBUTTONUP, false},   {WM_MOUSEMOVE, true}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].message, expected[i].first) << i;
        EXPECT_EQ(seen[i].inert, expected[i].second) << i;
    }
    EXPECT_EQ(window.Count(WM_TEST_POST), 0u);
    Pump();
    EXPECT_EQ(window.Count(WM_TEST_POST), 1u);
}
