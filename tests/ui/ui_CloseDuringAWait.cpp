// The window closed by the desktop while it waits, against servers that take a request and answer
// nothing: a page's request, a payment's transfer, the control node's name lookup. What the close gave
// up reports nothing (no box, no page shown), and the window is gone at once.
#include <chrono>
#include <thread>

#include "AccountTestSupport.h"
#include "DeviceListSupport.h"
#include "session/ControlLink.h"
#include "tests/StallServer.h"
#include "ui/ChargePageUI.h"

namespace ui_test {
namespace {

using stall_test::StallServer;
using namespace std::chrono_literals;

// Far below the transfer time-out (120 s) that a wait out would take, far above a second on a loaded
// machine.
constexpr auto kEndsAtOnce = 15s;
constexpr int kRowQr = 2;

// The desktop's close, once the condition holds (on a thread of its own, since the window's thread
// is inside the page's handler meanwhile).
class Desktop {
public:
    Desktop(HWND hwnd, std::function<bool()> when)
        : thread_([this, hwnd, when = std::move(when)] {
              reached_ = when();
              closedAt_ = std::chrono::steady_clock::now();
              PostMessageW(hwnd, WM_CLOSE, 0, 0);
          }) {}
    // Joined answering sent messages; true when the condition was reached.
    bool Join() {
        JoinServicingSends(thread_);
        return reached_;
    }
    std::chrono::steady_clock::duration SinceClose() const {
        return std::chrono::steady_clock::now() - closedAt_;
    }

private:
    std::atomic<bool> reached_{false};
    std::chrono::steady_clock::time_point closedAt_{};
    std::thread thread_;
};

class CloseDuringAWait : public AccountPageTest {
public:
    void SetUp() override {
        AccountPageTest::SetUp();
        urls_ = GetSessionStore().GetUrlTable();
        stallAddress_ = testbed::PickLoopbackAddress();
        ASSERT_FALSE(stallAddress_.empty());
    }
    void TearDown() override {
        api_.Release();
        pay_.Release();
        GetSessionStore().GetUrlTable() = urls_;
        AccountPageTest::TearDown();
        api_.Stop();
        pay_.Stop();
    }

    // Every request whose address holds path goes to the API's (or the gateway's) silent server.
    void Stall(const std::string& path, bool gateway = false) {
        StallServer& server = gateway ? pay_ : api_;
        const testbed::ApiServerOptions& options = World().server().Options();
        const int port = gateway ? options.payPort : options.apiPort;
        if (!(gateway ? payStarted_ : apiStarted_)) {
            ASSERT_TRUE(server.Start(stallAddress_, port));
            (gateway ? payStarted_ : apiStarted_) = true;
        }
        for (std::string& url : GetSessionStore().GetUrlTable().slots) {
            const std::size_t host = url.find("://");
            if (host == std::string::npos || url.find(path) == std::string::npos)
                continue;
            const std::size_t rest = url.find('/', host + 3);
            url = url.substr(0, host + 3) + stallAddress_ + ":" + std::to_string(port) + url.substr(rest);
        }
    }
    // The window's last moments: the close queued by the desktop is taken, and the window goes.
    void ExpectGoneAtOnce(const Desktop& desktop) {
        driver_->Pump();
        EXPECT_FALSE(IsWindow(hwnd_));
        EXPECT_LT(desktop.SinceClose(), kEndsAtOnce);
    }

    void OpenExchange() {
        Command(PAGE_CMD_EXCHANGE, reinterpret_cast<LPARAM>("PAD0001"));
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_EXCHANGE);
        Type(L"Edit_Count", L"1");
    }

    StallServer api_;
    StallServer pay_;
    bool apiStarted_ = false;
    bool payStarted_ = false;

private:
    UrlTable urls_;
    std::string stallAddress_;
};

struct Road {
    const char* label;
    const char* stalledPath;
    const wchar_t* button;
    void (*prepare)(CloseDuringAWait&);
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.label;
}

const Road kRoads[] = {
    {"exchange", kExchangePath, L"Button_ExChange_Apply", [](CloseDuringAWait& t) { t.OpenExchange(); }},
    {"check-in", kAttendancePath, L"Button_DailyAttendance", [](CloseDuringAWait&) {}},
    {"orders", kOrdersPath, L"Button_OrderList", [](CloseDuringAWait&) {}},
    {"device list refresh", kPadPath, L"Button_RefreshService", [](CloseDuringAWait&) {}},
};

class CloseDuringAPagesRequest : public CloseDuringAWait, public ::testing::WithParamInterface<Road> {};

// A page's request on the UI thread stalls and the desktop closes the window: the request comes back
// given up, the page shows nothing of it (no failure box), and the window is gone at once.
TEST_P(CloseDuringAPagesRequest, ShowsNothingAndTheWindowGoes) {
    const Road& road = GetParam();
    SignInWithBalance(100);
    road.prepare(*this);
    Stall(road.stalledPath);
    Desktop desktop(hwnd_, [this] { return api_.WaitForStalled(1); });
    ASSERT_TRUE(driver_->Click(road.button));
    ASSERT_TRUE(desktop.Join()) << "the request never reached the server";
    ExpectGoneAtOnce(desktop);
}

INSTANTIATE_TEST_SUITE_P(Roads, CloseDuringAPagesRequest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& p) { return CaseName(p.param.label); });

// A payment's transfer stalls at the gateway and the desktop closes the window just as the user goes
// back to the device list (whose balance waits for the payment's transfer to give the API client
// back): the close
// gives the transfers up, and the pay thread's failure, which reaches the window before the queued
// close does, shows no box; the window goes at once.
TEST_F(CloseDuringAWait, APaymentGivenUpByTheCloseShowsNothing) {
    SignIn();
    Command(PAGE_CMD_CHARGE, 0);
    ASSERT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
    CChargePageUI* page = frame_->GetChargePage();
    ClickInRow(L"List_Goods", 0, L"GoodList_GoodsName");
    ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
    ASSERT_EQ(page->CurrentItem(), 1);
    ClickInRow(L"ChargeType_List", kRowQr, L"Option_ChargeType_Choose");
    Stall("/gateway.html", true);
    ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
    ASSERT_TRUE(pay_.WaitForStalled(1));
    ASSERT_EQ(page->RunningPayThreads(), 1);

    Desktop desktop(hwnd_, [] { return true; });
    ASSERT_TRUE(desktop.Join());
    // The wait popup covers the pages; the main menu's button above it takes the user back to the
    // device list, which asks for the balance.
    ASSERT_TRUE(driver_->Click(L"Button_MainMenu"));
    // The pay thread's result is sent: it is taken before the close, as sent messages are.
    ASSERT_TRUE(WaitFor([&] { return page->RunningPayThreads() == 0; }));
    ExpectGoneAtOnce(desktop);
}

class CloseDuringTheLookup : public SignedInTest {
protected:
    void TearDown() override {
        GetControlLink().SetHostResolver(nullptr);
        GetControlLink().Close();
        SignedInTest::TearDown();
    }
};

// The control node's name lookup is slow and the desktop closes the window meanwhile: the lookup is
// given up and reports nothing: no "连接服务器失败!" box, and the device list does not come back under
// the closing window.
TEST_F(CloseDuringTheLookup, ShowsNothingAndTheWindowGoes) {
    std::atomic<bool> lookingUp{false};
    GetControlLink().SetHostResolver([&](const std::string&, std::chrono::steady_clock::time_point deadline,
                                         const std::atomic<bool>* proceed, in_addr*) {
        lookingUp = true;
        while (std::chrono::steady_clock::now() < deadline && (proceed == nullptr || proceed->load()))
            std::this_thread::sleep_for(1ms);
        return false;
    });
    padReply_ = PadsReply(NumberedPads(1), "node.control.test", 9);
    SignIn(padReply_.c_str());
    boxes_.Expect(L"第一次控制设备，晶贝赠送成功！", L"提示", IDOK);
    Desktop desktop(hwnd_, [&] {
        for (int i = 0; i < 30000 && !lookingUp.load(); ++i)
            std::this_thread::sleep_for(1ms);
        return lookingUp.load();
    });
    log_.seen.clear();
    ASSERT_TRUE(driver_->DoubleClick(Slot(1)));
    ASSERT_TRUE(desktop.Join()) << "no lookup began";
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    EXPECT_EQ(log_.Count(WM_PAGE_COMMAND, PAGE_CMD_DEVICE_LIST), 0);
    driver_->Pump();
    EXPECT_FALSE(IsWindow(hwnd_));
    EXPECT_LT(desktop.SinceClose(), kEndsAtOnce);
}

}  // namespace
}  // namespace ui_test
