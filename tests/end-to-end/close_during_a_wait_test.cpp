// The client program on a private X server, closed with a real click on its close button while it
// waits on servers that take a request and answer nothing: the exchange's request, and a payment's
// transfer while the window waits for the API client. What the close gave up shows no box, and the
// program ends within moments, cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/StallServer.h"
#include "tests/end-to-end/ClientOnScreenTest.h"

namespace {

constexpr const char* kLogout = "/user/logout.html";
constexpr const char* kExchange = "/pad/exChangeKpc.html";
constexpr const char* kPadListPath = "/marloauth/pad/getPad.html";
constexpr int kPayPort = 8680;

class CloseDuringAWaitOnXvfb : public e2e::ClientOnScreenTest {
protected:
    void TearDown() override {
        runner_.Service().ReleaseAllReplies();
        gateway_.Release();
        e2e::ClientOnScreenTest::TearDown();
        gateway_.Stop();
    }

    // The client's payment gateway is a server that answers nothing (the client reads its settings
    // when it starts).
    void StallTheGateway() {
        const std::string address = testbed::PickLoopbackAddress(8443, kPayPort);
        ASSERT_FALSE(address.empty());
        ASSERT_TRUE(gateway_.Start(address, kPayPort));
        const std::string path = runner_.Options().configPath;
        std::ifstream in(path);
        std::stringstream text;
        for (std::string line; std::getline(in, line);)
            text << (line.rfind("PayHost=", 0) == 0 ? "PayHost=" + address : line) << "\n";
        in.close();
        std::ofstream(path, std::ios::trunc) << text.str();
    }
    // Signs the test user in and waits until the device list shows, its pad list answered.
    void SignIn() {
        QuietNotices();
        ASSERT_TRUE(StartClientAndProbe(g_)) << "no window named " << e2e::kClientWindowName;
        ASSERT_TRUE(TypeAndLogIn(g_));
        ProbeDeviceList();
        ASSERT_TRUE(Eventually([&] { return !runner_.Api().RequestsTo(kPadListPath).empty(); }, 30000));
        ASSERT_TRUE(SteadyCapture(g_, shot_, [] { return true; }));
    }
    // A real click on a control of the page the probe shows; then the window once it changed and holds
    // still.
    void ClickAndSettle(const wchar_t* name) { ClickAndSettle(probeDriver_->CentreOf(name)); }
    void ClickAndSettle(POINT at) {
        ASSERT_GT(at.x, 0);
        const testx::ScreenImage before = shot_;
        ASSERT_TRUE(ClickApart(g_.x + at.x, g_.y + at.y));
        ASSERT_TRUE(SteadyCapture(g_, shot_, [&] { return !SameWindow(before, shot_, g_); }));
        ClickHandled();
    }
    // Whether two captures differ inside a rectangle of the window.
    bool Differs(const testx::ScreenImage& a, const testx::ScreenImage& b, RECT r) const {
        for (long y = r.top; y < r.bottom; ++y) {
            for (long x = r.left; x < r.right; ++x) {
                if (a.Pixel(g_.x + int(x), g_.y + int(y)) != b.Pixel(g_.x + int(x), g_.y + int(y)))
                    return true;
            }
        }
        return false;
    }
    // The second pad's details on the device list, where its exchange and renewal buttons are.
    void OpenPadDetails() {
        ClickAndSettle(L"Option_Service2");
        if (auto* details = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_List"))) {
            details->SelectItem(1);
            probeDriver_->Layout();
        }
    }
    testx::WindowGeometry g_;
    testx::ScreenImage shot_;
    stall_test::StallServer gateway_;
};

// 立即兑换 while the server holds the exchange's reply, then the close button: the exchange given up
// for the close opens no "兑换失败!" box over the closing window, and the program ends.
TEST_F(CloseDuringAWaitOnXvfb, ExchangeGivenUpByTheCloseShowsNothing) {
    SignIn();
    OpenPadDetails();
    ClickAndSettle(L"Button_ExChange");
    ProbeServicePage(6);
    const POINT days = probeDriver_->CentreOf(L"Edit_Count");
    ASSERT_GT(days.x, 0);
    ASSERT_TRUE(ClickApart(g_.x + days.x, g_.y + days.y) && x_.Type("1"));
    ASSERT_TRUE(SteadyCapture(g_, shot_, [] { return true; }));
    runner_.Service().HoldReplies(kExchange);
    runner_.Service().HoldReplies(kLogout);
    const POINT apply = ScreenCentreOf(g_, L"Button_ExChange_Apply");
    ASSERT_GT(apply.x, 0);
    ASSERT_TRUE(ClickApart(apply.x, apply.y));
    ASSERT_TRUE(Eventually([&] { return runner_.Service().WaitingReplies(kExchange) == 1; }, 30000));
    // The close button's click ends the program; a box over the closing window would hold it in the
    // box's loop, or in a join of the pay thread, for good, out of sight.
    CloseAndExpectTheEnd(g_);
}

// A payment whose gateway answers nothing, then the main menu's button (the device list asks for the
// balance, which waits for the payment's transfer), then the close button: the close gives the
// transfers up, the pay thread's failure that reaches the window first opens no "支付失败！" box, and
// the program ends (the window's end joins the pay thread, which no handler holds any more).
TEST_F(CloseDuringAWaitOnXvfb, PaymentGivenUpByTheCloseShowsNothing) {
    StallTheGateway();
    SignIn();
    OpenPadDetails();
    ClickAndSettle(L"Button_Charge");
    ProbeServicePage(4);
    const RECT goods = probeDriver_->Find(L"List_Goods")->GetPos();
    ClickAndSettle(POINT{goods.left + 100, goods.top + 17});
    ClickAndSettle(L"Button_Apply_Order");
    if (auto* charge = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_charge"))) {
        charge->SelectItem(1);
        probeDriver_->Layout();
    }
    const RECT payTypes = probeDriver_->Find(L"ChargeType_List")->GetPos();
    ClickAndSettle(POINT{payTypes.left + 14, payTypes.top + 2 * (56 + 8) + 28});
    const POINT pay = ScreenCentreOf(g_, L"Button_Charge_Apply");
    ASSERT_GT(pay.x, 0);
    ASSERT_TRUE(ClickApart(pay.x, pay.y));
    ASSERT_TRUE(gateway_.WaitForStalled(1)) << "the payment never reached the gateway";
    ClickHandled();
    runner_.Service().HoldReplies(kLogout);
    // The device list shows under the payment's wait popup (whose animation never holds still) once
    // the main menu's click is taken; its balance then waits.
    ProbeDeviceList();
    RECT card = probeDriver_->Find(L"Option_Service1")->GetPos();
    card.bottom = (card.top + card.bottom) / 2;
    testx::ScreenImage before;
    ASSERT_TRUE(x_.Capture(before));
    const POINT menu = ScreenCentreOf(g_, L"Button_MainMenu");
    ASSERT_GT(menu.x, 0);
    ASSERT_TRUE(ClickApart(menu.x, menu.y));
    ASSERT_TRUE(Eventually([&] { return x_.Capture(shot_) && Differs(before, shot_, card); }, 30000))
        << "the device list did not come";
    // The close button's click ends the program; a box over the closing window would hold it in the
    // box's loop, or in a join of the pay thread, for good, out of sight.
    CloseAndExpectTheEnd(g_);
}

}  // namespace
