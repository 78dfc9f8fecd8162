#include <fstream>

#include "control_fixture.h"

namespace control_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasureMemory = false;  // the sanitizers' own bookkeeping grows; they check leaks themselves
#else
constexpr bool kMeasureMemory = true;
#endif
constexpr long kMemorySlackKb = 4096;

struct Usage {
    int threads = ThreadCount();
    std::size_t fds = FdCount();
    long residentKb = ResidentKiB();
};

class LinkReliability : public LinkFixture {
protected:
    // Runs work after a warm-up and checks that it left no thread, descriptor or memory behind.
    void ExpectNothingLeft(const std::function<void()>& warmUp, const std::function<void()>& work) {
        warmUp();
        if (HasFatalFailure())
            return;
        // A loop thread that closed the link itself may still be winding down: wait for it.
        link->Close();
        ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
        const Usage before;
        work();
        if (HasFatalFailure())
            return;
        link->Close();
        ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
        const Usage after;
        EXPECT_EQ(after.threads, before.threads);
        EXPECT_EQ(after.fds, before.fds);
        if (kMeasureMemory) {
            EXPECT_LT(after.residentKb - before.residentKb, kMemorySlackKb);
        }
    }
};

// A node that floods the link with queue statuses while the UI thread is busy: what the main window
// has not taken yet stays bounded, and the link goes on working once it has.
TEST_F(LinkReliability, AFloodingNodeCannotGrowTheMainWindowsQueueWithoutBound) {
    ConnectAndLogIn();
    constexpr int kFrames = 30000;
    std::vector<testbed::NodeBytes> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, i % 100, 1));
    ASSERT_TRUE(node.Send(testbed::JoinFrames(frames)));
    // The link has read everything once it has seen the end and connected again.
    node.CloseConnections();
    ASSERT_TRUE(node.WaitUntil([&] { return node.AcceptedConnections() == 2; }, 60s));
    ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, 2));
    Pump(0ms);
    EXPECT_GT(CountPosted(WM_QUEUE_STATUS), 0);
    // The queue's bound, and beside it the latest position and the reconnect notice the full queue
    // refused (held by the messenger until there was room).
    EXPECT_LE(posted.size(), kPostedMessageLimit + 2);
    posted.clear();
    ASSERT_TRUE(node.Send(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 7, 8)));
    ASSERT_TRUE(WaitPosted(WM_QUEUE_STATUS));
    EXPECT_EQ(posted.back().wParam, 7u);
}

// A flood of queue positions that fills the main window's queue while the UI thread is busy, then a
// state change: the state change arrives all the same, after the latest position, and the session's
// tag comes with both.
TEST_F(LinkReliability, AStateChangeAfterAFloodIsNeverLost) {
    ConnectAndLogIn();
    constexpr int kFrames = 20000;
    std::vector<testbed::NodeBytes> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, i, 3));
    frames.push_back(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_OFFLINE));
    ASSERT_TRUE(node.Send(testbed::JoinFrames(frames)));
    // The link has handled everything once it has closed itself; the test thread took nothing so far.
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 60s));
    ASSERT_TRUE(WaitPosted(WM_PAD_OFFLINE, 1, 60s));
    EXPECT_EQ(CountPosted(WM_PAD_OFFLINE), 1);
    ASSERT_GE(posted.size(), 2u);
    const Posted& last = posted[posted.size() - 2];
    EXPECT_EQ(last.message, static_cast<UINT>(WM_QUEUE_STATUS));
    EXPECT_EQ(last.wParam, static_cast<WPARAM>(kFrames - 1));
    EXPECT_EQ(posted.back().message, static_cast<UINT>(WM_PAD_OFFLINE));
    EXPECT_NE(posted.back().tag, 0u);
    EXPECT_EQ(last.tag, posted.back().tag);
}

TEST_F(LinkReliability, ThousandConnectCloseCyclesLeaveNothingBehind) {
    auto cycles = [&](int count) {
        const std::size_t selections = node.FramesOfType(testbed::kNodeSelectPad).size();
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(link->Connect(kPadCode), 0u);
            // Now and then the login completes before the close.
            if (i % 10 == 0) {
                ASSERT_TRUE(
                    WaitFrames(testbed::kNodeSelectPad, selections + static_cast<std::size_t>(i / 10) + 1));
            }
            link->Close();
        }
    };
    ExpectNothingLeft([&] { cycles(50); }, [&] { cycles(1000); });
    Pump(50ms);
    EXPECT_TRUE(posted.empty());
}

TEST_F(LinkReliability, ThousandReconnectsLeaveNothingBehind) {
    node.SetCloseAfterFrames(2);
    auto reconnects = [&](int count) {
        for (int made = 0; made < count; made += 3) {
            posted.clear();
            ASSERT_EQ(link->Connect(kPadCode), 0u);
            ASSERT_TRUE(WaitPosted(WM_LINK_DISCONNECTED));
            ASSERT_EQ(CountPosted(WM_LINK_RECONNECTING, 1), 3);
        }
    };
    ExpectNothingLeft([&] { reconnects(30); }, [&] { reconnects(1000); });
}

}  // namespace
}  // namespace control_test
