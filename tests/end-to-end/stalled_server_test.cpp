// The client program on a private X server while the API server takes a request and answers nothing:
// the window follows the pointer with real X input, a second click starts no second request, and a
// real click on the window's close button ends the program at once (its logout stalled too).
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/end-to-end/ClientOnScreenTest.h"

namespace {

constexpr const char* kPadList = "/pad/getPad.html";
constexpr const char* kPadListPath = "/marloauth/pad/getPad.html";
constexpr const char* kLogout = "/user/logout.html";

class StalledServerOnXvfb : public e2e::ClientOnScreenTest {
protected:
    // Signs the test user in and waits until the device list shows, its pad list answered.
    void SignIn(testx::WindowGeometry& g) {
        QuietNotices();
        ASSERT_TRUE(StartClientAndProbe(g)) << "no window named " << e2e::kClientWindowName;
        ASSERT_TRUE(TypeAndLogIn(g));
        ProbeDeviceList();
        ASSERT_TRUE(Eventually([&] { return !runner_.Api().RequestsTo(kPadListPath).empty(); }, 30000));
        testx::ScreenImage shot;
        ASSERT_TRUE(SteadyCapture(g, shot, [] { return true; }));
    }
    // A real click on the device list's refresh, whose pad list the server then holds.
    void StallARefresh(const testx::WindowGeometry& g) {
        runner_.Service().HoldReplies(kPadList);
        const POINT refresh = ScreenCentreOf(g, L"Button_RefreshService");
        ASSERT_GT(refresh.x, 0);
        ASSERT_TRUE(ClickApart(refresh.x, refresh.y));
        ASSERT_TRUE(Eventually([&] { return runner_.Service().WaitingReplies(kPadList) == 1; }, 30000));
    }
    // The window's pixels inside a control, as the screen shows them now.
    std::vector<std::uint32_t> Shown(const testx::WindowGeometry& g, RECT r) {
        testx::ScreenImage shot;
        std::vector<std::uint32_t> pixels;
        if (!x_.Capture(shot))
            return pixels;
        for (long y = r.top; y < r.bottom; ++y) {
            for (long x = r.left; x < r.right; ++x)
                pixels.push_back(shot.Pixel(g.x + int(x), g.y + int(y)));
        }
        return pixels;
    }
};

// While the refresh stalls, moving the pointer onto "我的订单" shows its hover look on the screen, and a
// second click on the refresh is dropped: once the answer comes, the server has seen one refresh.
TEST_F(StalledServerOnXvfb, WindowFollowsThePointerAndTakesNoSecondClickWhileItWaits) {
    testx::WindowGeometry g;
    SignIn(g);
    DuiLib::CControlUI* orders = probeDriver_->Find(L"Button_OrderList");
    ASSERT_NE(orders, nullptr);
    const RECT area = orders->GetPos();
    const std::vector<std::uint32_t> normal = Shown(g, area);
    ASSERT_FALSE(normal.empty());
    const std::size_t refreshes = runner_.Api().RequestsTo(kPadListPath).size();
    StallARefresh(g);

    const POINT refresh = ScreenCentreOf(g, L"Button_RefreshService");
    ASSERT_TRUE(ClickApart(refresh.x, refresh.y));
    const POINT onOrders = ScreenCentreOf(g, L"Button_OrderList");
    ASSERT_TRUE(x_.MoveTo(onOrders.x, onOrders.y));
    EXPECT_TRUE(Eventually([&] { return Shown(g, area) != normal; }, 20000))
        << "the hover look did not show while the window waited";
    testx::ScreenImage shot;
    const std::string png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-hover-while-waiting.png";
    ASSERT_TRUE(x_.Screenshot(png, shot));
    std::cout << "screenshot: " << png << "\n";
    EXPECT_EQ(runner_.Service().WaitingReplies(kPadList), 1) << "the request ended before the check";

    runner_.Service().ReleaseReplies(kPadList);
    ASSERT_TRUE(Eventually([&] { return runner_.Api().RequestsTo(kPadListPath).size() > refreshes; }, 30000));
    // Still once the window has settled: the click made meanwhile was not replayed.
    ASSERT_TRUE(SteadyCapture(g, shot, [] { return true; }));
    EXPECT_EQ(runner_.Api().RequestsTo(kPadListPath).size(), refreshes + 1);
}

// A real click on the close button while the refresh stalls, the logout held as well: the program
// ends within moments, cleanly, where waiting out the server would take minutes.
TEST_F(StalledServerOnXvfb, CloseButtonEndsTheProgramWhileARequestStalls) {
    testx::WindowGeometry g;
    SignIn(g);
    runner_.Service().HoldReplies(kLogout);
    StallARefresh(g);
    CloseAndExpectTheEnd(g);
    EXPECT_EQ(runner_.Service().WaitingReplies(kLogout) +
                  runner_.Api().RequestsTo("/marloauth/user/logout.html").size(),
              1u)
        << "the logout went out once";
    runner_.Service().ReleaseAllReplies();
}

}  // namespace
