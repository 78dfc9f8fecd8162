// The video's life driven by the control link, against the testbed's control node, the real video
// server (nginx with its RTMP module) and the pad simulator: restarts and closes from the UI thread and
// from the node at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "api/SessionStore.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"
#include "testbed/PadSimulator.h"
#include "testbed/VideoServer.h"
#include "tests/session/StreamTestSupport.h"

using streamtest::PumpUntil;

namespace {

constexpr const char* kPad = "PAD-V1";
constexpr const char* kSession = "SV1";

class VideoLife : public streamtest::VideoServerSuite<3> {
protected:
    void SetUp() override {
        ASSERT_TRUE(node_.Start("127.0.13.1"));
        PadInfo pad;
        pad.padCode = kPad;
        pad.controlCode = "node-v";
        pad.videoUrl = server_->BaseUrl();
        GetSessionStore().SetControlNodesAndPads({ControlNode("node-v", node_.Address(), node_.Port())},
                                                 {pad});
        GetSessionStore().EditUserInfo([](UserInfo& user) { user.session = kSession; });
        GetSessionStore().EditVideoSettings([](VideoSettings& v) {
            v.VideoSpeedMode = 2;
            v.VideoSpeedAutoChange = false;
        });
        GetSessionStore().SetCurrentPadCode(kPad);
        GetStreamPlayer().SetTimers(&timers_);
        link_ = std::make_unique<CControlLink>();
    }
    void TearDown() override {
        link_->Close();
        link_.reset();
        GetStreamPlayer().Shutdown();
        if (pad_)
            pad_->Stop();
        GetStreamPlayer().SetTimers(nullptr);
        node_.Stop();
    }

    // A session as the device list starts it: connect, the node's start-video notice, the pad's pictures.
    void StartPlaying() {
        ASSERT_EQ(link_->Connect(kPad), 0u);
        ASSERT_TRUE(node_.WaitUntil([&] { return node_.FramesOfType(testbed::kNodeSelectPad).size() == 1; },
                                    std::chrono::seconds(20)));
        testbed::PadSimulatorOptions options;
        options.quality = 3;
        options.publishUrl = server_->BaseUrl() + kSession + "-" + kPad + "-0";
        pad_ = std::make_unique<testbed::PadSimulator>(options);
        ASSERT_TRUE(pad_->Start());
        ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
        ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_STREAM_STARTED) == 1; }, 60000));
        ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) >= 3; }, 60000));
    }

    // Closes the gate and waits until the worker is held at its next send to the main window. On a
    // loaded machine the pad can fall silent for longer than the stream's read time-out first: the
    // stream then ends, and it is started again (as the main window does) until a worker is held.
    void HoldTheWorker(streamtest::SendGate& gate) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            gate.Close();
            ASSERT_TRUE(PumpUntil([&] { return gate.Held() || !GetStreamPlayer().IsRunning(); }, 60000));
            if (gate.Held())
                return;
            gate.Open();
            const int frames = window_.Count(WM_VIDEO_FRAME);
            link_->RestartVideo();
            ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) >= frames + 3; }, 60000));
        }
        FAIL() << "the stream broke at every attempt";
    }

    streamtest::RecordingMainWindow window_;
    streamtest::RecordingTimers timers_;
    testbed::ControlNode node_;
    std::unique_ptr<CControlLink> link_;
    std::unique_ptr<testbed::PadSimulator> pad_;
};

// The UI thread's restart (on WM_STREAM_BROKEN) hands the work to the link's loop thread: it returns
// while the worker still waits inside its send to the main window, which the UI thread does not handle.
TEST_F(VideoLife, RestartFromTheUiNeverWaitsForTheWorker) {
    StartPlaying();
    streamtest::SendGate gate(GetStreamPlayer());
    HoldTheWorker(gate);
    if (HasFatalFailure())
        return;
    std::atomic<bool> returned{false};
    std::atomic<bool> gaveUp{false};
    // Only for the fault: a restart that waits for the worker is let go after a while, so the test ends.
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!returned.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!returned.load()) {
            gaveUp.store(true);
            gate.Open();
        }
    });
    link_->RestartVideo();
    returned.store(true);
    watchdog.join();
    EXPECT_FALSE(gaveUp.load()) << "the restart waited for the worker";
    gate.Open();
    // The loop thread restarts the stream once the old worker has ended: pictures come again.
    const int frames = window_.Count(WM_VIDEO_FRAME);
    EXPECT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > frames + 3; }, 60000));
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
    EXPECT_EQ(window_.Count(WM_STREAM_CONNECT_FAILED), 0);
}

// A restart from the UI thread and the node's closing pad state at once: whichever comes first, the
// closed link leaves no stream running and no rate timer armed.
TEST_F(VideoLife, RestartRacingTheLinksCloseLeavesNoStreamRunning) {
    StartPlaying();
    streamtest::SendGate gate(GetStreamPlayer());
    HoldTheWorker(gate);
    if (HasFatalFailure())
        return;
    const std::uint64_t stops = GetStreamPlayer().StopCount();
    std::atomic<bool> returned{false};
    // The worker is let go once the restart has returned, or once both the restart's Stop and the
    // close's Stop have come (a restart that waits for the worker meanwhile).
    std::thread opener([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!returned.load() && GetStreamPlayer().StopCount() < stops + 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        gate.Open();
    });
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_OFFLINE)));
    link_->RestartVideo();
    returned.store(true);
    opener.join();
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_PAD_OFFLINE) == 1; }, 60000));
    EXPECT_TRUE(node_.WaitUntil([&] { return node_.OpenConnections() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(
        PumpUntil([&] { return !GetStreamPlayer().IsRunning() && !timers_.Armed(TIMER_RATE_CHECK); }, 30000))
        << "running " << GetStreamPlayer().IsRunning();
    EXPECT_EQ(window_.Count(WM_STREAM_CONNECT_FAILED), 0);
}

// A second start-video notice while the stream runs cannot open the stream: the link ends with the
// stream's connect failure and the video stops with it.
TEST_F(VideoLife, StartVideoWhileThePlayerRunsEndsTheLink) {
    StartPlaying();
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_STREAM_CONNECT_FAILED) == 1; }, 60000));
    EXPECT_TRUE(node_.WaitUntil([&] { return node_.OpenConnections() == 0; }, std::chrono::seconds(20)));
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    EXPECT_EQ(window_.Count(WM_STREAM_STARTED), 1);
}

}  // namespace
