// Every page of the signed-in client on a private X server, reached as a user reaches it: real clicks
// on the places the skin gives, and a screenshot of each page once it holds still. The pictures go to
// the build folder ("page-*.png"); the ones kept beside this test (screenshots/) were looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "session/ControlFrames.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "tests/end-to-end/ClientOnScreen.h"

namespace {

constexpr std::uint32_t kPanel = 0x2F3E4E;

class PageTour : public ::testing::Test, protected e2e::ClientOnScreen {
protected:
    void SetUp() override {
        std::string why;
        if (!CanRun(why))
            GTEST_SKIP() << why;
        std::string error;
        ASSERT_TRUE(Prepare(error)) << error;
    }
    void TearDown() override {
        if (HasFailure() && !clientLog_.empty())
            std::cerr << "client output:\n" << e2e::ReadTextFile(clientLog_) << "\n";
    }

    static std::string PngPath(const std::string& name) {
        return std::string(OSTREL_E2E_OUTPUT_DIR) + "/page-" + name + ".png";
    }
    std::uint32_t At(POINT windowPoint) const {
        return shot_.Pixel(g_.x + windowPoint.x, g_.y + windowPoint.y);
    }
    // Whether two screenshots show the window alike (every third pixel), but for the notice bell,
    // which flickers while notices are unread.
    bool SameWindow(const testx::ScreenImage& a, const testx::ScreenImage& b) const {
        if (a.width != b.width)
            return false;
        for (int y = g_.y; y < g_.y + g_.height; y += 3) {
            for (int x = g_.x; x < g_.x + g_.width; x += 3) {
                const bool bell = x >= g_.x + bell_.left && x < g_.x + bell_.right && y >= g_.y + bell_.top &&
                                  y < g_.y + bell_.bottom;
                if (!bell && a.Pixel(x, y) != b.Pixel(x, y))
                    return false;
            }
        }
        return true;
    }
    // The page once it holds still and shows what shows tells; kept as page-<name>.png.
    bool Show(
        const std::string& name, const std::function<bool()>& shows = [] { return true; }) {
        const std::string png = PngPath(name);
        const bool ok = Eventually([&] { return SteadyScreenshot(png, g_, shot_) && shows(); }, 30000);
        std::cout << "screenshot: " << png << "\n";
        return ok;
    }
    // A real click at a point of the window (apart from the last by more than the double-click time);
    // then the page once it changed and holds still.
    bool ClickAndShow(POINT windowPoint, const std::string& name, int clicks = 1) {
        if (windowPoint.x <= 0)
            return false;
        const testx::ScreenImage before = shot_;
        usleep(800 * 1000);
        if (!x_.Click(g_.x + windowPoint.x, g_.y + windowPoint.y, 1, clicks))
            return false;
        return Show(name, [&] { return !SameWindow(before, shot_); });
    }
    POINT Centre(const wchar_t* name) { return probeDriver_->CentreOf(name); }
    RECT Rect(const wchar_t* name) {
        DuiLib::CControlUI* control = probeDriver_->Find(name);
        return control ? control->GetPos() : RECT{};
    }
    // The service panel's colour where the panel is (the notice window veils it).
    bool PanelShows() const { return shot_.Pixel(g_.x + 20, g_.y + g_.height - 20) == kPanel; }
    bool PanelVeiled() const {
        const std::uint32_t p = shot_.Pixel(g_.x + 20, g_.y + g_.height - 20);
        auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
        return near(int(p >> 16), 0xC1) && near(int((p >> 8) & 0xFF), 0xC8) && near(int(p & 0xFF), 0xCF);
    }

    testx::WindowGeometry g_;
    testx::ScreenImage shot_;
    RECT bell_{};
};

TEST_F(PageTour, EveryPageOfTheSignedInClient) {
    ASSERT_TRUE(StartClientAndProbe(g_));
    ASSERT_TRUE(Show("01-login"));
    // A wrong name typed first is selected with Ctrl+A and typed over: the sign-in below succeeds.
    const POINT name = ScreenCentreOf(g_, L"Edit_UserName");
    const POINT password = ScreenCentreOf(g_, L"Edit_Password");
    const POINT login = ScreenCentreOf(g_, L"Button_Login");
    ASSERT_GT(name.x, 0);
    ASSERT_TRUE(x_.Click(name.x, name.y) && x_.Type("someone-else") && x_.Key("ctrl+a") &&
                x_.Type(testbed::SimulatedService::kDefaultUserName));
    ASSERT_TRUE(x_.Click(password.x, password.y) && x_.Type(testbed::SimulatedService::kDefaultPassword));
    ASSERT_TRUE(Show("01-login-typed"));
    ASSERT_TRUE(x_.Click(login.x, login.y));
    const std::uint32_t brand = shot_.Pixel(g_.x + 20, g_.y + 300);
    EXPECT_TRUE(Eventually(
        [&] {
            return x_.Screenshot(PngPath("02-sign-in-wait"), shot_) &&
                   shot_.Pixel(g_.x + 20, g_.y + 300) != brand && !PanelShows();
        },
        10000));
    std::cout << "screenshot: " << PngPath("02-sign-in-wait") << "\n";

    // The unread notices come one at a time over the service area; "确定" shows the next, then closes.
    ProbeServicePage(1);
    bell_ = Rect(L"Button_Notice");
    const RECT area = Rect(L"ServiceWindow");
    ASSERT_GT(area.right - area.left, 500);
    const POINT confirm = PopupCentreOf(L"ShowNotice.xml", area, L"Button_Confirm");
    ASSERT_GT(confirm.x, 0);
    ASSERT_TRUE(Show("03-notice-first", [&] { return PanelVeiled(); })) << "no notice window";
    ASSERT_TRUE(ClickAndShow(confirm, "04-notice-second"));
    ASSERT_TRUE(PanelVeiled());
    ASSERT_TRUE(ClickAndShow(confirm, "05-device-list"));
    ASSERT_TRUE(PanelShows()) << "the notice window is still open";

    // A pad's details, and the exchange page from there.
    ASSERT_TRUE(ClickAndShow(Centre(L"Option_Service2"), "06-device-details"));
    if (auto* details = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_List"))) {
        details->SelectItem(1);
        probeDriver_->Layout();
    }
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_ExChange"), "07-exchange"));
    ProbeServicePage(6);
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_ExChange_back"), "08-device-list-again"));

    // Renewing the pad: the goods, an order with its pay types, the QR code.
    ProbeServicePage(1);
    ASSERT_TRUE(ClickAndShow(Centre(L"Option_Service2"), "09-device-details-again"));
    if (auto* details = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_List"))) {
        details->SelectItem(1);
        probeDriver_->Layout();
    }
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Charge"), "10-charge-goods"));
    ProbeServicePage(4);
    const RECT goods = Rect(L"List_Goods");
    ASSERT_TRUE(ClickAndShow(POINT{goods.left + 100, goods.top + 22}, "11-charge-goods-chosen"));
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Apply_Order"), "12-charge-order"));
    if (auto* charge = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_charge"))) {
        charge->SelectItem(1);
        probeDriver_->Layout();
    }
    const RECT payTypes = Rect(L"ChargeType_List");
    ASSERT_TRUE(
        ClickAndShow(POINT{payTypes.left + 14, payTypes.top + 2 * (56 + 8) + 28}, "13-charge-qr-chosen"));
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Charge_Apply"), "14-charge-qr"));

    // Orders, fault reports and the report form.
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_OrderList"), "15-orders"));
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Contact"), "16-fault-list"));
    ProbeServicePage(3);
    const RECT faults = Rect(L"FaultList");
    const POINT apply = Centre(L"Option_Fault_Apply");
    ASSERT_TRUE(ClickAndShow(POINT{faults.left + 100, faults.top + 26}, "17-fault-detail", 2));
    // The detail's back button takes the place of the two tabs.
    for (const wchar_t* tab : {L"Option_Fault_Info", L"Option_Fault_Apply"})
        probeDriver_->Find(tab)->SetVisible(false);
    probeDriver_->Find(L"Button_Tab_Fault")->SetVisible(true);
    probeDriver_->Layout();
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Tab_Fault"), "17-fault-list-again"));
    ASSERT_TRUE(ClickAndShow(apply, "18-fault-form"));

    // Applying for a pad: the two kinds, then the terms.
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_AddService"), "19-apply"));
    ProbeServicePage(0);
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_NormalDevice"), "20-terms"));

    // The notice list from the bell, and one notice's text with its links.
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_Notice"), "21-notice-list"));
    ASSERT_TRUE(PanelVeiled());
    const RECT list = PopupRectOf(L"ShowNotice.xml", area, L"switch_ShowNotice");  // the list fills its tab
    ASSERT_GT(list.right - list.left, 100);
    ASSERT_TRUE(ClickAndShow(POINT{list.left + 100, list.top + 24}, "22-notice-text", 2));
    ASSERT_TRUE(ClickAndShow(confirm, "23-notice-list-again"));
    ASSERT_TRUE(ClickAndShow(confirm, "24-notice-closed"));
    EXPECT_TRUE(PanelShows());
    ASSERT_EQ(runner_.Service().SuccessfulLogins(), 1);

    // A session on the first pad (free: the advertisement first), the quality menu, and back.
    testbed::ControlNode& node = runner_.Control();
    node.SetSelectAnswer({testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 3, 2)});
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_AddService"), "25-device-list"));  // "查看设备"
    ProbeServicePage(1);
    const POINT moreAtRest = Centre(L"Button_More");
    const std::uint32_t moreLook = At(POINT{moreAtRest.x - 12, moreAtRest.y - 8});
    const POINT first = Centre(L"Option_Service1");
    usleep(800 * 1000);
    ASSERT_TRUE(x_.Click(g_.x + first.x, g_.y + first.y, 1, 2));
    ASSERT_TRUE(Eventually(
        [&] {
            return x_.Screenshot(PngPath("26-first-use-box"), shot_) &&
                   shot_.Pixel(g_.x + g_.width / 2, g_.y + g_.height / 2) == 0xF7F7F7;
        },
        30000))
        << "no bonus box";
    std::cout << "screenshot: " << PngPath("26-first-use-box") << "\n";
    ASSERT_TRUE(x_.Key("Escape"));
    testbed::LivePad* pad = runner_.Pad();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(node.WaitUntil([&] { return pad->Publishing(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(Eventually(
        [&] {
            return x_.Screenshot(PngPath("27-queue"), shot_) &&
                   shot_.Pixel(g_.x + 20, g_.y + g_.height - 20) == 0xF2F4F7;
        },
        30000))
        << "no queue page";
    std::cout << "screenshot: " << PngPath("27-queue") << "\n";
    ASSERT_TRUE(node.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    const RECT video = ProbePlayerVideo();
    auto picture = [&](int x, int y) {
        return shot_.Pixel(g_.x + int(video.left) + x, g_.y + int(video.top) + y);
    };
    bool sawAdvertisement = false;
    ASSERT_TRUE(Eventually(
        [&] {
            if (!x_.Screenshot(PngPath("29-live"), shot_))
                return false;
            if (!sawAdvertisement && picture(5, 300) == 0xFFFFFF) {
                sawAdvertisement = true;
                x_.Screenshot(PngPath("28-advertisement"), shot_);
                std::cout << "screenshot: " << PngPath("28-advertisement") << "\n";
            }
            return IsPadPictureGround(picture(5, 300));
        },
        30000))
        << "no live picture";
    std::cout << "screenshot: " << PngPath("29-live") << "\n";

    // The quality menu opens on the button and closes on a choice.
    DuiLib::CControlUI* menu = probeDriver_->Find(L"VideoSetting");
    ASSERT_NE(menu, nullptr);
    menu->SetVisible(true);
    probeDriver_->Layout();
    const RECT menuRect = menu->GetPos();
    const POINT hd = Centre(L"Setting_HD");
    menu->SetVisible(false);
    probeDriver_->Layout();
    auto menuShows = [&] {
        return shot_.Pixel(g_.x + int(menuRect.right) - 6, g_.y + int(menuRect.bottom) - 6) == 0xFFFFFF;
    };
    const POINT more = Centre(L"Button_More");
    usleep(800 * 1000);
    ASSERT_TRUE(x_.Click(g_.x + more.x, g_.y + more.y));
    ASSERT_TRUE(
        Eventually([&] { return x_.Screenshot(PngPath("30-quality-menu"), shot_) && menuShows(); }, 10000));
    std::cout << "screenshot: " << PngPath("30-quality-menu") << "\n";
    usleep(800 * 1000);
    ASSERT_TRUE(x_.Click(g_.x + hd.x, g_.y + hd.y));
    ASSERT_TRUE(
        Eventually([&] { return x_.Screenshot(PngPath("31-quality-chosen"), shot_) && !menuShows(); }, 10000))
        << "the menu stays open after a choice";
    std::cout << "screenshot: " << PngPath("31-quality-chosen") << "\n";

    // The main menu button ends the session: the device list, its quality button at rest.
    ProbeServicePage(1);
    const POINT mainMenu = Centre(L"Button_MainMenu");
    usleep(800 * 1000);
    ASSERT_TRUE(x_.Click(g_.x + mainMenu.x, g_.y + mainMenu.y));
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(Show("32-session-ended", [&] { return PanelShows(); }));
    EXPECT_EQ(At(POINT{moreAtRest.x - 12, moreAtRest.y - 8}), moreLook);
}

}  // namespace
