// Automatic picture quality and the faults the real video server will not produce, against the
// testbed's scripted RTMP server.
#include <gtest/gtest.h>

#include <memory>

#include "api/SessionStore.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"

using streamtest::PumpUntil;
using streamtest::RecordingMainWindow;
using streamtest::RecordingTimers;
using streamtest::Seen;
using testbed::RtmpScriptPeer;
using Bytes = std::vector<std::uint8_t>;

namespace {

void Settings(int mode, bool automatic, int linkQuality = 0) {
    GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
        v.VideoSpeedMode = mode;
        v.VideoSpeedAutoChange = automatic;
        v.linkQuality = linkQuality;
    });
}
int Mode() {
    return GetSessionStore().GetVideoSettings().VideoSpeedMode;
}

class StreamQuality : public ::testing::Test {
protected:
    void SetUp() override {
        server_ =
            std::make_unique<testbed::RtmpScriptServer>(streamtest::ProcessIp(), streamtest::ProcessPort(2));
        ASSERT_TRUE(server_->Start());
        server_->SetKeepAlive(500);
        PadInfo pad;
        pad.padCode = "P";
        pad.videoUrl = server_->BaseUrl();
        GetSessionStore().SetPads({pad});
        GetStreamPlayer().SetTimers(&timers_);
    }
    void TearDown() override {
        GetStreamPlayer().Shutdown();
        server_->Stop();
        GetStreamPlayer().SetTimers(nullptr);
    }

    void Play() {
        window_.reset();  // its destructor clears the messenger
        window_ = std::make_unique<RecordingMainWindow>();
        ASSERT_EQ(GetStreamPlayer().Open("S", "P", 0, true), 0u);
        ASSERT_EQ(GetStreamPlayer().Start(), 0u);
        ASSERT_TRUE(PumpUntil([&] { return server_->Playing(); }, 5000));
        // The worker's set-up (counter reset, timers) is done once the rate check is armed.
        ASSERT_TRUE(PumpUntil([&] { return timers_.Armed(TIMER_RATE_CHECK); }, 5000));
    }
    void Restart() {
        GetStreamPlayer().Shutdown();
        Play();
    }
    // Posts an action and waits until the server has run it and the client has handled all it sent
    // (the client answered a ping sent after it), then handles what the client posted meanwhile.
    void Run(testbed::RtmpScriptServer::Action action) {
        std::atomic<int> done{0};
        server_->Post([&, action](RtmpScriptPeer& p) {
            action(p);
            done.store(p.RoundTrip(30000) ? 1 : 2);
        });
        ASSERT_TRUE(PumpUntil([&] { return done.load() != 0; }, 60000));
        ASSERT_EQ(done.load(), 1) << "the client did not answer the ping";
        HandlePosted();
    }
    // Handles the messages waiting for this thread (what the test's own calls and the client posted).
    static void HandlePosted() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    std::vector<UINT> Posted(UINT a, UINT b) const {
        std::vector<UINT> out;
        for (const Seen& s : window_->Messages()) {
            if (s.message == a || s.message == b)
                out.push_back(s.message);
        }
        return out;
    }
    std::vector<WPARAM> Values(UINT message) const {
        std::vector<WPARAM> out;
        for (const Seen& s : window_->Messages()) {
            if (s.message == message)
                out.push_back(s.wParam);
        }
        return out;
    }
    // The 0x1F messages the server saw, byte for byte.
    std::vector<Bytes> AutoQualityMessages() const {
        std::vector<Bytes> out;
        for (const auto& m : server_->UserControl()) {
            if (m.body.size() >= 2 && m.body[0] == 0 && m.body[1] == 0x1F) {
                EXPECT_EQ(m.channel, 2);
                out.push_back(m.body);
            }
        }
        return out;
    }

    std::unique_ptr<testbed::RtmpScriptServer> server_;
    std::unique_ptr<RecordingMainWindow> window_;
    RecordingTimers timers_;
};

TEST_F(StreamQuality, RateCheckThresholds) {
    struct Case {
        int packets;
        int linkQuality;
        bool steps;
    } cases[] = {{46, 0, false}, {45, 1, false}, {25, 1, false}, {24, 2, true}, {0, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packets);
        Settings(1, true, 3);  // a stored value no check gives, so every check posts
        Restart();
        GetStreamPlayer().SetPacketCount(c.packets);
        OnRateCheckTimer(nullptr);
        EXPECT_EQ(GetStreamPlayer().GetPacketCount(), 0);
        EXPECT_EQ(GetSessionStore().GetVideoSettings().linkQuality, c.linkQuality);
        HandlePosted();
        EXPECT_EQ(Values(WM_LINK_QUALITY), std::vector<WPARAM>{static_cast<WPARAM>(c.linkQuality)});
        EXPECT_EQ(Mode(), c.steps ? 2 : 1);
        if (c.steps) {
            // The link quality is posted before the step's quality change.
            EXPECT_EQ(Posted(WM_LINK_QUALITY, WM_QUALITY_CHANGED),
                      (std::vector<UINT>{WM_LINK_QUALITY, WM_QUALITY_CHANGED}));
            EXPECT_EQ(Values(WM_QUALITY_CHANGED), std::vector<WPARAM>{2});
        }
    }
}

TEST_F(StreamQuality, OneStepPerSequenceHeaderAndLinkQualityPostedOnChange) {
    Settings(0, true, 1);
    Play();
    OnRateCheckTimer(nullptr);  // 0 packets: poor
    OnRateCheckTimer(nullptr);  // poor again: no new sequence header, no second step
    HandlePosted();
    EXPECT_EQ(Values(WM_LINK_QUALITY), std::vector<WPARAM>{2});
    EXPECT_EQ(Values(WM_QUALITY_CHANGED), std::vector<WPARAM>{1});
    EXPECT_EQ(Mode(), 1);
    // A sequence header, even an unusable one, allows the next step.
    Bytes header = testbed::SequenceHeaderTag({0x67, 0x42}, {0x68});
    header[5] = 2;  // configurationVersion 2
    Run([&](RtmpScriptPeer& p) { p.SendVideo(0, header); });
    OnRateCheckTimer(nullptr);
    HandlePosted();
    EXPECT_EQ(Values(WM_QUALITY_CHANGED), (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(window_->Count(WM_VIDEO_SIZE), 0);
}

TEST_F(StreamQuality, NoStepAtTheEndsButTheRaiseTimerRestarts) {
    struct Case {
        int mode;
        int kind;
    } cases[] = {{3, CStreamPlayer::QUALITY_LOWER},
                 {0, CStreamPlayer::QUALITY_RAISE},
                 {0, CStreamPlayer::QUALITY_SET}};
    Settings(3, true);
    Play();
    for (const Case& c : cases) {
        Settings(c.mode, true);
        timers_.StopTimer(TIMER_QUALITY_RAISE);
        const int starts = timers_.Starts();
        EXPECT_FALSE(GetStreamPlayer().ChangeQuality(c.kind, 9));
        EXPECT_EQ(Mode(), c.mode);
        EXPECT_TRUE(timers_.Armed(TIMER_QUALITY_RAISE));
        EXPECT_EQ(timers_.Starts(), starts + 1);
    }
    EXPECT_TRUE(GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_SET, 2));
    EXPECT_EQ(Mode(), 2);
}

TEST_F(StreamQuality, AutomaticOffStillMeasuresButNeverSteps) {
    Settings(1, false, 0);
    Play();
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
    EXPECT_TRUE(timers_.Armed(TIMER_RATE_CHECK));
    OnRateCheckTimer(nullptr);
    HandlePosted();
    EXPECT_EQ(GetSessionStore().GetVideoSettings().linkQuality, 2);
    EXPECT_EQ(Values(WM_LINK_QUALITY), std::vector<WPARAM>{2});
    EXPECT_EQ(window_->Count(WM_QUALITY_CHANGED), 0);
    EXPECT_EQ(Mode(), 1);
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
}

TEST_F(StreamQuality, RaiseTimerStepsUpOnlyOnAGoodLink) {
    Settings(2, true, 1);
    Play();
    OnQualityRaiseTimer(nullptr);
    EXPECT_EQ(Mode(), 2);
    GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.linkQuality = 0; });
    OnQualityRaiseTimer(nullptr);
    EXPECT_EQ(Mode(), 1);
    HandlePosted();
    EXPECT_EQ(Values(WM_QUALITY_CHANGED), std::vector<WPARAM>{1});
}

TEST_F(StreamQuality, ChangeQualityAfterStopDoesNothing) {
    Settings(1, true);
    Play();
    GetStreamPlayer().Stop();
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
    EXPECT_FALSE(GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0));
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
    EXPECT_EQ(Mode(), 1);
}

// A Stop that comes while SelectQuality restarts the raise timer leaves no raise timer ticking.
TEST_F(StreamQuality, StopDuringAnAutomaticChoiceLeavesNoRaiseTimer) {
    Settings(1, false);
    Play();
    timers_.BeforeStart([](std::uint32_t id) {
        if (id == TIMER_QUALITY_RAISE)
            GetStreamPlayer().Stop();
    });
    GetStreamPlayer().SelectQuality(0, true);
    timers_.BeforeStart(nullptr);
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
}

TEST_F(StreamQuality, DataDropedStatusStepsDownOnlyForTheExactCode) {
    Settings(0, true);
    Play();
    for (const char* code : {"NetStream.DataDropped.Notify", "NetStream.DataDroped.Notif",
                             "NetStream.DataDroped.NotifyX", "netstream.datadroped.notify"})
        Run([&](RtmpScriptPeer& p) { p.SendStatus(code); });
    Run([&](RtmpScriptPeer& p) {
        p.SendCommand(testbed::StatusCommandBody("onStatusX", "NetStream.DataDroped.Notify"));
    });
    EXPECT_EQ(Mode(), 0);
    Run([&](RtmpScriptPeer& p) { p.SendStatus("NetStream.DataDroped.Notify"); });
    EXPECT_EQ(Mode(), 1);
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
}

TEST_F(StreamQuality, AutoQualityMessageByteForByte) {
    Settings(1, true);
    Play();
    ASSERT_TRUE(PumpUntil([&] { return AutoQualityMessages().size() == 1; }, 3000));
    EXPECT_EQ(AutoQualityMessages()[0], (Bytes{0x00, 0x1F, 0, 0, 0, 1, 0, 0, 0, 1}));

    // A manual choice: 0 to the server, the level to the node, WM_QUALITY_CHANGED with the stored level.
    GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 0; });
    GetStreamPlayer().SelectQuality(0, false);
    ASSERT_TRUE(PumpUntil([&] { return AutoQualityMessages().size() == 2; }, 3000));
    EXPECT_EQ(AutoQualityMessages()[1], (Bytes{0x00, 0x1F, 0, 0, 0, 1, 0, 0, 0, 0}));
    HandlePosted();
    EXPECT_EQ(Values(WM_QUALITY_CHANGED), std::vector<WPARAM>{0});

    Settings(1, false);
    timers_.StopTimer(TIMER_QUALITY_RAISE);
    GetStreamPlayer().SelectQuality(0, true);
    ASSERT_TRUE(PumpUntil([&] { return AutoQualityMessages().size() == 3; }, 3000));
    EXPECT_EQ(AutoQualityMessages()[2], (Bytes{0x00, 0x1F, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_TRUE(GetSessionStore().GetVideoSettings().VideoSpeedAutoChange);
    EXPECT_TRUE(timers_.Armed(TIMER_QUALITY_RAISE));

    GetStreamPlayer().Stop();
    GetStreamPlayer().SelectQuality(2, false);  // not running: nothing
    PumpUntil([] { return false; }, 300);       // a while for anything that should not come
    EXPECT_EQ(AutoQualityMessages().size(), 3u);
}

TEST_F(StreamQuality, AutoQualityOffAtOpen) {
    Settings(1, false);
    Play();
    ASSERT_TRUE(PumpUntil([&] { return AutoQualityMessages().size() == 1; }, 3000));
    EXPECT_EQ(AutoQualityMessages()[0], (Bytes{0x00, 0x1F, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST_F(StreamQuality, PlayRefusedByTheServer) {
    server_->SetRefusePlay(true);
    window_ = std::make_unique<RecordingMainWindow>();
    EXPECT_EQ(GetStreamPlayer().Open("S", "P", 0, true), CStreamPlayer::ERR_STREAM_PLAY);
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
}

// A message that never completes ends the stream and steps the quality down once; plain silence
// ends it without a step.
TEST_F(StreamQuality, CutShortAndSilentStreamsEnd) {
    struct Case {
        const char* name;
        std::function<void(RtmpScriptPeer&)> action;
        bool steps;
    } cases[] = {
        {"cut inside the first chunk", [](RtmpScriptPeer& p) { p.SendCutShort(100, 40); }, true},
        {"stalled after the first chunk", [](RtmpScriptPeer& p) { p.SendCutShort(1000, 300); }, true},
        {"silent", [](RtmpScriptPeer&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(1, true);
        server_->SetKeepAlive(500);
        Restart();
        server_->SetKeepAlive(0);
        // By value: the server may still run it while the next case's set-up goes on here.
        server_->Post([action = c.action](RtmpScriptPeer& p) {
            action(p);
            p.Listen(6000);
        });
        ASSERT_TRUE(PumpUntil([&] { return window_->Count(WM_STREAM_BROKEN) == 1; }, 10000));
        EXPECT_FALSE(GetStreamPlayer().IsRunning());
        EXPECT_EQ(Mode(), c.steps ? 2 : 1);
        EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
        EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
    }
}

TEST_F(StreamQuality, DeepAmfAndBadTagsAreDropped) {
    Settings(0, true);
    Play();
    Run([](RtmpScriptPeer& p) {
        p.SendCommand(testbed::NestedCommandBody(5000));
        p.SendCommand(testbed::NestedCommandBody(200000));
    });
    const Bytes sps = {0x67, 0x42, 0, 0x1F};
    const std::uint8_t nal[] = {0, 0, 0, 1, 0x09, 0xF0};
    Bytes pastBody = testbed::FrameTag(true, nal, sizeof(nal));
    pastBody[8] = 50;  // NAL length beyond the body
    Bytes otherCodec = testbed::FrameTag(true, nal, sizeof(nal));
    otherCodec[0] = 0x12;
    const Bytes huge(CStreamPlayer::kPacketBufferSize + 1, 0);
    GetStreamPlayer().SetPacketCount(0);
    Run([&](RtmpScriptPeer& p) {
        p.SendVideo(0, testbed::SequenceHeaderTag(Bytes(120, 0x67), {0x68}));  // header over 100 bytes
        p.SendVideo(0, testbed::SequenceHeaderTag(sps, {0x68}));               // SPS that cannot be read
        p.SendVideo(0, pastBody);
        p.SendVideo(0, otherCodec);
        p.SendVideo(0, testbed::FrameTag(false, huge.data(), huge.size()));  // over 524288 bytes
        p.SendVideo(0, Bytes{0x27});
    });
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
    EXPECT_EQ(window_->Count(WM_VIDEO_SIZE), 0);
    EXPECT_EQ(GetStreamPlayer().GetPacketCount(), 3);  // the key frame and both inter frames
    Run([](RtmpScriptPeer& p) { p.SendStatus("NetStream.DataDroped.Notify"); });
    EXPECT_EQ(Mode(), 1);
}

// A packet the decoder takes without giving a picture: with no step allowed, one WM_BANDWIDTH_LOW
// until a picture comes again.
TEST_F(StreamQuality, DecodeWithoutPicturePostsBandwidthLowOnce) {
    Settings(1, false);
    Play();
    // Pictures before the first key picture: the decoder takes them and shows nothing.
    const streamtest::EncodedClip clip =
        streamtest::EncodeClip(176, 144, "baseline", AV_PIX_FMT_YUV420P, nullptr, 4);
    ASSERT_EQ(clip.pictures.size(), 4u);
    Run([&](RtmpScriptPeer& p) {
        p.SendVideo(0, testbed::SequenceHeaderTag(clip.sps, clip.pps));
        // The parameter header goes in front of the first key-frame tag, here carrying an inter picture.
        p.SendVideo(33, testbed::FrameTag(true, clip.pictures[1].data(), clip.pictures[1].size()));
        for (int i = 2; i < 4; ++i)
            p.SendVideo(static_cast<std::uint32_t>(i * 33),
                        testbed::FrameTag(false, clip.pictures[i].data(), clip.pictures[i].size()));
    });
    EXPECT_EQ(window_->Count(WM_VIDEO_SIZE), 1);
    EXPECT_EQ(window_->Count(WM_VIDEO_FRAME), 0);
    EXPECT_EQ(window_->Count(WM_BANDWIDTH_LOW), 1);
    EXPECT_EQ(Mode(), 1);
}

}  // namespace
