// The main window's side of the stream player's messages.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "session/StreamPlayer.h"

namespace ui_test {
namespace {

using MainWindowVideo = MainWindowTest;

// The record is the main window's on every path (the sanitizer build reports one left behind).
TEST_F(MainWindowVideo, VideoFrameRecordIsFreedPlayingOrNot) {
    std::uint8_t pixels[16] = {};
    EXPECT_EQ(Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{pixels, 16, 40})), 0);
    Send(WM_STREAM_STARTED);
    EXPECT_EQ(Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{pixels, 16, 80})), 0);
    EXPECT_EQ(Send(WM_VIDEO_SIZE, 1280, 720), 0);
    EXPECT_EQ(Send(WM_STREAM_BROKEN), 0);  // restarts the video through the control link
    EXPECT_TRUE(frame_->IsPlaying());
}

}  // namespace
}  // namespace ui_test
