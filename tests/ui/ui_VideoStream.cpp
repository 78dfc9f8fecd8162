// The main window's side of the stream player's messages.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "session/StreamPlayer.h"
#include "ui/ShowPlayerUI.h"

namespace ui_test {
namespace {

using MainWindowVideo = MainWindowTest;

// The record is the main window's on every path (the sanitizer build reports one left behind): its
// picture reaches the player view once the view knows the size, playing or not yet.
TEST_F(MainWindowVideo, VideoFrameRecordIsFreedPlayingOrNot) {
    CShowPlayerUI* view = frame_->GetPlayerView();
    ASSERT_NE(view, nullptr);
    std::uint8_t first[16], second[16];
    for (int i = 0; i < 16; ++i) {
        first[i] = static_cast<std::uint8_t>(i + 1);
        second[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    // Before any size: nothing to copy into.
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{first, 16, 40}));
    EXPECT_TRUE(view->GetFrameBuffer().empty());

    Send(WM_VIDEO_SIZE, 2, 2);
    ASSERT_EQ(view->GetFrameBuffer().size(), 16u);
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{first, 16, 80}));
    EXPECT_EQ(std::vector<std::uint8_t>(first, first + 16), view->GetFrameBuffer());
    EXPECT_FALSE(frame_->IsPlaying());

    Send(WM_STREAM_STARTED);
    EXPECT_TRUE(frame_->IsPlaying());
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{second, 16, 120}));
    EXPECT_EQ(std::vector<std::uint8_t>(second, second + 16), view->GetFrameBuffer());
    // A record of more bytes than the picture holds fills the picture only.
    std::uint8_t large[64] = {};
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{large, 64, 160}));
    EXPECT_EQ(std::vector<std::uint8_t>(16, 0), view->GetFrameBuffer());
    Send(WM_STREAM_BROKEN);  // restarts the video through the control link
    EXPECT_TRUE(frame_->IsPlaying());
}

}  // namespace
}  // namespace ui_test
