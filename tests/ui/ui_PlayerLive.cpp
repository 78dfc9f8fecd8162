// The live session headless, against the real video server (nginx with its RTMP module), the pad
// simulator and the control node: the test user signs in by typing, the device list's road starts the
// session on a free pad (queue, advertisement, then the live picture), a click in the picture moves
// the pad's marker there, the Back button reaches the node, and the main menu ends the session.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "UiTestSupport.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "session/StreamPlayer.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "testbed/VideoServer.h"
#include "testbed/runner/TestbedRunner.h"
#include "ui/ShowPlayerUI.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPad = "PAD0001";  // the simulated service's free pad with 5 s of advertisement

class LiveSession : public MainWindowTest {
protected:
    void SetUp() override {
        if (::access("/usr/sbin/nginx", X_OK) != 0)
            GTEST_SKIP() << "nginx is not installed";
        MainWindowTest::SetUp();
        const std::string ip = World().address();
        const int port = testbed::FreePort(ip);
        ASSERT_NE(port, 0);
        video_ = std::make_unique<testbed::VideoServer>(ip, port, World().root() + "/nginx");
        ASSERT_TRUE(video_->Start()) << video_->ErrorLog();
        std::string base = video_->BaseUrl();
        base.pop_back();  // the trailing '/'
        ASSERT_TRUE(node_.Start(ip));
        // A light stream (10 frames a second, at the smallest level the test asks for): the sanitizer
        // build paints slowly.
        testbed::PadSimulatorOptions options;
        options.fps = 10;
        pad_ = std::make_unique<testbed::LivePad>(node_, base, options);
        pad_->Attach();
        World().service().SetControlNodeAddress(ip, node_.Port());
        World().service().SetVideoBase(base);
    }
    void TearDown() override {
        if (!video_)
            return;
        GetControlLink().Close();
        // The worker is joined here, while this thread still answers its sends.
        GetStreamPlayer().Shutdown();
        MainWindowTest::TearDown();
        node_.Stop();
        pad_.reset();
        video_.reset();
    }

    // Answers sends and runs posts, timers and paints until pred holds (a generous real-time bound).
    bool PumpUntil(const std::function<bool()>& pred) {
        for (int slice = 0; slice < 1500; ++slice) {
            driver_->Pump();
            if (pred() || WaitServicingSends(pred, 20))
                return true;
        }
        return false;
    }
    RECT VideoRect() {
        driver_->Layout();
        return driver_->Find(L"PadPlayingVedioShow")->GetPos();
    }
    // The picture's pixels in a rectangle of the video control.
    std::vector<DuiLib::ARGB> Pixels(const RECT& video, int left, int top, int width, int height) {
        driver_->PaintNow();
        std::vector<DuiLib::ARGB> out;
        for (int y = top; y < top + height; y += 2) {
            for (int x = left; x < left + width; x += 2)
                out.push_back(driver_->GetPixel(video.left + x, video.top + y) & 0xFFFFFF);
        }
        return out;
    }
    static bool Bright(DuiLib::ARGB p) {
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
    }
    // Kept beside the test program (its working folder under ctest), to look at.
    void Shot(const std::string& name) {
        const std::string path = (fs::current_path() / name).string();
        driver_->PaintNow();
        if (driver_->SavePng(path))
            std::cout << "screenshot: " << path << "\n";
    }
    CShowPlayerUI* View() const { return frame_->GetPlayerView(); }

    std::unique_ptr<testbed::VideoServer> video_;
    testbed::ControlNode node_;
    std::unique_ptr<testbed::LivePad> pad_;
};

TEST_F(LiveSession, SignInPlayPointAndEnd) {
    // The node queues the user first; the video is announced later.
    node_.SetSelectAnswer({testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 3, 2)});
    SignIn(nullptr);
    ASSERT_FALSE(GetSessionStore().GetPads().empty());

    // The device list's road for a double-clicked pad, at the smallest picture (960 x 540).
    GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 3; });
    GetSessionStore().SetCurrentPadCode(kPad);
    Command(PAGE_CMD_START_PLAY);
    ASSERT_EQ(GetControlLink().Connect(kPad), 0u);
    ASSERT_TRUE(PumpUntil([&] { return MainTab() == MAIN_TAB_QUEUE; }));
    EXPECT_EQ(driver_->GetText(L"Label_Waiting_Count"), L"当前排队人数  3 人");
    Shot("live-queue.png");

    // The pad is free: once the node lets the user in, the picture comes behind the advertisement.
    ASSERT_TRUE(pad_->Publishing()) << "the pad did not start on the selection";
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    ASSERT_TRUE(PumpUntil([&] { return MainTab() == MAIN_TAB_PLAYER && View()->IsPlaying(); }));
    EXPECT_EQ(driver_->GetCurSel(L"Player_switch"), 0);
    Shot("live-advertisement.png");
    for (int tick = 0; tick < 5; ++tick)
        Advance(1000);
    EXPECT_EQ(driver_->GetCurSel(L"Player_switch"), 1);
    EXPECT_EQ(View()->GetAdPopup(), nullptr);

    // The live picture: the simulator's frame counter (top-left of the picture) changes as frames come.
    const RECT video = VideoRect();
    const auto counter = Pixels(video, 20, 20, 160, 40);
    const int sentBefore = pad_->FramesSent();
    Shot("live-picture-1.png");
    ASSERT_TRUE(PumpUntil([&] { return pad_->FramesSent() > sentBefore + 5; }));
    ASSERT_TRUE(PumpUntil([&] { return Pixels(video, 20, 20, 160, 40) != counter; }));
    Shot("live-picture-2.png");

    // A click in the picture: the marker appears there in a later picture.
    const POINT at{video.left + 400, video.top + 300};
    EXPECT_FALSE(Bright(Pixels(video, 400, 300, 1, 1)[0]));
    ASSERT_TRUE(driver_->ClickAt(at));
    ASSERT_TRUE(node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodePointerUp).empty(); }, 10s));
    const auto down = node_.FramesOfType(testbed::kNodePointerDown);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back().First(), 400);
    EXPECT_EQ(down.back().Second(), 300);
    ASSERT_TRUE(PumpUntil([&] { return Bright(Pixels(video, 400, 300, 1, 1)[0]); }));
    EXPECT_FALSE(Bright(Pixels(video, 440, 340, 1, 1)[0]));
    Shot("live-marker.png");

    // The Back key reaches the node.
    ASSERT_TRUE(driver_->Click(L"Button_Back"));
    ASSERT_TRUE(node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodeKeyUp).empty(); }, 10s));
    EXPECT_EQ(node_.FramesOfType(testbed::kNodeKeyDown).back().First(), KEY_BACK);

    // The main menu ends the session: back to the device list, the link closed.
    ASSERT_TRUE(driver_->Click(L"Button_MainMenu"));
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    EXPECT_TRUE(node_.WaitUntil([&] { return node_.OpenConnections() == 0; }, 10s));
}

}  // namespace
}  // namespace ui_test
