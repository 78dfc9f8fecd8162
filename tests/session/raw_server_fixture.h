// The stream player against the testbed's raw RTMP server on this process's address: a main window
// and timers that record, a small libx264 clip, and the pieces of a stream a script sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "api/SessionStore.h"
#include "testbed/RawRtmpServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"

namespace streamtest {

inline void Settings(int mode, bool automatic) {
    GetSessionStore().EditVideoSettings([&](VideoSettings& v) {
        v.VideoSpeedMode = mode;
        v.VideoSpeedAutoChange = automatic;
        v.linkQuality = 0;
    });
}

// Pings every 300 ms until the client closes (at most 30 s), so a stream that should go on does not
// end by the read time-out.
inline void KeepAlive(testbed::RawRtmpPeer& p) {
    for (std::uint32_t i = 0; i < 100 && !p.WaitForClose(300); ++i)
        p.Send(testbed::RtmpPing(i));
}

class RawServerStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clip_ = new EncodedClip(EncodeClip(176, 144, "baseline", AV_PIX_FMT_YUV420P, nullptr, 2));
    }
    static void TearDownTestSuite() {
        delete clip_;
        clip_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(clip_->pictures.size(), 2u);
        server_ = std::make_unique<testbed::RawRtmpServer>(ProcessIp(), ProcessPort(3));
        ASSERT_TRUE(server_->Start());
        PadInfo pad;
        pad.padCode = "P";
        pad.videoUrl = server_->BaseUrl();
        GetSessionStore().SetPads({pad});
        GetStreamPlayer().SetTimers(&timers_);
        Settings(1, false);
    }
    void TearDown() override {
        GetStreamPlayer().Shutdown();
        server_->Stop();
        GetStreamPlayer().SetTimers(nullptr);
    }

    static testbed::RtmpBytes SequenceHeader() { return testbed::SequenceHeaderTag(clip_->sps, clip_->pps); }
    static testbed::RtmpBytes KeyFrame() {
        return testbed::FrameTag(true, clip_->pictures[0].data(), clip_->pictures[0].size());
    }
    std::uint32_t Open() { return GetStreamPlayer().Open("S", "P", 0, true); }
    void OpenAndStart() {
        ASSERT_EQ(Open(), 0u);
        ASSERT_EQ(GetStreamPlayer().Start(), 0u);
    }

    static inline EncodedClip* clip_ = nullptr;
    std::unique_ptr<testbed::RawRtmpServer> server_;
    RecordingMainWindow window_;
    RecordingTimers timers_;
};

}  // namespace streamtest
