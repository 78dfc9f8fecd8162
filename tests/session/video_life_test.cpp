// The video's life driven by the control link, against the testbed's control node, the real video
// server (nginx with its RTMP module) and the pad simulator: restarts and closes from the UI thread and
// from the node at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "api/SessionStore.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"
#include "testbed/PadSimulator.h"
#include "testbed/RawRtmpServer.h"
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
        link_->SetOpenHook(nullptr);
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
        for (const streamtest::Seen& m : window_.Messages()) {
            if (m.message == WM_STREAM_STARTED)
                started_ = ParamTag(m.lParam);
        }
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

    // Connects and waits until the node has this connection's login.
    void ConnectAndLogIn() {
        const std::size_t before = node_.FramesOfType(testbed::kNodeSelectPad).size();
        ASSERT_EQ(link_->Connect(kPad), 0u);
        ASSERT_TRUE(
            node_.WaitUntil([&] { return node_.FramesOfType(testbed::kNodeSelectPad).size() == before + 1; },
                            std::chrono::seconds(20)));
    }
    // Handles what the test thread's queue holds now.
    static void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // A video address served by a script of the raw server (which answers nothing).
    void UseSilentVideoServer(testbed::RawRtmpServer& raw) {
        raw.SetScript([](testbed::RawRtmpPeer& peer) {
            peer.ReadUntilCommand("connect", 20000);
            peer.WaitForClose(60000);
        });
        ASSERT_TRUE(raw.Start());
        PadInfo pad = GetSessionStore().GetPads()[0];
        pad.videoUrl = raw.BaseUrl();
        GetSessionStore().SetControlNodesAndPads(GetSessionStore().GetControlNodes(), {pad});
    }
    void StartPad() {
        testbed::PadSimulatorOptions options;
        options.quality = 3;
        options.publishUrl = server_->BaseUrl() + kSession + "-" + kPad + "-0";
        pad_ = std::make_unique<testbed::PadSimulator>(options);
        ASSERT_TRUE(pad_->Start());
    }

    streamtest::RecordingMainWindow window_;
    streamtest::RecordingTimers timers_;
    testbed::ControlNode node_;
    std::unique_ptr<CControlLink> link_;
    std::unique_ptr<testbed::PadSimulator> pad_;
    SessionTag started_ = 0;  // the tag of the session's WM_STREAM_STARTED
};

// Holds the link's opening thread at one step of its open until the player has been stopped since.
class OpenStepHold {
public:
    OpenStepHold(CControlLink& link, CControlLink::OpenStep at)
        : link_(link), state_(std::make_shared<State>()) {
        link_.SetOpenHook([state = state_, at](CControlLink::OpenStep step) {
            if (step != at)
                return;
            const std::uint64_t stops = GetStreamPlayer().StopCount();
            {
                std::lock_guard<std::mutex> guard(state->lock);
                state->held = true;
            }
            // The Stop that overtakes the open is the test's to make: wait for it, not for a time.
            while (GetStreamPlayer().StopCount() == stops)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~OpenStepHold() { link_.SetOpenHook(nullptr); }
    bool Held() {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->held;
    }

private:
    struct State {
        std::mutex lock;
        bool held = false;
    };
    CControlLink& link_;
    std::shared_ptr<State> state_;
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

// Back (the player stopped, then the link closed, as the main window does) at each step of the video's
// open, many times over: an open that the Stop overtook reports nothing, neither a start nor a failure,
// no picture of it comes after the Back, and no stream is left running.
TEST_F(VideoLife, BackAtEachStepOfTheOpenReportsNothing) {
    StartPad();
    if (HasFatalFailure())
        return;
    const CControlLink::OpenStep steps[] = {CControlLink::OpenStep::BeforeOpen,
                                            CControlLink::OpenStep::BeforeStart,
                                            CControlLink::OpenStep::BeforeReport};
    constexpr int kRounds = 25;
    for (CControlLink::OpenStep step : steps) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << " round " << round);
            ConnectAndLogIn();
            if (HasFatalFailure())
                return;
            OpenStepHold hold(*link_, step);
            const std::size_t seen = window_.Messages().size();
            ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
            // The pad's stream may not be there yet: an open that failed first is no hold.
            ASSERT_TRUE(
                PumpUntil([&] { return hold.Held() || window_.Count(WM_STREAM_CONNECT_FAILED) > 0; }, 60000));
            if (!hold.Held()) {
                --round;
                link_->Close();
                Drain();
                continue;
            }
            GetStreamPlayer().Stop();
            link_->Close();
            Drain();
            const auto messages = window_.Messages();
            for (std::size_t i = seen; i < messages.size(); ++i) {
                EXPECT_NE(messages[i].message, static_cast<UINT>(WM_STREAM_STARTED));
                EXPECT_NE(messages[i].message, static_cast<UINT>(WM_STREAM_CONNECT_FAILED));
            }
            const int frames = window_.Count(WM_VIDEO_FRAME);
            GetStreamPlayer().Shutdown();  // the worker, if one started, has ended
            Drain();
            EXPECT_EQ(window_.Count(WM_VIDEO_FRAME), frames) << "a picture after the Back";
            EXPECT_FALSE(GetStreamPlayer().IsRunning());
            EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
        }
    }
}

// The open runs beside the link's loop: while the video server keeps the open waiting, the node's
// frames are still handled and heartbeats still go out.
TEST_F(VideoLife, TheLinkGoesOnWhileTheVideoOpens) {
    testbed::RawRtmpServer raw(streamtest::ProcessIp(), streamtest::ProcessPort(2));
    UseSilentVideoServer(raw);
    if (HasFatalFailure())
        return;
    link_->SetTimeouts(std::chrono::seconds(65), std::chrono::milliseconds(200));
    ConnectAndLogIn();
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    ASSERT_TRUE(PumpUntil([&] { return raw.Connections() == 1; }, 20000));
    const std::size_t heartbeats = node_.FramesOfType(testbed::kNodeHeartbeat).size();
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 4, 9)));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_QUEUE_STATUS) == 1; }, 20000));
    ASSERT_TRUE(
        node_.WaitUntil([&] { return node_.FramesOfType(testbed::kNodeHeartbeat).size() > heartbeats; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(raw.Finished(), 0) << "the open had ended before the node's frame was handled";
    // Back while the open waits: it ends at once and reports nothing.
    GetStreamPlayer().Stop();
    link_->Close();
    Drain();
    EXPECT_TRUE(PumpUntil([&] { return raw.Finished() == 1; }, 20000));
    EXPECT_EQ(window_.Count(WM_STREAM_CONNECT_FAILED), 0);
    EXPECT_EQ(window_.Count(WM_STREAM_STARTED), 0);
}

// A Stop that comes after the link decided to open but before the open has begun is not lost: the
// open does not go to the video server at all, and reports nothing.
TEST_F(VideoLife, AStopBeforeTheOpenBeginsIsNotLost) {
    testbed::RawRtmpServer raw(streamtest::ProcessIp(), streamtest::ProcessPort(2));
    UseSilentVideoServer(raw);
    if (HasFatalFailure())
        return;
    ConnectAndLogIn();
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool reported = false;
    link_->SetOpenHook([&](CControlLink::OpenStep step) {
        std::unique_lock<std::mutex> guard(lock);
        if (step == CControlLink::OpenStep::BeforeOpen) {
            const std::uint64_t stops = GetStreamPlayer().StopCount();
            held = true;
            changed.notify_all();
            changed.wait(guard, [&] { return GetStreamPlayer().StopCount() != stops; });
        } else if (step == CControlLink::OpenStep::BeforeReport) {
            reported = true;
            changed.notify_all();
        }
    });
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return held; }));
    }
    GetStreamPlayer().Stop();
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return reported; }));
    }
    EXPECT_EQ(raw.Connections(), 0) << "the open went on after the Stop";
    link_->SetOpenHook(nullptr);
    // The link stays up, and nothing of the open reached the window.
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 1, 1)));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_QUEUE_STATUS) == 1; }, 20000));
    EXPECT_EQ(window_.Count(WM_STREAM_CONNECT_FAILED), 0);
    EXPECT_EQ(window_.Count(WM_STREAM_STARTED), 0);
}

// A new Connect while the last connection's video is still opening stops that open first: it ends
// without its failure, and the new connection's session is the current one.
TEST_F(VideoLife, ConnectWhileTheLastOpenWaitsEndsItSilently) {
    testbed::RawRtmpServer raw(streamtest::ProcessIp(), streamtest::ProcessPort(2));
    UseSilentVideoServer(raw);
    if (HasFatalFailure())
        return;
    ConnectAndLogIn();
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    ASSERT_TRUE(PumpUntil([&] { return raw.Connections() == 1; }, 20000));
    ConnectAndLogIn();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(PumpUntil([&] { return raw.Finished() == 1; }, 20000));
    Drain();
    EXPECT_EQ(window_.Count(WM_STREAM_CONNECT_FAILED), 0) << "the old open reported its failure";
}

// A picture decoded as the Stop lands is not handed over: the worker holds it right before its send,
// the Stop comes, and the send does not follow.
TEST_F(VideoLife, APictureOfAStoppedStreamIsNotDelivered) {
    StartPlaying();
    streamtest::SendGate gate(GetStreamPlayer());
    HoldTheWorker(gate);
    if (HasFatalFailure())
        return;
    const SessionTag open = GetStreamPlayer().CurrentOpen();
    ASSERT_NE(open, 0u);
    GetStreamPlayer().Stop();
    EXPECT_FALSE(GetStreamPlayer().IsCurrentOpen(open));
    const int frames = window_.Count(WM_VIDEO_FRAME);
    gate.Open();
    GetStreamPlayer().Shutdown();
    Drain();
    EXPECT_EQ(window_.Count(WM_VIDEO_FRAME), frames);
}

// Every message of a session carries its tag: the link's with its connection's, which Back ends; the
// worker's pictures with their open's, which a restart replaces.
TEST_F(VideoLife, MessagesCarryTheirSessionsTag) {
    StartPlaying();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(link_->IsCurrentSession(started_));
    const SessionTag open = GetStreamPlayer().CurrentOpen();
    const auto messages = window_.Messages();
    for (const streamtest::Seen& m : messages) {
        if (m.message == WM_VIDEO_FRAME) {
            EXPECT_EQ(ParamTag(m.lParam), open);
        }
    }
    const int frames = window_.Count(WM_VIDEO_FRAME);
    link_->RestartVideo(open);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > frames + 3; }, 60000));
    const SessionTag restarted = GetStreamPlayer().CurrentOpen();
    EXPECT_NE(restarted, open);
    const auto after = window_.Messages();
    for (auto m = after.rbegin(); m != after.rend(); ++m) {
        if (m->message == WM_VIDEO_FRAME) {
            EXPECT_EQ(ParamTag(m->lParam), restarted);
            break;
        }
    }
    // A late break of the first open restarts nothing: the stream playing now stays.
    const std::uint64_t stops = GetStreamPlayer().StopCount();
    link_->RestartVideo(open);
    link_->RestartVideo(open);
    const int now = window_.Count(WM_VIDEO_FRAME);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > now + 3; }, 60000));
    EXPECT_EQ(GetStreamPlayer().StopCount(), stops);
    EXPECT_EQ(GetStreamPlayer().CurrentOpen(), restarted);
    GetStreamPlayer().Stop();
    link_->Close();
    EXPECT_FALSE(link_->IsCurrentSession(started_));
}

}  // namespace
