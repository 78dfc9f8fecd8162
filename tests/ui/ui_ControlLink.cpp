// The main window's side of the control link: the Back key, a broken stream restarted, and every
// end of a session (time-out, logout, closing the window) closing the link and its thread.
#include <filesystem>

#include "UiTestSupport.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"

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

}  // namespace
}  // namespace ui_test
