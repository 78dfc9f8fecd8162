// The main window's side of the control link: the Back key, a broken stream restarted, and every
// end of a session (time-out, logout, closing the window) closing the link and its thread.
#include <filesystem>

#include "UiTestSupport.h"
#include "api/MainWndMessenger.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "session/SessionTag.h"
#include "session/StreamPlayer.h"
#include "testbed/ControlNode.h"
#include "ui/ShowPlayerUI.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPad = "PAD-UI-1";

class MainWindowLink : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(node_.Start("127.0.0.1"));
        FillPads();
        GetSessionStore().SetCurrentPadCode(kPad);
        threads_ = BaselineThreadCount();
    }
    void FillPads() {
        PadInfo pad;
        pad.padCode = kPad;
        pad.controlCode = "ui-node";
        // Nobody serves this video address: the stream cannot be opened.
        pad.videoUrl = "rtmp://127.0.0.1:9/live/";
        GetSessionStore().SetControlNodesAndPads({ControlNode("ui-node", node_.Address(), node_.Port())},
                                                 {pad});
    }
    void TearDown() override {
        GetControlLink().Close();
        MainWindowTest::TearDown();
        node_.Stop();
    }
    // Connected, logged in at the node and the player page shown.
    void Play() {
        ASSERT_EQ(GetControlLink().Connect(kPad), 0u);
        ASSERT_TRUE(
            node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodeSelectPad).empty(); }, 10s));
        Command(PAGE_CMD_START_PLAY);
        ASSERT_TRUE(frame_->IsPlaying());
    }
    // The link is closed: the node saw the end, no reconnect came and the loop thread is gone.
    void ExpectLinkClosed() {
        EXPECT_TRUE(node_.WaitUntil([&] { return node_.OpenConnections() == 0; }, 10s));
        driver_->Pump();
        EXPECT_EQ(node_.AcceptedConnections(), 1);
        EXPECT_EQ(ThreadCountAfterJoins(threads_), threads_);
    }

    testbed::ControlNode node_;
    int threads_ = 0;
};

TEST_F(MainWindowLink, BackButtonSendsTheBackKeyOnlyWhilePlayingWithoutWait) {
    Play();
    ASSERT_TRUE(driver_->Click(L"Button_Back"));
    ASSERT_TRUE(node_.WaitUntil([&] { return node_.FramesOfType(testbed::kNodeKeyUp).size() == 1; }, 10s));
    const auto down = node_.FramesOfType(testbed::kNodeKeyDown);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].First(), 158);
    EXPECT_EQ(down[0].Second(), 0);
    EXPECT_EQ(node_.FramesOfType(testbed::kNodeKeyUp)[0].First(), 158);

    // During a reconnect wait, and after play ended, the button sends nothing.
    Send(WM_LINK_RECONNECTING, 1);
    driver_->Click(L"Button_Back");
    Send(WM_LINK_RECONNECTING, 0);
    frame_->ResetPlayState(false);
    frame_->SendBackKey();
    // A marker behind them: once it is in, anything sent before it would be in too.
    GetControlLink().SendPointer(16, 0, 0);
    ASSERT_TRUE(node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodePointerUp).empty(); }, 10s));
    EXPECT_EQ(node_.FramesOfType(testbed::kNodeKeyDown).size(), 1u);
}

TEST_F(MainWindowLink, BrokenStreamWhilePlayingRestartsTheVideo) {
    Send(WM_STREAM_BROKEN);  // not playing: nothing
    driver_->Pump();
    Play();
    // The restart cannot open the stream: the link ends with its box.
    boxes_.Expect(L"连接图像服务器失败", AppCaption(), IDOK);
    Send(WM_STREAM_BROKEN);
    driver_->Pump();
    EXPECT_TRUE(node_.WaitUntil([&] { return node_.OpenConnections() == 0; }, 10s));
    for (int i = 0; i < 100 && boxes_.Remaining() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
        driver_->Pump();
    }
    EXPECT_FALSE(frame_->IsPlaying());
    ExpectLinkClosed();
}

TEST_F(MainWindowLink, SessionTimeoutWhilePlayingClosesTheLink) {
    SignIn();
    FillPads();  // the login's pad list was empty
    Play();
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    PostMessageW(hwnd_, WM_SESSION_TIMEOUT, 0, 0);
    driver_->Pump();
    EXPECT_FALSE(frame_->IsLoggedIn());
    ExpectLinkClosed();
}

TEST_F(MainWindowLink, LogoutWhilePlayingClosesTheLink) {
    Play();
    Command(PAGE_CMD_LOGOUT, 0);
    EXPECT_FALSE(frame_->IsPlaying());
    ExpectLinkClosed();
}

TEST_F(MainWindowLink, ClosingTheWindowClosesTheLink) {
    Play();
    Send(WM_CLOSE);
    EXPECT_FALSE(IsWindow(hwnd_));
    ExpectLinkClosed();
}

// Messages that carry the tag of a session that is not the current one (a session left before, an open
// replaced since) change nothing while the current session plays: no box, no restart, no other page.
TEST_F(MainWindowLink, MessagesOfAnotherSessionChangeNothing) {
    Play();
    const struct {
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {WM_SESSION_TIMEOUT, 0},      {WM_LINK_CONNECT_FAILED, 0},   {WM_LINK_DISCONNECTED, 0},
        {WM_PAD_OFFLINE, 0},          {WM_PAD_DISCONNECTED, 0},      {WM_CONTROL_TIME_EXHAUSTED, 0},
        {WM_PAD_NOT_CONTROLLABLE, 0}, {WM_IDLE_TIMEOUT, 0},          {WM_PAD_TAKEN_OVER, 0},
        {WM_STREAM_SERVER_FAULT, 0},  {WM_STREAM_CONNECT_FAILED, 0}, {WM_STREAM_BROKEN, 0},
        {WM_LINK_RECONNECTING, 1},    {WM_BANDWIDTH_LOW, 0},         {WM_QUALITY_CHANGED, 1},
    };
    const std::uint64_t stops = GetStreamPlayer().StopCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Send(c.message, c.wParam, TagParam(NextSessionTag()));
        driver_->Pump();
        EXPECT_TRUE(frame_->IsPlaying());
        EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
        EXPECT_FALSE(frame_->IsWaitPopupShown());
        EXPECT_FALSE(frame_->GetTray().IsBalloonShown());
    }
    // A queue position of another session does not take the player page away.
    Send(WM_QUEUE_STATUS, 3, QueueMinutesParam(7, NextSessionTag()));
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    // Nor does a picture of a stream that is not the current one reach the player view.
    CShowPlayerUI* view = frame_->GetPlayerView();
    ASSERT_NE(view, nullptr);
    Send(WM_VIDEO_SIZE, 2, 2);
    const std::vector<std::uint8_t> before = view->GetFrameBuffer();
    std::uint8_t pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), std::uint8_t{0x5A});
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(new VideoFrame{pixels, 16, 40}),
         TagParam(NextSessionTag()));
    EXPECT_EQ(view->GetFrameBuffer(), before);
    // The restart of a broken stream that is not the current one never reached the link.
    GetControlLink().SendPointer(16, 0, 0);
    ASSERT_TRUE(node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodePointerUp).empty(); }, 10s));
    EXPECT_EQ(GetStreamPlayer().StopCount(), stops);
    EXPECT_EQ(node_.OpenConnections(), 1);
}

// The session's own messages that come after the user left it (here by the main menu) change nothing:
// a late start of the stream does not bring the player page back, a late failure shows no box.
TEST_F(MainWindowLink, MessagesOfASessionTheUserLeftChangeNothing) {
    Play();
    const SessionTag tag = GetControlLink().CurrentSession();
    ASSERT_NE(tag, 0u);
    // The session's own queue position is acted on.
    ASSERT_TRUE(node_.Send(testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 2, 5)));
    for (int i = 0; i < 2000 && MainTab() != MAIN_TAB_QUEUE; ++i) {
        std::this_thread::sleep_for(5ms);
        driver_->Pump();
    }
    ASSERT_EQ(MainTab(), MAIN_TAB_QUEUE);
    frame_->BackToDeviceList();
    EXPECT_FALSE(frame_->IsPlaying());
    const int list = MainTab();
    const UINT late[] = {WM_STREAM_STARTED, WM_STREAM_CONNECT_FAILED, WM_PAD_OFFLINE, WM_LINK_DISCONNECTED};
    for (UINT message : late) {
        SCOPED_TRACE(message);
        ASSERT_TRUE(PostMessageW(hwnd_, message, 0, TagParam(tag)));
        driver_->Pump();
        EXPECT_FALSE(frame_->IsPlaying());
        EXPECT_EQ(MainTab(), list);
    }
    Send(WM_QUEUE_STATUS, 1, QueueMinutesParam(2, tag));
    EXPECT_EQ(MainTab(), list);
    ExpectLinkClosed();
}

}  // namespace
}  // namespace ui_test
