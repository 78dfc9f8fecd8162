// The double-click on a pad: the first-use bonus, the refusal of an expired pad, the player page and
// the control link's connect, its failure, and the road ending when the session ends inside a box.
#include <chrono>
#include <thread>

#include "DeviceListSupport.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kBonus = L"第一次控制设备，晶贝赠送成功！";
constexpr const wchar_t* kRefusal = L"你的设备可用时间不够，请充值！";

class DeviceListStart : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        ASSERT_TRUE(node_.Start("127.0.0.1"));
    }
    void TearDown() override {
        GetControlLink().Close();
        SignedInTest::TearDown();
        node_.Stop();
    }
    // Signs in with pads whose control node is the testbed's.
    void SignInAtNode(const std::vector<PadSpec>& pads) {
        padReply_ = PadsReply(pads, node_.Address(), node_.Port());
        SignIn(padReply_.c_str());
    }
    bool NodeSawLogin() {
        return node_.WaitUntil([&] { return !node_.Logins().empty(); }, 10s);
    }
    // The device list is back as after a reset: no session state left.
    void ExpectCleanDeviceList() {
        EXPECT_FALSE(frame_->IsPlaying());
        EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
        EXPECT_EQ(MainTab(), MAIN_TAB_SERVICE);
        EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
        EXPECT_EQ(Devices()->SelectedSlot(), -1);
        EXPECT_EQ(Devices()->CurrentPage(), 0);
        EXPECT_FALSE(driver_->IsVisible(L"Label_VideoSpeedShow"));
    }

    testbed::ControlNode node_;
};

TEST_F(DeviceListStart, DoubleClickStartsTheSessionWithTheBonusOnlyOnce) {
    std::vector<PadSpec> pads = NumberedPads(2);
    SignInAtNode(pads);
    boxes_.Expect(kBonus, L"提示", IDOK);
    ASSERT_TRUE(driver_->DoubleClick(Slot(2)));
    EXPECT_EQ(Devices()->SelectedSlot(), 1);
    EXPECT_EQ(GetSessionStore().GetCurrentPadCode(), "P02");
    EXPECT_TRUE(frame_->IsPlaying());
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    ASSERT_TRUE(NodeSawLogin());
    const auto requests = World().server().RequestsTo(kPadLoginTaskPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].form.at("padCode"), "P02");

    // Back to the list and again: the task is refused now, so no box, and the session starts.
    GetControlLink().Close();
    frame_->ResetPlayState(true);
    ASSERT_TRUE(driver_->DoubleClick(Slot(2)));
    EXPECT_TRUE(frame_->IsPlaying());
    EXPECT_EQ(World().RequestCount(kPadLoginTaskPath), 2u);
    EXPECT_TRUE(node_.WaitUntil([&] { return node_.Logins().size() == 2; }, 10s));
}

TEST_F(DeviceListStart, ExpiredPadGetsTheBonusThenTheRefusalAndNoConnect) {
    std::vector<PadSpec> pads = NumberedPads(1);
    pads[0].recovery = "0";
    pads[0].recoveryDays = 4;
    SignInAtNode(pads);
    boxes_.Expect(kBonus, L"提示", IDOK);
    boxes_.Expect(kRefusal, L"提示", IDOK);
    ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_DEVICES);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(node_.AcceptedConnections(), 0);
}

// A failed connect after the player page was shown: the box with the link's text, then the device
// list as after a reset, with nothing of the session left.
TEST_F(DeviceListStart, FailedConnectShowsTheLinkTextAndReturnsToACleanList) {
    std::vector<PadSpec> pads = NumberedPads(5);
    pads[4].control = "NO-SUCH-NODE";  // the pad list names a node the control list lacks
    SignInAtNode(pads);
    ASSERT_TRUE(driver_->Click(L"Button_RightPage"));
    boxes_.Expect(kBonus, L"提示", IDOK);
    boxes_
        .Expect(L"连接服务器失败!" + GetControlLinkErrorText(CControlLink::ERR_CONTROL_NODE_NOT_FOUND),
                L"提示", IDOK)
        .OnOpen([&] { EXPECT_TRUE(frame_->IsPlaying()); });
    ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
    ExpectCleanDeviceList();
    EXPECT_EQ(node_.AcceptedConnections(), 0);
    EXPECT_EQ(boxes_.Shown().back().text, L"连接服务器失败!找不到控制节点");
}

// A node that refuses the connection fails later, on the link's own road: the main window's box and
// the clean device list.
TEST_F(DeviceListStart, RefusedNodeEndsInTheCleanListToo) {
    SignInAtNode(NumberedPads(1));
    node_.SetRefuse(true);
    boxes_.Expect(kBonus, L"提示", IDOK);
    boxes_.Expect(L"连接服务器失败", AppCaption(), IDOK);
    ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
    for (int i = 0; i < 1000 && boxes_.Remaining() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
        driver_->Pump();
    }
    EXPECT_EQ(boxes_.Remaining(), 0u);
    ExpectCleanDeviceList();
}

TEST_F(DeviceListStart, ExpiredSessionOnTheTaskRequestStartsNothing) {
    SignInAtNode(NumberedPads(1));
    World().Reply(kPadLoginTaskPath, kExpired);
    boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
    ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
    driver_->Pump();
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(node_.AcceptedConnections(), 0);
}

// A logout or a session timeout while a box of the road is open ends the road there.
TEST_F(DeviceListStart, SessionEndingInsideABoxEndsTheRoad) {
    const struct {
        const char* label;
        const wchar_t* box;
        bool expiredPad;
        bool timeout;  // else a logout
    } cases[] = {
        {"logout in the bonus box", kBonus, false, false},
        {"timeout in the bonus box", kBonus, false, true},
        {"logout in the connect failure box", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ResetServiceUser();
        std::vector<PadSpec> pads = NumberedPads(1);
        if (c.box == nullptr)
            pads[0].control = "NO-SUCH-NODE";
        SignInAtNode(pads);
        auto endSession = [&] {
            if (c.timeout) {
                boxes_.Expect(L"会话超时，请重新登录！", AppCaption(), IDOK);
                Send(WM_SESSION_TIMEOUT);
            } else {
                Command(PAGE_CMD_LOGOUT, 0);
            }
        };
        if (c.box != nullptr) {
            boxes_.Expect(c.box, L"提示", IDOK).OnOpen(endSession);
        } else {
            boxes_.Expect(kBonus, L"提示", IDOK);
            boxes_.Expect(L"连接服务器失败!找不到控制节点", L"提示", IDOK).OnOpen(endSession);
        }
        ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
        driver_->Pump();
        EXPECT_EQ(boxes_.Remaining(), 0u);
        EXPECT_FALSE(frame_->IsLoggedIn());
        EXPECT_FALSE(frame_->IsPlaying());
        EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(node_.AcceptedConnections(), 0);
        World().server().ClearReplies();
    }
}

TEST_F(DeviceListStart, ListItemButtonStartsTheSelectedPadWithoutTheTask) {
    std::vector<PadSpec> pads = NumberedPads(2);
    pads[0].recovery = "0";  // not tested on this road
    SignInAtNode(pads);
    NotifyOf(L"Button_ListItem", L"dbclick");  // nothing selected
    EXPECT_FALSE(frame_->IsPlaying());
    ASSERT_TRUE(driver_->Click(Slot(1)));
    ASSERT_TRUE(driver_->DoubleClick(L"Button_ListItem"));
    EXPECT_TRUE(frame_->IsPlaying());
    EXPECT_EQ(World().RequestCount(kPadLoginTaskPath), 0u);
    ASSERT_TRUE(NodeSawLogin());
    EXPECT_EQ(GetSessionStore().GetCurrentPadCode(), "P01");
}

}  // namespace
}  // namespace ui_test
