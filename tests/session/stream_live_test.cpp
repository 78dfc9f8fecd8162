// The stream player against the real video server (nginx with its RTMP module) and the pad simulator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "api/SessionStore.h"
#include "testbed/PadSimulator.h"
#include "testbed/VideoServer.h"
#include "tests/session/StreamTestSupport.h"

using streamtest::PumpUntil;
using streamtest::RecordingMainWindow;
using streamtest::RecordingTimers;
using streamtest::Seen;

namespace {

constexpr const char* kSession = "S14";
constexpr const char* kPad = "PAD14";

void SetPad(const std::string& padCode, const std::string& videoUrl) {
    PadInfo pad;
    pad.padCode = padCode;
    pad.videoUrl = videoUrl;
    GetSessionStore().SetPads({pad});
}

void SetQualitySettings(int mode, bool automatic) {
    GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
        v.VideoSpeedMode = mode;
        v.VideoSpeedAutoChange = automatic;
        v.linkQuality = 0;
    });
}

class StreamLive : public streamtest::VideoServerSuite<0> {
protected:
    void SetUp() override {
        GetStreamPlayer().SetTimers(&timers_);
        SetPad(kPad, server_->BaseUrl());
        SetQualitySettings(2, false);
    }
    void TearDown() override {
        GetStreamPlayer().Shutdown();
        if (pad_)
            pad_->Stop();
        GetStreamPlayer().SetTimers(nullptr);
    }

    std::string StreamUrl(int type = 0) const {
        return server_->BaseUrl() + kSession + "-" + kPad + "-" + std::to_string(type);
    }
    bool Publish(testbed::PadSimulatorOptions options) {
        options.publishUrl = StreamUrl();
        pad_ = std::make_unique<testbed::PadSimulator>(options);
        return pad_->Start();
    }

    RecordingMainWindow window_;
    RecordingTimers timers_;
    std::unique_ptr<testbed::PadSimulator> pad_;
};

TEST_F(StreamLive, BuildsTheAddressFromVideoUrlSessionPadAndType) {
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 2, true), 0u);
    EXPECT_EQ(GetStreamPlayer().GetStreamAddress(), StreamUrl(2));
    // rebuildUrl false keeps the last address, also after a failed Open.
    SetPad(kPad, "");
    EXPECT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), CStreamPlayer::ERR_STREAM_OPEN);
    EXPECT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, false), 0u);
    EXPECT_EQ(GetStreamPlayer().GetStreamAddress(), StreamUrl(2));
}

TEST_F(StreamLive, OpenFailures) {
    struct Case {
        const char* name;
        std::string padCode;
        std::string videoUrl;
        std::string session;
        uint32_t expected;
    } cases[] = {
        {"no pad", "OTHER", server_->BaseUrl(), kSession, CStreamPlayer::ERR_STREAM_OPEN},
        {"empty videoUrl", kPad, "", kSession, CStreamPlayer::ERR_STREAM_OPEN},
        {"address too long", kPad, server_->BaseUrl(), std::string(1024, 's'),
         CStreamPlayer::ERR_STREAM_OPEN},
        {"space in the address", kPad, server_->BaseUrl() + "x live=0 ", kSession,
         CStreamPlayer::ERR_STREAM_OPEN},
        {"control character", kPad, server_->BaseUrl() + "x\n", kSession, CStreamPlayer::ERR_STREAM_OPEN},
        {"not an RTMP address", kPad, "nonsense", kSession, CStreamPlayer::ERR_STREAM_OPEN},
        {"server not there", kPad,
         "rtmp://" + streamtest::ProcessIp() + ":" + std::to_string(streamtest::ProcessPort(1)) + "/live/",
         kSession, CStreamPlayer::ERR_STREAM_CONNECT},
    };
    for (const Case& c : cases) {
        SetPad(kPad, c.videoUrl);
        if (c.padCode != kPad)
            SetPad(kPad, server_->BaseUrl());
        EXPECT_EQ(GetStreamPlayer().Open(c.session, c.padCode, 0, true), c.expected) << c.name;
    }
}

TEST_F(StreamLive, OpenWhileRunningFailsButStoresTheNewAddress) {
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    EXPECT_EQ(GetStreamPlayer().Open(kSession, kPad, 3, true), CStreamPlayer::ERR_STREAM_OPEN);
    EXPECT_EQ(GetStreamPlayer().GetStreamAddress(), StreamUrl(3));
    // Stop does not wait; the next Open waits for the worker and opens again.
    EXPECT_EQ(GetStreamPlayer().Stop(), 1);
    EXPECT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    EXPECT_EQ(window_.Count(WM_STREAM_BROKEN), 0);
}

TEST_F(StreamLive, StopBeforeTheWorkerRunsIsNotLost) {
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    GetStreamPlayer().Stop();
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    // Open joins the ended worker instead of hanging, and no timer outlives the stream.
    EXPECT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
}

// Start starts a worker only for the session its own Open made, with no Stop in between.
TEST_F(StreamLive, StartOnlyFollowsItsOwnOpen) {
    struct Case {
        const char* name;
        std::function<void()> before;  // what comes before the Start under test
        bool runningAfter;             // a worker of the steps before still runs
    } cases[] = {
        {"a Stop between Open and Start",
         [] {
             ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
             GetStreamPlayer().Stop();
         },
         false},
        {"no Open at all", [] {}, false},
        {"a second Start while the worker runs",
         [] {
             ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
             ASSERT_EQ(GetStreamPlayer().Start(), 0u);
         },
         true},
        {"a Start after Stop while the worker is still ending",
         [] {
             ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
             ASSERT_EQ(GetStreamPlayer().Start(), 0u);
             GetStreamPlayer().Stop();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetStreamPlayer().Shutdown();
        c.before();
        EXPECT_EQ(GetStreamPlayer().Start(), CStreamPlayer::ERR_STREAM_OPEN);
        EXPECT_EQ(GetStreamPlayer().IsRunning(), c.runningAfter);
        if (!c.runningAfter) {
            EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
        }
    }
}

TEST_F(StreamLive, StreamThatNeverStartsEndsBroken) {
    SetQualitySettings(2, true);
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_STREAM_BROKEN) == 1; }, 15000));
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
}

// Every picture equals the ffmpeg tool's decode of the same published stream.
TEST_F(StreamLive, PicturesEqualTheFfmpegDecode) {
    struct Case {
        int quality;
        int frames;
        int width, height;  // the SPS size
        int blackRows;      // rows the SPS counts beyond the picture
        testbed::PadFormat format;
    } cases[] = {
        {2, 300, 1280, 720, 0, {}},
        // Larger than any level of the pad: 1080 rows, which the SPS counts as 1088.
        {0, 60, 1920, 1088, 8, {1920, 1080, 4000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        RecordingMainWindow window;
        window.SkipRows(c.blackRows, c.width * 4);
        ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
        ASSERT_EQ(GetStreamPlayer().Start(), 0u);
        testbed::PadSimulatorOptions options;
        options.quality = c.quality;
        options.format = c.format;
        options.maxFrames = c.frames;
        options.recordPath = dir_->Path() + "/published.h264";
        ASSERT_TRUE(Publish(options));
        ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_VIDEO_FRAME) >= c.frames; }, 60000))
            << window.Count(WM_VIDEO_FRAME);
        pad_->Stop();
        GetStreamPlayer().Stop();

        const std::vector<Seen> seen = window.Messages();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().message, static_cast<UINT>(WM_VIDEO_SIZE));
        EXPECT_EQ(seen.front().wParam, static_cast<WPARAM>(c.width));
        EXPECT_EQ(seen.front().lParam, c.height);

        const auto expected = streamtest::FfmpegFrameHashes(options.recordPath);
        const auto hashes = window.FrameHashes();
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.frames));
        ASSERT_EQ(hashes.size(), expected.size());
        for (std::size_t i = 0; i < hashes.size(); ++i)
            ASSERT_EQ(hashes[i], expected[i]) << "picture " << i;
        const std::vector<std::uint32_t> sent = pad_->SentTimestamps();
        EXPECT_EQ(window.FrameTimestamps(), std::vector<std::int32_t>(sent.begin(), sent.end()));
        GetStreamPlayer().Shutdown();
    }
}

// The pad draws a marker where the control node said the last pointer event landed.
TEST_F(StreamLive, PointerMarkerShowsInThePicture) {
    struct Marker {
        int x, y;
    };
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    testbed::PadSimulatorOptions options;
    options.quality = 2;
    ASSERT_TRUE(Publish(options));
    const Marker marker{900, 400};
    pad_->SetPointerMarker(marker.x, marker.y);
    const int frames = window_.Count(WM_VIDEO_FRAME);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > frames + 5; }, 15000));
    // The bright square in the picture's row 400 is row 719 - 400 of the bottom-up buffer.
    EXPECT_GT(window_.LastPixel(marker.x, 719 - marker.y, 1280)[1], 200);
    EXPECT_LT(window_.LastPixel(marker.x + 40, 719 - marker.y, 1280)[1], 120);
}

// With no main window to take them, the worker frees the records itself (the sanitizer build reports
// one left behind).
TEST_F(StreamLive, PicturesWithoutAMainWindowAreFreed) {
    GetMainWndMessenger().SetMainWnd(nullptr);
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    testbed::PadSimulatorOptions options;
    options.maxFrames = 30;
    ASSERT_TRUE(Publish(options));
    ASSERT_TRUE(PumpUntil([&] { return pad_->Finished(); }, 15000));
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
    GetStreamPlayer().Shutdown();
    GetMainWndMessenger().SetMainWnd(window_.Handle());
    EXPECT_EQ(window_.Count(WM_VIDEO_FRAME), 0);
}

// Nobody sees a minimised main window: the stream is still read and decoded, but no picture is
// converted or sent until the window is restored.
TEST_F(StreamLive, MinimisedMainWindowGetsNoPicturesWhileTheStreamGoesOn) {
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    ASSERT_TRUE(Publish(testbed::PadSimulatorOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > 3; }, 15000));
    ShowWindow(window_.Handle(), SW_MINIMIZE);
    // One picture may have passed the check just before.
    const int frames = window_.Count(WM_VIDEO_FRAME) + 1;
    const std::int32_t packets = GetStreamPlayer().GetPacketCount();
    ASSERT_TRUE(PumpUntil([&] { return GetStreamPlayer().GetPacketCount() >= packets + 30; }, 15000));
    EXPECT_LE(window_.Count(WM_VIDEO_FRAME), frames);
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
    ShowWindow(window_.Handle(), SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > frames + 3; }, 15000));
}

TEST_F(StreamLive, StallLongerThanTheTimeOutBreaksTheStream) {
    SetQualitySettings(2, true);
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    testbed::PadSimulatorOptions options;
    ASSERT_TRUE(Publish(options));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) >= 10; }, 60000));
    EXPECT_TRUE(timers_.Armed(TIMER_RATE_CHECK));
    EXPECT_TRUE(timers_.Armed(TIMER_QUALITY_RAISE));
    // The pad stays silent until the client has given up on it (a stall ends with Stop).
    pad_->Stall(10 * 60 * 1000);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_STREAM_BROKEN) == 1; }, 120000));
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
    EXPECT_FALSE(timers_.Armed(TIMER_QUALITY_RAISE));
}

// The pad leaving: nginx tells the players, and the stream ends as broken so the main window restarts it.
TEST_F(StreamLive, EndOfStreamBreaksTheStream) {
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    ASSERT_TRUE(Publish(testbed::PadSimulatorOptions{}));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) >= 5; }, 15000));
    pad_->EndStream();
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_STREAM_BROKEN) == 1; }, 10000));
    EXPECT_FALSE(GetStreamPlayer().IsRunning());
    EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
}

// A quality step makes the pad restart its encoder; its new sequence header allows the next step.
TEST_F(StreamLive, OneStepPerSequenceHeaderWithThePadRestartingItsEncoder) {
    SetQualitySettings(1, true);
    ASSERT_EQ(GetStreamPlayer().Open(kSession, kPad, 0, true), 0u);
    ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    testbed::PadSimulatorOptions options;
    options.quality = 1;
    ASSERT_TRUE(Publish(options));
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) >= 5; }, 60000));

    EXPECT_TRUE(GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0));
    EXPECT_FALSE(GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0));  // no new header yet
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
    // What the control node would do with CMD_SET_QUALITY.
    // The client has read the new sequence header once it reports the size from it.
    const int sizes = window_.Count(WM_VIDEO_SIZE);
    pad_->SetQuality(2);
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_SIZE) > sizes; }, 60000));
    EXPECT_TRUE(GetStreamPlayer().ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0));
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 3);
    EXPECT_EQ(window_.Count(WM_STREAM_BROKEN), 0);
}

}  // namespace
