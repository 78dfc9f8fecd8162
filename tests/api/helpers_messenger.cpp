/*
 * Tests CMainWndMessenger against a real main window whose message loop runs on a thread of its
 * own. MainWindowThread creates the window on that thread and publishes the handle under a mutex.
 * Its handler records every WM_USER-range message together with the thread that ran it, and wakes
 * waiters through one condition variable. Tests post or send through the messenger, wait for a
 * message number to be seen, then inspect the records. The last test runs a window on the test
 * thread itself and fills its queue to kPostedMessageLimit to check how refused posts are held and
 * released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/MainWndMessenger.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace {

// These numbers start above WM_USER because Proc ignores anything below it; the tests tell
// deliveries apart only by these numbers.
constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;
constexpr UINT kEarly = WM_USER + 3;
constexpr UINT kRecord = WM_USER + 4;  // lParam: a heap record the receiver takes over
// Recorded like any other message, then Proc destroys the window and ends the loop; the destructor
// posts it so that the thread can be joined.
constexpr UINT kDestroy = WM_USER + 5;

// Counts live instances, so a test can tell whether a record passed through lParam was deleted by
// the receiver (count back to zero) or left with the sender (count still one).
struct Record {
    static std::atomic<int> alive;
    Record() { ++alive; }
    ~Record() { --alive; }
};
std::atomic<int> Record::alive{0};

// A main window on a thread of its own, running GetMessageW/DispatchMessageW.
class MainWindowThread {
public:
    // Starts the loop thread and blocks until Run has stored the handle, so hwnd() is non-null as
    // soon as construction returns.
    MainWindowThread() {
        thread_ = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return hwnd_ != nullptr; });
    }
    // Only kDestroy destroys the window, so if IsWindow fails the loop has already quit and only
    // the join remains.
    ~MainWindowThread() {
        if (IsWindow(hwnd_)) {
            PostMessageW(hwnd_, kDestroy, 0, 0);
        }
        thread_.join();
    }

    HWND hwnd() const { return hwnd_; }

    // Waits until the window has seen a message of the given number.
    bool WaitFor(UINT message) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Rechecks every recorded message under the lock each time Proc notifies; returns false if
        // the number is not seen within 20 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const MSG& m : seen_) {
                if (m.message == message) {
                    return true;
                }
            }
            return false;
        });
    }
    // Returns a copy taken under the lock, so the caller can iterate while the loop thread keeps
    // appending.
    std::vector<MSG> Seen() {
        std::lock_guard<std::mutex> guard(mutex_);
        return seen_;
    }
    std::thread::id ThreadId() const { return thread_.get_id(); }
    std::vector<std::thread::id> HandlerThreads() {
        std::lock_guard<std::mutex> guard(mutex_);
        return handlerThreads_;
    }

private:
    void Run() {
        // The window is created on this thread, so this loop dispatches its messages and every
        // handler call runs here.
        HWND hwnd = CreateWindowExW(0, L"MainWindow", L"main", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                    [this](HWND h, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                        return Proc(h, message, wParam, lParam);
                                    });
        {
            // The handle is stored under the mutex before notifying, so the constructor's wait
            // predicate is sure to see it.
            std::lock_guard<std::mutex> guard(mutex_);
            hwnd_ = hwnd;
        }
        changed_.notify_all();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    LRESULT Proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
        // Creation and destruction messages are answered with 0 and not recorded, so Seen() holds
        // only the tests' own messages.
        if (message < WM_USER) {
            return 0;
        }
        // A delivered kRecord is deleted here, which brings Record::alive back to zero.
        if (message == kRecord) {
            delete reinterpret_cast<Record*>(lParam);
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            MSG m;
            m.hwnd = h;
            m.message = message;
            m.wParam = wParam;
            m.lParam = lParam;
            seen_.push_back(m);
            handlerThreads_.push_back(std::this_thread::get_id());
        }
        changed_.notify_all();
        // The record is made first, so WaitFor(kDestroy) can succeed; PostQuitMessage then makes
        // GetMessageW return zero and Run's loop ends.
        if (message == kDestroy) {
            DestroyWindow(h);
            PostQuitMessage(0);
        }
        // For kSent the reply encodes both parameters: wParam 5 and lParam 3 give 5 * 10 + 3 = 53,
        // the value the tests compare against.
        return message == kSent ? static_cast<LRESULT>(wParam * 10 + lParam) : 0;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    HWND hwnd_ = nullptr;
    std::vector<MSG> seen_;
    std::vector<std::thread::id> handlerThreads_;
    std::thread thread_;
};

// Before SetMainWnd, a post is expected to return FALSE and a send 0. After it, only later posts
// arrive, so neither kEarly nor kRecord may appear among the seen messages.
TEST(MainWndMessenger, DeliversNothingBeforeTheHandleIsSet) {
    MainWindowThread window;
    CMainWndMessenger messenger;
    EXPECT_EQ(messenger.GetMainWnd(), nullptr);
    EXPECT_EQ(messenger.PostToMainWnd(kEarly, 1, 2), FALSE);
    EXPECT_EQ(messenger.SendToMainWnd(kEarly, 3, 4), 0);

    // A record whose post failed is still the sender's.
    auto* record = new Record;
    // A failed post must not free the record; the count stays at one and the test deletes it
    // itself.
    EXPECT_EQ(messenger.PostToMainWnd(kRecord, 0, reinterpret_cast<LPARAM>(record)), FALSE);
    EXPECT_EQ(Record::alive.load(), 1);
    delete record;

    messenger.SetMainWnd(window.hwnd());
    EXPECT_NE(messenger.PostToMainWnd(kPosted, 0, 0), FALSE);
    // One thread takes posted messages in order, so had the early posts been queued, they would
    // already be recorded by the time kPosted is seen.
    ASSERT_TRUE(window.WaitFor(kPosted));
    for (const MSG& m : window.Seen()) {
        EXPECT_NE(m.message, kEarly);
        EXPECT_NE(m.message, kRecord);
    }
}

TEST(MainWndMessenger, PostsAndSendsReachTheMainWindowOnItsOwnThread) {
    MainWindowThread window;
    CMainWndMessenger messenger;
    messenger.SetMainWnd(window.hwnd());

    EXPECT_NE(messenger.PostToMainWnd(kPosted, 7, 8), FALSE);
    EXPECT_EQ(messenger.SendToMainWnd(kSent, 5, 3), 53);  // the handler's result
    bool delivered = false;
    // The overload with a flag also reports whether the send reached the window, alongside the
    // same result.
    EXPECT_EQ(messenger.SendToMainWnd(kSent, 5, 3, &delivered), 53);
    EXPECT_TRUE(delivered);
    auto* record = new Record;
    EXPECT_NE(messenger.PostToMainWnd(kRecord, 0, reinterpret_cast<LPARAM>(record)), FALSE);
    ASSERT_TRUE(window.WaitFor(kPosted));
    ASSERT_TRUE(window.WaitFor(kRecord));
    EXPECT_EQ(Record::alive.load(), 0);  // the receiver took it over

    std::vector<MSG> seen = window.Seen();
    // Four entries: the post, the two sends and the record; system messages are never recorded, so
    // nothing else is counted.
    ASSERT_EQ(seen.size(), 4u);
    bool posted = false;
    for (const MSG& m : seen) {
        EXPECT_EQ(m.hwnd, window.hwnd());
        if (m.message == kPosted) {
            posted = true;
            EXPECT_EQ(m.wParam, 7u);
            EXPECT_EQ(m.lParam, 8);
        }
    }
    EXPECT_TRUE(posted);
    // Sends come from the test thread, yet like posts they must run on the window's own thread.
    for (std::thread::id id : window.HandlerThreads()) {
        EXPECT_EQ(id, window.ThreadId());
    }
}

TEST(MainWndMessenger, FailedDeliveryAfterTheWindowIsGoneLeavesTheRecordWithTheSender) {
    auto window = std::make_unique<MainWindowThread>();
    CMainWndMessenger messenger;
    messenger.SetMainWnd(window->hwnd());
    // kDestroy makes the handler destroy the window and quit, so the reset below can join the
    // thread.
    messenger.PostToMainWnd(kDestroy, 0, 0);
    window.reset();  // the window is destroyed and its thread has ended

    auto* record = new Record;
    bool delivered = true;
    // Delivery now targets a destroyed window's handle: the send must return 0 and clear
    // delivered, and the post must fail, both leaving the record alive.
    EXPECT_EQ(messenger.SendToMainWnd(kRecord, 0, reinterpret_cast<LPARAM>(record), &delivered), 0);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(messenger.PostToMainWnd(kRecord, 0, reinterpret_cast<LPARAM>(record)), FALSE);
    EXPECT_EQ(Record::alive.load(), 1);
    delete record;
}

// A full queue refuses posts: a state change is held and follows, in posting order, as the window
// takes messages; a merged position keeps only its latest value while held; a plain post still fails.
TEST(MainWndMessenger, StateChangesRefusedByAFullQueueFollowInOrder) {
    std::vector<MSG> taken;
    // This window belongs to the test thread, and PeekMessageW below drains its queue; no other
    // thread takes its messages.
    HWND hwnd = CreateWindowExW(0, L"MainWindow", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                [&](HWND h, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                    // Runs on every dispatch, so each message the window takes
                                    // gives held posts a chance to go out into the room its
                                    // removal made.
                                    GetMainWndMessenger().PostHeld();
                                    if (message >= WM_USER)
                                        taken.push_back(MSG{h, message, wParam, lParam, 0, {}});
                                    return DefWindowProcW(h, message, wParam, lParam);
                                });
    ASSERT_NE(hwnd, nullptr);
    CMainWndMessenger& messenger = GetMainWndMessenger();
    messenger.SetMainWnd(hwnd);
    // Fills the queue to kPostedMessageLimit with merged posts, so the next plain post is refused.
    for (std::size_t i = 0; i < kPostedMessageLimit; ++i)
        ASSERT_TRUE(messenger.PostMerged(kPosted, i, 0));
    EXPECT_FALSE(messenger.PostToMainWnd(kEarly, 0, 0));
    // The queue is full, so these are held; the second merged value replaces the first, and only
    // 100002 arrives.
    EXPECT_TRUE(messenger.PostMerged(kPosted, 100001, 0));
    EXPECT_TRUE(messenger.PostMerged(kPosted, 100002, 0));
    EXPECT_TRUE(messenger.PostSurely(kSent, 1, 0));
    // The expected tail shows that a merged post made after a PostSurely stays a separate entry
    // rather than replacing 100002.
    EXPECT_TRUE(messenger.PostMerged(kPosted, 100003, 0));
    EXPECT_TRUE(messenger.PostSurely(kSent, 2, 0));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // kPostedMessageLimit queued posts plus four held ones; the refused kEarly and the replaced
    // 100001 never arrive.
    ASSERT_EQ(taken.size(), kPostedMessageLimit + 4);
    const std::vector<std::pair<UINT, WPARAM>> tail = {
        {kPosted, 100002}, {kSent, 1}, {kPosted, 100003}, {kSent, 2}};
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const MSG& m = taken[kPostedMessageLimit + i];
        EXPECT_EQ(m.message, tail[i].first) << i;
        EXPECT_EQ(m.wParam, tail[i].second) << i;
    }
    // With the handle cleared, PostSurely is expected to report failure.
    messenger.SetMainWnd(nullptr);
    EXPECT_FALSE(messenger.PostSurely(kSent, 3, 0));
    DestroyWindow(hwnd);
}

}  // namespace
