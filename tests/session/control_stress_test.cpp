#include <atomic>
#include <filesystem>
#include <map>
#include <random>

#include "control_fixture.h"

namespace control_test {
namespace {

struct StressCase {
    const char* label;
    std::size_t bytesPerRead;  // 0: the node reads normally
    std::chrono::milliseconds readPause;
    int receiveBuffer;
};

// The process's descriptors, for a failure message.
std::string DescriptorList() {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        out += "\n  " + entry.path().filename().string() + " -> " +
               std::filesystem::read_symlink(entry.path(), error).string();
    }
    return out;
}

class LinkStress : public LinkFixture, public ::testing::WithParamInterface<StressCase> {};

// The UI thread sends pointer moves while a timer thread changes the quality, the heartbeat runs fast,
// the node sends frames split at random places and keeps dropping the connection so the link
// reconnects. Whatever the interleaving, the node must see whole frames in order on every connection.
TEST_P(LinkStress, FramesStayWholeAcrossThreadsAndReconnects) {
    const StressCase& c = GetParam();
    node.SetSlowReading(c.bytesPerRead, c.readPause, c.receiveBuffer);
    link->SetTimeouts(65s, 5ms);
    const int threads = ThreadCount();
    const std::size_t fds = FdCount();
    ASSERT_EQ(link->Connect(kPadCode), 0u);

    std::atomic<bool> stop{false};
    std::thread nodeSender([&] {
        std::mt19937 random(7);
        while (!stop) {
            testbed::NodeBytes frames = testbed::JoinFrames(
                {testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, random() % 100, 1),
                 testbed::NodeFrameBytes(0x01020304, 1, 2, 3),
                 testbed::NodeFrameBytes(testbed::kNodeSession, 0)});
            node.Send(frames, 1 + random() % 50);
        }
    });
    std::thread breaker([&] {
        while (!stop) {
            std::this_thread::sleep_for(40ms);
            node.CloseConnections();
        }
    });
    std::thread qualityTimer([&] {
        int level = 0;
        while (!stop) {
            link->SendQuality(level++ % 4);
            std::this_thread::sleep_for(1ms);
        }
    });

    int reconnects = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
        link->SendPointer(POINTER_MOVE, i, -i);
        if (i % 50 == 0) {
            Pump(0ms);
            for (const Posted& p : posted) {
                if (p.message == WM_LINK_DISCONNECTED || p.message == WM_LINK_CONNECT_FAILED) {
                    ++reconnects;
                    ASSERT_EQ(link->Connect(kPadCode), 0u);
                }
            }
            posted.clear();
        }
    }
    stop = true;
    nodeSender.join();
    breaker.join();
    qualityTimer.join();
    link->Close();
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    // What is still in flight (up to the client's whole send buffer, which the kernel delivers after
    // the close) is read at full speed through a normal window.
    node.SetSlowReading(0, 0ms, 1 << 20);
    // Every socket the client made is closed and the node has seen the end of each (a connection
    // may still wait in the node's accept queue when the last open one ends).
    ASSERT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0 && FdCount() == fds; }, 20s))
        << node.OpenConnections() << " of " << node.AcceptedConnections() << " connections open, "
        << FdCount() << " descriptors, " << fds << " before:" << DescriptorList();

    const auto frames = node.Frames();
    EXPECT_GT(node.AcceptedConnections(), 3);
    std::map<int, std::int32_t> lastMove;
    std::map<int, int> position;
    for (const auto& f : frames) {
        const int at = position[f.connection]++;
        switch (f.type) {
            case testbed::kNodePointerMove:
                ASSERT_EQ(f.First(), -f.Second());
                ASSERT_GT(f.First(), lastMove[f.connection]) << "moves keep their order";
                lastMove[f.connection] = f.First();
                break;
            case testbed::kNodeSetQuality:
                ASSERT_GE(f.First(), 1);
                ASSERT_LE(f.First(), 4);
                break;
            case testbed::kNodeSelectPad:
                ASSERT_EQ(f.Text(), kPadCode);
                ASSERT_EQ(at, 1) << "the selection follows the quality right after the login";
                break;
            case testbed::kNodeHeartbeat:
                ASSERT_EQ(f.payload, (std::array<std::uint8_t, 32>{}));
                break;
            default:
                FAIL() << "a cut or mixed frame: type " << std::hex << f.type;
        }
        if (at == 0) {
            ASSERT_EQ(f.type, testbed::kNodeSetQuality);
        }
    }
    for (const auto& login : node.Logins()) {
        ASSERT_EQ(login.Magic(), "QVPC");
        ASSERT_EQ(login.Session(), kSession);
    }
    RecordProperty("connections", node.AcceptedConnections());
    RecordProperty("frames", static_cast<int>(frames.size()));
    RecordProperty("reconnect rounds", reconnects);
}

INSTANTIATE_TEST_SUITE_P(Readers, LinkStress,
                         ::testing::Values(StressCase{"normal", 0, 0ms, 0},
                                           // A small receive buffer read slowly: the client's writes back up.
                                           StressCase{"slow", 256, 1ms, 2048}),
                         [](const ::testing::TestParamInfo<StressCase>& p) {
                             return std::string(p.param.label);
                         });

}  // namespace
}  // namespace control_test
