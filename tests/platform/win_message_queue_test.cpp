// Posting, sending and the loops that service them across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/MessageCore.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

using namespace wintest;

namespace {

// Ids above WM_USER so they cannot clash with system messages, and distinct so the lists from
// Ids() tell the three apart.
constexpr UINT WM_TEST_POST = WM_USER + 1;
constexpr UINT WM_TEST_SEND = WM_USER + 2;
constexpr UINT WM_TEST_OTHER = WM_USER + 3;

// Polls through WaitFor until the thread's count of waiting sends reaches count, and returns
// WaitFor's result. Callers use it so a cross-thread send is already queued at the owner before
// the owner starts a loop; without it the loop could finish before the send arrives, and the
// ordering checks would race.
bool WaitForQueuedSends(DWORD threadId, std::size_t count) {
    return WaitFor([&] { return wincore::QueuedSendCount(threadId) >= count; });
}

}  // namespace

TEST(MessageQueue, PostsArriveInOrderWithTheirValues) {
    TestWindow window;
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_TEST_POST, 1, -1));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_TEST_OTHER, 2, -2));
    MSG msg;
    // A null window with filter 0, 0 takes the next message of any kind for this thread, window
    // posts and thread posts alike.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, window.hwnd());
    EXPECT_EQ(msg.message, WM_TEST_POST);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, -1);
    DispatchMessageW(&msg);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TEST_OTHER);
    DispatchMessageW(&msg);
    // Both posts are taken, so nothing is left to remove.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // With WM_CREATE left out, the procedure saw exactly the two posts, in the order they were
    // posted.
    EXPECT_EQ(window.Ids({WM_CREATE}), (std::vector<UINT>{WM_TEST_POST, WM_TEST_OTHER}));
}

TEST(MessageQueue, PeekWithoutRemoveLeavesTheMessage) {
    TestWindow window;
    PostMessageW(window.hwnd(), WM_TEST_POST, 7, 0);
    MSG msg;
    // PM_NOREMOVE copies the message out but keeps it at the head, so the next peek with PM_REMOVE
    // returns the same post with its wParam of 7.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_TEST_POST);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// A queue takes kPostedMessageLimit posted messages, window and thread posts together; one taken makes
// room for one more.
TEST(MessageQueue, PostsBeyondTheQuotaFailUntilTheOwnerTakesSome) {
    TestWindow window;
    // Fills the queue to one short of the quota with window posts, so the thread post below takes
    // the last slot; this shows both kinds count against one shared quota.
    for (std::size_t i = 0; i + 1 < kPostedMessageLimit; ++i)
        ASSERT_TRUE(PostMessageW(window.hwnd(), WM_TEST_POST, i, 0)) << i;
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_TEST_OTHER, 0, 0));
    // The queue now holds kPostedMessageLimit posts, so both a window post and a thread post are
    // refused.
    EXPECT_FALSE(PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), WM_TEST_OTHER, 0, 0));
    // Sent messages are no posts: they still get through.
    bool handled = false;
    // SendMessageW blocks on this thread until the owner services the send; the bool is set when
    // the procedure ran.
    std::thread sender([&] { SendMessageW(window.hwnd(), WM_TEST_SEND, 0, 0, &handled); });
    // The send must be waiting before the peek, so that the peek services it instead of returning
    // before it arrives.
    ASSERT_TRUE(WaitForQueuedSends(GetCurrentThreadId(), 1));
    MSG msg;
    // The peek answers the waiting send, which releases the sender, and removes the oldest post,
    // the window post with wParam 0.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    sender.join();
    EXPECT_TRUE(handled);
    EXPECT_EQ(msg.message, WM_TEST_POST);
    EXPECT_EQ(msg.wParam, 0u);
    // Taking one post freed exactly one slot: the first new post fits and the second is refused.
    EXPECT_TRUE(PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0));
    EXPECT_FALSE(PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0));
    // Starts at 1 for the post taken above. The queue held kPostedMessageLimit, lost one and
    // gained one, so the loop takes kPostedMessageLimit more, for kPostedMessageLimit + 1 in all.
    std::size_t taken = 1;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ++taken;
    EXPECT_EQ(taken, kPostedMessageLimit + 1);
}

// Pointer moves merge into the move that waits last for the same window, also in a full queue; a
// click between two moves, or another window's move, keeps them apart.
TEST(MessageQueue, PointerMovesMergeIntoTheLatest) {
    TestWindow window;
    TestWindow other;
    // Three times the quota of moves all succeed because each one merges into the move before it.
    // The queue keeps one move that carries the last lParam, 3 * kPostedMessageLimit - 1.
    for (std::size_t i = 0; i < 3 * kPostedMessageLimit; ++i)
        ASSERT_TRUE(PostMessageW(window.hwnd(), WM_MOUSEMOVE, 0, static_cast<LPARAM>(i))) << i;
    // The click sits between the merged move and the move with lParam 2, so those two stay apart.
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_LBUTTONDOWN, 0, 1));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_MOUSEMOVE, 0, 2));
    // The other window's move is queued between the moves with lParams 2 and 4, so the move with
    // lParam 4 does not merge into the one with lParam 2.
    ASSERT_TRUE(PostMessageW(other.hwnd(), WM_MOUSEMOVE, 0, 3));
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_MOUSEMOVE, 0, 4));
    // Pump returns the messages it took, in order: the merged move, the click, moves 2 and 3, and
    // move 4.
    const auto taken = Pump();
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(taken[0].lParam, static_cast<LPARAM>(3 * kPostedMessageLimit - 1));
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(taken[2].lParam, 2);
    EXPECT_EQ(taken[3].hwnd, other.hwnd());
    EXPECT_EQ(taken[4].lParam, 4);
    // In a queue full of other posts, a move right behind a move still merges.
    for (std::size_t i = 0; i + 1 < kPostedMessageLimit; ++i)
        ASSERT_TRUE(PostMessageW(window.hwnd(), WM_TEST_POST, i, 0));
    // These posts fill the queue to one short of the quota, so this move takes the last slot.
    ASSERT_TRUE(PostMessageW(window.hwnd(), WM_MOUSEMOVE, 0, 5));
    // The queue is full, yet this move still succeeds because it merges into the move with lParam
    // 5 right before it.
    EXPECT_TRUE(PostMessageW(window.hwnd(), WM_MOUSEMOVE, 0, 6));
    EXPECT_FALSE(PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0));
    const auto full = Pump();
    // Holds the kPostedMessageLimit - 1 test posts plus the one merged move, whose lParam is 6.
    ASSERT_EQ(full.size(), kPostedMessageLimit);
    EXPECT_EQ(full.back().lParam, 6);
}

TEST(MessageQueue, PostFailsForNullDestroyedAndUnknownWindows) {
    // The handle outlives the TestWindow of the inner scope, giving the value of a window that has
    // gone.
    HWND destroyed;
    {
        TestWindow window;
        destroyed = window.hwnd();
    }
    struct Case {
        const char* name;
        HWND hwnd;
    } cases[] = {
        {"null", nullptr},
        {"destroyed", destroyed},
        {"never made", reinterpret_cast<HWND>(std::uintptr_t{0x7fff0000})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(PostMessageW(c.hwnd, WM_TEST_POST, 0, 0)) << c.name;
        // SendMessageW gives 0 for each handle that names no live window.
        EXPECT_EQ(SendMessageW(c.hwnd, WM_TEST_SEND, 0, 0), 0) << c.name;
    }
    // The refused posts left nothing in the queue.
    EXPECT_TRUE(Pump().empty());
}

TEST(MessageQueue, PostsStillQueuedForADestroyedWindowAreDropped) {
    TestWindow keeper;
    auto window = std::make_unique<TestWindow>();
    PostMessageW(window->hwnd(), WM_TEST_POST, 1, 0);
    PostMessageW(keeper.hwnd(), WM_TEST_POST, 2, 0);
    // Ends the window while its post is still queued. The expectations below show that Pump drops
    // that post and delivers only the keeper's.
    window.reset();
    auto taken = Pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, keeper.hwnd());
}

// From the WM_DESTROY of a window, posts to it and to what goes down with it (its children, their
// children, the popups it owns) fail; a window that stays takes them.
TEST(MessageQueue, PostToAWindowBeingDestroyedFails) {
    TestWindow bystander;
    struct Posted {
        // Each field starts at the opposite of what is expected, so the check fails if the
        // WM_DESTROY branch never runs.
        BOOL self = TRUE, child = TRUE, grandchild = TRUE, popup = TRUE, bystander = FALSE;
    } posted;
    // These are filled in once the windows exist. The procedure captures them by reference and
    // reads them only during WM_DESTROY, by which time they are set.
    HWND child = nullptr;
    HWND grandchild = nullptr;
    HWND popup = nullptr;
    {
        TestWindow window([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_DESTROY) {
                posted.self = PostMessageW(hwnd, WM_TEST_POST, 0, 0);
                posted.child = PostMessageW(child, WM_TEST_POST, 0, 0);
                posted.grandchild = PostMessageW(grandchild, WM_TEST_POST, 0, 0);
                posted.popup = PostMessageW(popup, WM_TEST_POST, 0, 0);
                posted.bystander = PostMessageW(bystander.hwnd(), WM_TEST_POST, 0, 0);
            }
            return 0;
        });
        // The child and grandchild form a WS_CHILD chain under window, and the popup is a WS_POPUP
        // owned by window. All three go down when window is destroyed.
        TestWindow childWindow({}, WS_CHILD, window.hwnd());
        TestWindow grandchildWindow({}, WS_CHILD, childWindow.hwnd());
        TestWindow popupWindow({}, WS_POPUP, window.hwnd());
        child = childWindow.hwnd();
        grandchild = grandchildWindow.hwnd();
        popup = popupWindow.hwnd();
        // DestroyWindow runs WM_DESTROY on window while the child, the grandchild and the popup
        // still exist, so the posts inside it target windows that are being destroyed.
        DestroyWindow(window.hwnd());
    }
    EXPECT_FALSE(posted.self);
    EXPECT_FALSE(posted.child);
    EXPECT_FALSE(posted.grandchild);
    EXPECT_FALSE(posted.popup);
    EXPECT_TRUE(posted.bystander);
    // Only the bystander's post reached a queue.
    auto taken = Pump();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, bystander.hwnd());
}

TEST(MessageQueue, SendOnTheOwningThreadCallsTheProcedureDirectly) {
    TestWindow window([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == WM_TEST_SEND ? static_cast<LRESULT>(wParam * 2) : 0;
    });
    // On the owning thread the procedure is called at once and its value comes back: 21 * 2 = 42.
    EXPECT_EQ(SendMessageW(window.hwnd(), WM_TEST_SEND, 21, 0), 42);
    bool delivered = false;
    // This overload also reports through the bool that the procedure ran.
    EXPECT_EQ(SendMessageW(window.hwnd(), WM_TEST_SEND, 21, 0, &delivered), 42);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(window.Count(WM_TEST_SEND), 2u);
    // A direct call queues nothing.
    EXPECT_TRUE(Pump().empty());
}

TEST(MessageQueue, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
    TestWindow window([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == WM_TEST_SEND ? static_cast<LRESULT>(wParam + 1) : 0;
    });
    const DWORD ui = GetCurrentThreadId();
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> finished{false};
    std::atomic<bool> delivered{false};
    // The worker stays blocked in SendMessageW until the UI thread services the send inside
    // RunNestedLoop.
    std::thread worker([&] {
        bool handledFlag = false;
        result = SendMessageW(window.hwnd(), WM_TEST_SEND, 99, 0, &handledFlag);
        delivered = handledFlag;
        finished = true;
        // Sets finished first and then wakes the UI thread, so that a nested loop waiting for
        // messages checks its condition again and sees true.
        WakeThread(ui);
    });
    ASSERT_TRUE(RunNestedLoop([&] { return finished.load(); }));
    worker.join();
    // The procedure ran with wParam 99 and returned 99 + 1.
    EXPECT_EQ(result.load(), 100);
    EXPECT_TRUE(delivered.load());
    auto messages = window.Messages();
    ASSERT_EQ(messages.back().message, WM_TEST_SEND);
    // Messages() records the thread that ran the procedure. It is the UI thread, not the worker
    // that sent.
    EXPECT_EQ(messages.back().thread, ui);
}

// Whatever loop the owner runs, a waiting send is handled before the posts already queued.
TEST(MessageQueue, SendsOvertakePostsInEveryLoop) {
    struct Loop {
        const char* name;
        // The lambda stops only once handledAll holds, so every loop is measured on the same three
        // messages.
        std::function<void()> run;  // runs until the send and both posts were handled
    };
    // handledAll is built once before the loops, so it reads the window of each round through this
    // pointer, which is set at the start of each round.
    TestWindow* target = nullptr;
    // The round is done when exactly one send and two posts have reached the procedure.
    auto handledAll = [&] { return target->Count(WM_TEST_SEND) == 1 && target->Count(WM_TEST_POST) == 2; };
    Loop loops[] = {
        {"GetMessageW",
         [&] {
             MSG msg;
             // handledAll is tested first so the loop does not block in GetMessageW after the last
             // message has been handled.
             while (!handledAll() && GetMessageW(&msg, nullptr, 0, 0)) {
                 DispatchMessageW(&msg);
             }
         }},
        {"PeekMessageW", [&] { Pump(); }},
        {"RunNestedLoop", [&] { RunNestedLoop(handledAll); }},
    };
    for (const auto& loop : loops) {
        TestWindow window;
        target = &window;
        PostMessageW(window.hwnd(), WM_TEST_POST, 1, 0);
        PostMessageW(window.hwnd(), WM_TEST_POST, 2, 0);
        std::thread worker([&] { SendMessageW(window.hwnd(), WM_TEST_SEND, 0, 0); });
        // Both posts and the send must be waiting before the loop starts. Only then does the order
        // the procedure sees show that the send overtook the posts already queued.
        ASSERT_TRUE(WaitForQueuedSends(GetCurrentThreadId(), 1)) << loop.name;
        loop.run();
        worker.join();
        // Leaving out WM_CREATE, the send comes first in every loop, then the two posts in their
        // posted order.
        EXPECT_EQ(window.Ids({WM_CREATE}), (std::vector<UINT>{WM_TEST_SEND, WM_TEST_POST, WM_TEST_POST}))
            << loop.name;
    }
}

TEST(MessageQueue, WaitServicingSendsHandlesSendsAndLeavesPostsQueued) {
    TestWindow window(
        [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_TEST_SEND ? 5 : 0; });
    PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0);
    std::atomic<LRESULT> result{0};
    std::atomic<bool> finished{false};
    const DWORD ui = GetCurrentThreadId();
    std::thread worker([&] {
        result = SendMessageW(window.hwnd(), WM_TEST_SEND, 0, 0);
        finished = true;
        WakeThread(ui);
    });
    // The wait answers the worker's send with 5 and returns true once the worker has set finished
    // and woken this thread.
    EXPECT_TRUE(WaitServicingSends([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 5);
    // The post queued before the wait was not delivered during it.
    EXPECT_EQ(window.Count(WM_TEST_POST), 0u);
    // A condition that never holds makes the wait end with false.
    EXPECT_FALSE(WaitServicingSends([] { return false; }, 20));
    // The post is still queued and is delivered only by an ordinary pump.
    EXPECT_EQ(Pump().size(), 1u);
    EXPECT_EQ(window.Count(WM_TEST_POST), 1u);
}

// The wait of a UI thread on the network: sends are answered, the window repaints and follows the
// pointer, presses and typing are dropped (but on the window's own buttons), everything else stays
// queued in order, and a close of the
// program's own window (not of a popup it owns) is reported once and left for the enclosing loop.
TEST(MessageQueue, WaitKeepingWindowsAliveRepaintsFollowsThePointerAndDropsPresses) {
    // Atomic because it is set on the UI thread inside WM_PAINT and read by the worker.
    std::atomic<bool> painted{false};
    TestWindow window(
        [&painted](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message == WM_PAINT)
                painted = true;
            // The window's close button lies at x 90 (the window is at the screen's origin).
            if (message == WM_NCHITTEST)
                return GET_X_LPARAM(lParam) == 90 ? HTCLOSE : HTCLIENT;
            return message == WM_TEST_SEND ? 5 : 0;
        },
        WS_POPUP | WS_VISIBLE);
    // A visible popup owned by window. Its WM_CLOSE is used below to check that only the program's
    // own window counts as closing.
    TestWindow popup({}, WS_POPUP | WS_VISIBLE, window.hwnd());
    // Handles the first paint and the other start-up messages, then clears the records, so only
    // what the wait does is seen below.
    Pump();
    window.Clear();
    popup.Clear();
    painted = false;  // the first paint is the loop's above; the one asked for below must come in the wait
    const HWND hwnd = window.hwnd();
    // Of these, only the move, the button-up and the key-up are expected to reach the window
    // during the wait. The presses, typing, double-click and wheel are dropped, and WM_TEST_POST
    // stays queued.
    for (UINT message :
         std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_KEYDOWN, WM_CHAR, WM_TEST_POST, WM_LBUTTONDBLCLK,
                                     WM_MOUSEWHEEL, WM_MOUSEMOVE, WM_LBUTTONUP, WM_KEYUP})
        ASSERT_TRUE(PostMessageW(hwnd, message, 0, 0));
    // Stays queued through the wait and is not reported as a close, as closesBeforeOwnClose shows.
    ASSERT_TRUE(PostMessageW(popup.hwnd(), WM_CLOSE, 0, 0));
    // At x 90 the hit test answers HTCLOSE, so this press is the one that goes through. Its
    // non-zero lParam tells it apart from the press posted with 0.
    ASSERT_TRUE(PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(90, 5)));

    std::atomic<int> closes{0};
    // Stays -1 unless the worker records the close count before posting its own WM_CLOSE.
    std::atomic<int> closesBeforeOwnClose{-1};
    std::atomic<LRESULT> sent{0};
    std::atomic<bool> finished{false};
    const DWORD ui = GetCurrentThreadId();
    // Runs the steps in order: a send that must be answered, a repaint that must happen during the
    // wait, then the own close. The count of closes is taken just before posting that close.
    std::thread worker([&] {
        sent = SendMessageW(hwnd, WM_TEST_SEND, 0, 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        WaitFor([&] { return painted.load(); });
        // The popup's WM_CLOSE was queued before the wait began, so if it had been reported the
        // count would already be above 0 here.
        closesBeforeOwnClose = closes.load();
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        WaitFor([&] { return closes.load() > 0; });
        finished = true;
        WakeThread(ui);
    });
    // The second lambda is called when a close of the program's window is reported. It runs once,
    // for the worker's WM_CLOSE.
    EXPECT_TRUE(WaitKeepingWindowsAlive([&] { return finished.load(); }, [&] { ++closes; }));
    worker.join();

    EXPECT_EQ(sent.load(), 5);
    EXPECT_TRUE(painted.load());
    EXPECT_EQ(closesBeforeOwnClose.load(), 0) << "a popup's close is not the program's";
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(window.Count(WM_TEST_SEND), 1u);
    // Leaving out paints, the send and hit tests, the window saw the move, the button-up, the
    // key-up and the press on the close button, in that order.
    EXPECT_EQ(window.Ids({WM_PAINT, WM_TEST_SEND, WM_NCHITTEST}),
              (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONUP, WM_KEYUP, WM_LBUTTONDOWN}));
    // The press posted with lParam 0 hit HTCLIENT and was dropped, so exactly one WM_LBUTTONDOWN
    // was recorded.
    const std::vector<Received> got = window.Messages();
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const Received& m) { return m.message == WM_LBUTTONDOWN && m.lParam != 0; }),
              1)
        << "only the press on the window's close button goes through";
    window.Clear();
    // After the wait, an ordinary pump delivers what stayed queued: the test post, the window's
    // own WM_CLOSE that was reported but left, and the popup's WM_CLOSE.
    Pump();
    EXPECT_EQ(window.Ids(), (std::vector<UINT>{WM_TEST_POST, WM_CLOSE}));
    EXPECT_EQ(popup.Ids(), (std::vector<UINT>{WM_CLOSE}));
}

TEST(MessageQueue, JoinServicingSendsCompletesWhenTheWorkerSendsToTheJoiner) {
    TestWindow window([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == WM_TEST_SEND ? static_cast<LRESULT>(wParam) : 0;
    });
    std::atomic<LRESULT> sum{0};
    // The procedure runs on the joining thread, so each send completes only while
    // JoinServicingSends answers it. Per the test's name, the join must service sends for the
    // worker to finish.
    std::thread worker([&] {
        for (int i = 1; i <= 10; ++i) {
            sum += SendMessageW(window.hwnd(), WM_TEST_SEND, i, 0);
        }
    });
    JoinServicingSends(worker);
    EXPECT_FALSE(worker.joinable());
    // Each send returns its wParam: 1 + 2 + ... + 10 = 55.
    EXPECT_EQ(sum.load(), 55);
    std::thread notStarted;
    JoinServicingSends(notStarted);  // not joinable: returns at once
}

// A sender blocked on a window is let go with 0 when the window or its thread goes away.
TEST(MessageQueue, BlockedSenderIsReleasedWithZero) {
    // Three ways for the owner to go away while the send waits.
    enum class End { DestroyWindow, ReleaseThreadQueue, ThreadEnds };
    struct Case {
        const char* name;
        End end;
    } cases[] = {
        {"window destroyed", End::DestroyWindow},
        {"queue released", End::ReleaseThreadQueue},
        {"owner thread ends", End::ThreadEnds},
    };
    for (const auto& c : cases) {
        std::atomic<HWND> hwnd{nullptr};
        std::atomic<DWORD> ownerId{0};
        std::atomic<bool> go{false};
        std::atomic<int> handled{0};
        // The procedure returns 7 to any message, a result the sender must never see. It counts
        // sends so the check below shows that the blocked one never ran.
        std::thread owner([&] {
            HWND w = CreateWindowExW(0, L"Owner", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                     [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                         handled += message == WM_TEST_SEND ? 1 : 0;
                                         return 7;
                                     });
            ownerId = GetCurrentThreadId();
            hwnd = w;
            WaitFor([&] { return go.load(); });  // not running any loop
            // In the ThreadEnds case the owner does neither and simply returns, ending the thread.
            if (c.end == End::DestroyWindow) {
                DestroyWindow(w);
            } else if (c.end == End::ReleaseThreadQueue) {
                ReleaseThreadQueue();
            }
        });
        ASSERT_TRUE(WaitFor([&] { return hwnd.load() != nullptr; }));
        std::atomic<LRESULT> result{-1};
        // Both start as true so the checks prove that SendMessageW set the flag to false.
        std::atomic<bool> delivered{true};
        std::thread sender([&] {
            bool handledFlag = true;
            result = SendMessageW(hwnd.load(), WM_TEST_SEND, 0, 0, &handledFlag);
            delivered = handledFlag;
        });
        // The send must be queued on the owner before the owner acts, so each case tests releasing
        // a waiting sender rather than sending to a window that has already gone.
        ASSERT_TRUE(WaitForQueuedSends(ownerId.load(), 1)) << c.name;
        go = true;
        sender.join();
        owner.join();
        EXPECT_EQ(result.load(), 0) << c.name;
        EXPECT_FALSE(delivered.load()) << c.name;  // a record handed over is still the sender's
        EXPECT_EQ(handled.load(), 0) << c.name;
        // In all three cases the window is gone afterwards and refuses posts, including when only
        // its queue was released or its thread ended.
        EXPECT_FALSE(IsWindow(hwnd.load())) << c.name;
        EXPECT_FALSE(PostMessageW(hwnd.load(), WM_TEST_POST, 0, 0)) << c.name;
    }
}

// Two threads that send to each other at the same moment each service the other's send while waiting.
TEST(MessageQueue, ThreadsSendingToEachOtherDoNotDeadlock) {
    constexpr int kRounds = 200;
    struct Side {
        std::atomic<HWND> hwnd{nullptr};
        std::atomic<int> handled{0};
        // Written only by its own thread, so it needs no atomic.
        LRESULT sum = 0;
    };
    Side sides[2];
    // Both threads create their window before either sends; without the barrier other.hwnd could
    // still be null at the first send.
    std::barrier ready(2);
    std::atomic<bool> done[2] = {false, false};
    auto run = [&](int me) {
        Side& self = sides[me];
        Side& other = sides[1 - me];
        self.hwnd = CreateWindowExW(0, L"Peer", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    [&self](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
                                        if (message != WM_TEST_SEND) {
                                            return 0;
                                        }
                                        ++self.handled;
                                        return static_cast<LRESULT>(wParam);
                                    });
        ready.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            // Each send returns its wParam of 1, so sum ends at kRounds. While blocked here, each
            // thread answers the other's sends, which is how the crossed sends finish.
            self.sum += SendMessageW(other.hwnd.load(), WM_TEST_SEND, 1, 0);
        }
        done[me] = true;
        // Keep servicing until the other side is finished too.
        WaitServicingSends([&] { return done[1 - me].load(); });
        // Wakes the other thread, which may be waiting in WaitServicingSends, so it checks done
        // again.
        WakeThread(GetWindowThreadProcessId(other.hwnd.load()));
        DestroyWindow(self.hwnd.load());
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    for (const auto& side : sides) {
        EXPECT_EQ(side.sum, kRounds);
        EXPECT_EQ(side.handled.load(), kRounds);
    }
}

TEST(MessageQueue, SendWhileHandlingASendReachesTheWaitingSender) {
    // The UI sends to a worker's window; the worker's handler sends back to the UI, which is blocked.
    TestWindow ui(
        [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_TEST_SEND ? 3 : 0; });
    std::atomic<HWND> workerWindow{nullptr};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        HWND w = CreateWindowExW(
            0, L"Worker", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
            [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                // The worker's handler sends back to the UI thread while that thread is blocked in
                // its own send. The UI thread answers 3, and the handler returns 10 * 3 = 30.
                return message == WM_TEST_SEND ? 10 * SendMessageW(ui.hwnd(), WM_TEST_SEND, 0, 0) : 0;
            });
        workerWindow = w;
        // Answers sends until stop is set; the UI thread sets it after its send returns.
        WaitServicingSends([&] { return stop.load(); });
        DestroyWindow(w);
    });
    ASSERT_TRUE(WaitFor([&] { return workerWindow.load() != nullptr; }));
    EXPECT_EQ(SendMessageW(workerWindow.load(), WM_TEST_SEND, 0, 0), 30);
    stop = true;
    // Wakes the worker so its wait checks stop again.
    WakeThread(GetWindowThreadProcessId(workerWindow.load()));
    worker.join();
}

TEST(MessageQueue, PostThreadMessageReachesTheThreadsLoopWithoutWindow) {
    std::atomic<DWORD> workerId{0};
    std::vector<MSG> got;
    std::thread worker([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        workerId = GetCurrentThreadId();
        // GetMessageW returns false for WM_QUIT, which ends the loop; the quit message itself is
        // then recorded after the loop.
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            got.push_back(msg);
        }
        got.push_back(msg);
    });
    ASSERT_TRUE(WaitFor([&] { return workerId.load() != 0; }));
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_TEST_POST, 11, 12));
    // The quit carries its exit code, 3, in wParam.
    EXPECT_TRUE(PostThreadMessageW(workerId, WM_QUIT, 3, 0));
    worker.join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, nullptr);
    EXPECT_EQ(got[0].message, WM_TEST_POST);
    EXPECT_EQ(got[0].wParam, 11u);
    EXPECT_EQ(got[0].lParam, 12);
    EXPECT_EQ(got[1].message, WM_QUIT);
    EXPECT_EQ(got[1].wParam, 3u);
    // The thread has ended: its queue is gone.
    EXPECT_FALSE(PostThreadMessageW(workerId, WM_TEST_POST, 0, 0));
    EXPECT_FALSE(PostThreadMessageW(0x7ffffff0u, WM_TEST_POST, 0, 0));
}

// A quit inside a nested loop ends it and is handed on to the enclosing loop.
TEST(MessageQueue, QuitInsideANestedLoopReachesTheOuterLoop) {
    struct Case {
        const char* name;
        bool fromOtherThread;
    } cases[] = {{"PostQuitMessage", false}, {"PostThreadMessageW from a worker", true}};
    for (const auto& c : cases) {
        const DWORD ui = GetCurrentThreadId();
        int nestedResult = -1;
        TestWindow window([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_TEST_POST) {
                // The worker posts the quit and is joined first, so the quit is queued before the
                // nested loop starts.
                if (c.fromOtherThread) {
                    std::thread([ui] { PostThreadMessageW(ui, WM_QUIT, 4, 0); }).join();
                } else {
                    PostQuitMessage(4);
                }
                // The condition never holds, so only the quit can end this loop, which returns
                // FALSE.
                nestedResult = RunNestedLoop([] { return false; });
            }
            return 0;
        });
        PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0);
        MSG msg;
        int turns = 0;
        // Once the quit is handed on, the outer GetMessageW sees it and stops after dispatching
        // only WM_TEST_POST, so turns is 1.
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            DispatchMessageW(&msg);
            ++turns;
        }
        EXPECT_EQ(nestedResult, FALSE) << c.name;
        EXPECT_EQ(msg.message, WM_QUIT) << c.name;
        EXPECT_EQ(msg.wParam, 4u) << c.name;
        EXPECT_EQ(turns, 1) << c.name;
        EXPECT_TRUE(Pump().empty()) << c.name;
    }
}

TEST(MessageQueue, QuitComesAfterThePostsQueuedBeforeIt) {
    TestWindow window;
    PostMessageW(window.hwnd(), WM_TEST_POST, 0, 0);
    PostQuitMessage(0);
    MSG msg;
    // The earlier post comes first, then GetMessageW returns false with the quit.
    EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TEST_POST);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST(MessageQueue, NestedLoopEndsWhenItsConditionIsSetFromAnotherThread) {
    std::atomic<bool> flag{false};
    const DWORD ui = GetCurrentThreadId();
    std::thread worker([&] {
        // Sets the flag before waking, so the woken loop sees it set.
        flag = true;
        WakeThread(ui);
    });
    EXPECT_TRUE(RunNestedLoop([&] { return flag.load(); }));
    worker.join();
}

TEST(MessageQueue, PostsFromManyThreadsAllArrive) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 500;
    TestWindow window;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                // wParam names the sending thread and lParam its running index, which lets the
                // reader check each sender's order.
                PostMessageW(window.hwnd(), WM_TEST_POST, t, i);
            }
        });
    }
    int received = 0;
    // Starts at -1, so each thread's first post, with index 0, is last + 1.
    std::vector<LPARAM> last(kThreads, -1);
    bool ordered = true;
    MSG msg;
    // Stops at the expected total, so GetMessageW does not block once every post has arrived.
    while (received < kThreads * kPosts && GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_TEST_POST) {
            // Any gap or reordering in one thread's indices clears ordered for good.
            ordered = ordered && msg.lParam == last[msg.wParam] + 1;
            last[msg.wParam] = msg.lParam;
            ++received;
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(received, kThreads * kPosts);
    EXPECT_TRUE(ordered);  // each sender's posts keep their order
}
