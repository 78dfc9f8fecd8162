// Servers that accept a request and then never answer it, on a new connection or on one kept from
// earlier requests: the window stays alive while a page waits for one (it repaints, follows the
// pointer, takes the live picture, starts no second request), and close and logout give up whatever
// is in flight instead of waiting it out.
#include <condition_variable>
#include <cstring>

#include "UiTestSupport.h"
#include "platform/win/WindowHost.h"
#include "session/StreamPlayer.h"
#include "tests/StallServer.h"
#include "ui/ChargePageUI.h"

namespace ui_test {
namespace {

using stall_test::StallServer;

constexpr const char* kBuyPath = "/marloauth/order/buy.html";
constexpr const char* kGatewayPath = "/gateway.html";
constexpr int kRowQr = 2;
// Far below the transfer time-out (120 s) that a wait out would take, far above a second on a loaded
// machine.
constexpr auto kEndsAtOnce = std::chrono::seconds(15);

// What the window last put on the screen inside one rectangle, as the display would show it.
class ScreenRecorder : public IWindowHost {
public:
    ScreenRecorder(HWND hwnd, RECT area) : hwnd_(hwnd), area_(area) { SetWindowHost(this); }
    ~ScreenRecorder() override { SetWindowHost(nullptr); }

    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowChanged(HWND) override {}
    void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override {
        if (hwnd != hwnd_ || area_.right > width || area_.bottom > height)
            return;
        std::vector<std::uint32_t> part;
        for (long y = area_.top; y < area_.bottom; ++y) {
            for (long x = area_.left; x < area_.right; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, pixels + y * stride + x * 4, sizeof pixel);
                part.push_back(pixel);
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_ = std::move(part);
        }
        changed_.notify_all();
    }
    std::vector<std::uint32_t> Shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    // Waits until the screen shows something else in the rectangle than before.
    bool WaitForChangeFrom(const std::vector<std::uint32_t>& before) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return !shown_.empty() && shown_ != before; });
    }

private:
    HWND hwnd_;
    RECT area_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> shown_;
};

enum class Stall { NewConnection, KeptConnection };

struct StallCase {
    const char* label;
    Stall stall;
};

const StallCase kStalls[] = {
    {"new connection", Stall::NewConnection},
    {"kept connection", Stall::KeptConnection},
};

class StalledServer : public MainWindowTest, public ::testing::WithParamInterface<StallCase> {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        urls_ = GetSessionStore().GetUrlTable();
        stallAddress_ = testbed::PickLoopbackAddress();
        ASSERT_FALSE(stallAddress_.empty());
    }
    void TearDown() override {
        stall_->Release();
        World().service().ReleaseAllReplies();
        GetSessionStore().GetUrlTable() = urls_;
        MainWindowTest::TearDown();
        stall_->Stop();
    }

    CChargePageUI* Page() const { return frame_->GetChargePage(); }

    // Every address of the table that starts with origin goes to the stall server's port instead.
    void SendToStallServer(const std::string& origin, int port) {
        const std::string scheme = origin.substr(0, origin.find("://") + 3);
        for (std::string& url : GetSessionStore().GetUrlTable().slots) {
            if (url.compare(0, origin.size(), origin) == 0)
                url = scheme + stallAddress_ + ":" + std::to_string(port) + url.substr(origin.size());
        }
    }

    // Signs in, opens the charge page and chooses the first goods.
    void ChooseGoods() {
        SignIn();
        Command(PAGE_CMD_CHARGE, 0);
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
        ClickInRow(L"List_Goods", 0, L"GoodList_GoodsName");
    }
    // The order request ("提交订单") will stall on a connection of the case's kind.
    void StallTheOrder(Stall stall) {
        if (stall == Stall::NewConnection) {
            ASSERT_TRUE(stall_->Start(stallAddress_, World().server().Options().apiPort));
            SendToStallServer(World().server().ApiOrigin(), World().server().Options().apiPort);
        } else {
            World().service().HoldReplies("/order/buy.html");
        }
    }
    // Until the order request reached the server and waits there.
    bool OrderStalls(Stall stall) {
        if (stall == Stall::NewConnection)
            return stall_->WaitForStalled(1);
        for (int i = 0; i < 3000 && World().service().WaitingReplies("/order/buy.html") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return World().service().WaitingReplies("/order/buy.html") > 0;
    }
    // Order requests that reached the server: answered or still held.
    int OrderRequests(Stall stall) const {
        if (stall == Stall::NewConnection)
            return stall_->Stalled();
        return static_cast<int>(World().RequestCount(kBuyPath)) +
               World().service().WaitingReplies("/order/buy.html");
    }
    void ReleaseTheOrder(Stall stall) {
        if (stall == Stall::NewConnection)
            stall_->Release();
        else
            World().service().ReleaseReplies("/order/buy.html");
    }

    // Input as the display delivers it: posted to the window's queue.
    void PostClick(POINT at) {
        const LPARAM where = MAKELPARAM(at.x, at.y);
        PostMessageW(hwnd_, WM_MOUSEMOVE, 0, where);
        PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(hwnd_, WM_LBUTTONUP, 0, where);
    }

    UrlTable urls_;
    std::string stallAddress_;
    std::unique_ptr<StallServer> stall_ = std::make_unique<StallServer>();
};

// While the order request stalls: the pointer moved onto "返回" shows its hover look on the screen, the
// stream worker's pictures are taken as they come, and a second click on "提交订单" is dropped, so the
// server sees one order only, also once the request has ended and the queue has been run.
TEST_P(StalledServer, WindowStaysAliveWhileAPageWaits) {
    const Stall stall = GetParam().stall;
    ChooseGoods();
    driver_->Layout();
    const RECT back = driver_->Find(L"Button_Charge_back")->GetPos();
    const POINT apply = driver_->CentreOf(L"Button_Apply_Order");
    const POINT onBack{(back.left + back.right) / 2, (back.top + back.bottom) / 2};
    ScreenRecorder screen(hwnd_, back);
    driver_->PaintNow();
    const std::vector<std::uint32_t> normalLook = screen.Shown();
    ASSERT_FALSE(normalLook.empty());
    StallTheOrder(stall);
    if (stall == Stall::NewConnection)
        boxes_.Expect(L"提交订单失败!", L"提示", IDOK);

    std::atomic<bool> stalled{false}, hoverShown{false}, pictureTaken{false};
    std::thread user([&] {
        stalled = OrderStalls(stall);
        if (!stalled)
            return ReleaseTheOrder(stall);
        PostClick(apply);
        PostMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(onBack.x, onBack.y));
        hoverShown = screen.WaitForChangeFrom(normalLook);
        std::vector<std::uint8_t> pixels(64 * 36 * 4, 0x80);
        bool handled = false;
        SendMessageW(hwnd_, WM_VIDEO_SIZE, 64, 36);
        auto* frame = new VideoFrame{pixels.data(), static_cast<std::int32_t>(pixels.size()), 40};
        SendMessageW(hwnd_, WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(frame), 0, &handled);
        if (!handled)
            delete frame;
        // Still stalled: all of it happened while the request waited.
        pictureTaken = handled && OrderRequests(stall) == 1;
        ReleaseTheOrder(stall);
    });
    ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
    JoinServicingSends(user);
    ASSERT_TRUE(stalled) << "the order never reached the server";
    EXPECT_TRUE(hoverShown) << "the window did not repaint the hover look while it waited";
    EXPECT_TRUE(pictureTaken) << "the stream worker's picture was not taken while the window waited";
    driver_->Pump();
    EXPECT_EQ(OrderRequests(stall), 1) << "the click made while the window waited was replayed";
    EXPECT_EQ(Page()->CurrentItem(), stall == Stall::KeptConnection ? 1 : 0);
}

// The window is closed while the order request stalls, by the desktop (WM_CLOSE) or by a click on its
// own close button: the request is given up at once without a box of the page, and the window goes,
// its logout given up as well when the server stalls it too.
TEST_P(StalledServer, CloseDuringAStalledRequestEndsAtOnce) {
    const Stall stall = GetParam().stall;
    for (const bool closeButton : {false, true}) {
        SCOPED_TRACE(closeButton ? "the window's close button" : "the desktop's close");
        CloseWindow();
        OpenWindow();
        World().server().ClearRequests();
        stall_ = std::make_unique<StallServer>();
        GetSessionStore().GetUrlTable() = urls_;
        ChooseGoods();
        driver_->Layout();
        const POINT closeAt = driver_->CentreOf(L"closebtn");
        StallTheOrder(stall);
        std::atomic<bool> stalled{false};
        std::chrono::steady_clock::time_point closed{};
        std::thread user([&] {
            stalled = OrderStalls(stall);
            closed = std::chrono::steady_clock::now();
            if (closeButton)
                PostClick(closeAt);
            else
                PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            if (!stalled)
                ReleaseTheOrder(stall);
        });
        ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
        JoinServicingSends(user);
        ASSERT_TRUE(stalled) << "the order never reached the server";
        driver_->Pump();
        EXPECT_FALSE(IsWindow(hwnd_));
        EXPECT_LT(std::chrono::steady_clock::now() - closed, kEndsAtOnce);
        if (stall == Stall::NewConnection) {
            EXPECT_EQ(stall_->Stalled(), 2) << "the order and the logout, each once";
        } else {
            EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
            // The held order is let go: it was sent once.
            ReleaseTheOrder(stall);
            EXPECT_TRUE(WaitFor([] { return World().RequestCount(kBuyPath) > 0; }));
            EXPECT_EQ(World().RequestCount(kBuyPath), 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledServer, ::testing::ValuesIn(kStalls),
                         [](const ::testing::TestParamInfo<StallCase>& p) {
                             return CaseName(p.param.label);
                         });

// A payment whose gateway stalls (a new connection that gets nothing, or the kept connection of an
// earlier payment) holds neither logout nor close: the pay thread's transfer is given up and the
// thread ends, the wait popup goes, and no result of the payment shows.
TEST_P(StalledServer, LogoutAndCloseGiveUpAStalledPayment) {
    const Stall stall = GetParam().stall;
    const testbed::ApiServerOptions& options = World().server().Options();
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "logout");
        if (!IsWindow(hwnd_))
            OpenWindow();
        stall_ = std::make_unique<StallServer>();
        ASSERT_TRUE(stall_->Start(
            stallAddress_, options.payPort,
            stall == Stall::KeptConnection ? R"({"resultCode":0,"resultInfo":"weixin://first"})" : ""));
        GetSessionStore().GetUrlTable() = urls_;
        SendToStallServer(World().server().PayOrigin(), options.payPort);
        ChooseGoods();
        ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
        ASSERT_EQ(Page()->CurrentItem(), 1);
        ClickInRow(L"ChargeType_List", kRowQr, L"Option_ChargeType_Choose");
        if (stall == Stall::KeptConnection) {
            // The first payment is answered on the connection the second one then stalls on.
            ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
            ASSERT_TRUE(WaitFor([&] { return !Page()->HasPayments() && Page()->RunningPayThreads() == 0; }));
            driver_->Pump();
            ASSERT_EQ(Page()->CurrentItem(), 2);
            ASSERT_TRUE(driver_->Click(L"Button_Charge_back"));
        }
        ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
        ASSERT_TRUE(stall_->WaitForStalled(1));
        ASSERT_EQ(Page()->RunningPayThreads(), 1);
        const auto start = std::chrono::steady_clock::now();
        if (close) {
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            driver_->Pump();
            EXPECT_FALSE(IsWindow(hwnd_));
        } else {
            Command(PAGE_CMD_LOGOUT, 1);
            EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
            EXPECT_TRUE(WaitFor([&] { return Page()->RunningPayThreads() == 0; }));
            driver_->Pump();
            EXPECT_FALSE(frame_->IsWaitPopupShown());
            EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, kEndsAtOnce);
        EXPECT_EQ(World().RequestCount(kLogoutPath), close ? 2u : 1u);
    }
}

}  // namespace
}  // namespace ui_test
