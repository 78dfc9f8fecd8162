#include <fstream>

#include "control_fixture.h"

namespace control_test {
namespace {

// Resident memory of the process in kB.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasureMemory = false;  // the sanitizers' own bookkeeping grows; they check leaks themselves
#else
constexpr bool kMeasureMemory = true;
#endif
constexpr long kMemorySlackKb = 4096;

struct Usage {
    std::size_t threads = ThreadCount();
    std::size_t fds = FdCount();
    long residentKb = ResidentKb();
};

using LinkReliability = LinkFixture;

TEST_F(LinkReliability, ThousandConnectCloseCyclesLeaveNothingBehind) {
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        link->Close();
    }
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
    const Usage before;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        if (i % 10 == 0) {
            ASSERT_TRUE(WaitFrames(testbed::kNodeSelectPad, static_cast<std::size_t>(i / 10) + 1));
        }
        link->Close();
    }
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
    const Usage after;
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.fds, before.fds);
    if (kMeasureMemory) {
        EXPECT_LT(after.residentKb - before.residentKb, kMemorySlackKb);
    }
    Pump(50ms);
    EXPECT_TRUE(posted.empty());
}

TEST_F(LinkReliability, ThousandReconnectsLeaveNothingBehind) {
    node.SetCloseAfterFrames(2);
    auto round = [&] {
        posted.clear();
        ASSERT_EQ(link->Connect(kPadCode), 0u);
        ASSERT_TRUE(WaitPosted(WM_LINK_DISCONNECTED));
        ASSERT_EQ(CountPosted(WM_LINK_RECONNECTING, 1), 3);
    };
    for (int i = 0; i < 10; ++i)
        round();
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
    const Usage before;
    int reconnects = 0;
    while (reconnects < 1000) {
        round();
        if (HasFatalFailure())
            return;
        reconnects += 3;
    }
    link->Close();
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 20s));
    const Usage after;
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.fds, before.fds);
    if (kMeasureMemory) {
        EXPECT_LT(after.residentKb - before.residentKb, kMemorySlackKb);
    }
}

}  // namespace
}  // namespace control_test
