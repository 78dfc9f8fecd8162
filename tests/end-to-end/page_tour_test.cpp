// Every page of the signed-in client on a private X server, reached as a user reaches it: real clicks
// on the places the skin gives, and a screenshot of each page once it holds still. The pictures go to
// the build folder ("page-*.png"); the ones kept beside this test (screenshots/) were looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "session/ControlFrames.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "tests/end-to-end/ClientOnScreenTest.h"

namespace {

constexpr std::uint32_t kPanel = 0x2F3E4E;

class PageTour : public e2e::ClientOnScreenTest {
protected:
    static std::string PngPath(const std::string& name) {
        return std::string(OSTREL_E2E_OUTPUT_DIR) + "/page-" + name + ".png";
    }
    std::uint32_t At(POINT windowPoint) const {
        return shot_.Pixel(g_.x + windowPoint.x, g_.y + windowPoint.y);
    }
    bool Keep(const std::string& name) {
        std::cout << "screenshot: " << PngPath(name) << "\n";
        return testx::XvfbSession::SavePng(PngPath(name), shot_);
    }
    // The page once it holds still (but for the notice bell, which flickers while notices are unread)
    // and shows what shows tells; kept as page-<name>.png.
    bool Show(
        const std::string& name, const std::function<bool()>& shows = [] { return true; },
        int quietMs = kQuietMs) {
        return SteadyCapture(g_, shot_, shows, quietMs, bell_) && Keep(name);
    }
    // Captures until pred holds; the last capture is kept as page-<name>.png.
    bool Until(const std::string& name, const std::function<bool()>& pred, int timeoutMs = 30000) {
        const bool seen = Eventually([&] { return x_.Capture(shot_) && pred(); }, timeoutMs);
        Keep(name);
        return seen;
    }
    // A real click at a point of the window; then the page once it changed and holds still. The
    // client's answer is awaited twice as long as it took to come, so that a loaded machine's slower
    // drawing is not taken for a page at rest.
    bool ClickAndShow(POINT windowPoint, const std::string& name, int clicks = 1) {
        if (windowPoint.x <= 0)
            return false;
        const testx::ScreenImage before = shot_;
        const auto clicked = std::chrono::steady_clock::now();
        if (!ClickApart(g_.x + windowPoint.x, g_.y + windowPoint.y, clicks))
            return false;
        if (!Eventually([&] { return x_.Capture(shot_) && !SameWindow(before, shot_, g_, bell_); }, 30000)) {
            Keep(name);
            return false;
        }
        ClickHandled();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
        return Show(
            name, [] { return true; }, std::clamp(2 * int(took.count()), kQuietMs, 3000));
    }
    POINT Centre(const wchar_t* name) { return probeDriver_->CentreOf(name); }
    RECT Rect(const wchar_t* name) {
        DuiLib::CControlUI* control = probeDriver_->Find(name);
        return control ? control->GetPos() : RECT{};
    }
    // A message box over the window's middle.
    bool BoxShows() const { return At(POINT{g_.width / 2, g_.height / 2}) == 0xF7F7F7; }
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
    // A wrong name typed first is selected with Ctrl+A and typed over. The user who has no mobile number
    // bound yet is sent to the binding popup; closed, the login page takes the test user.
    const POINT name = ScreenCentreOf(g_, L"Edit_UserName");
    const POINT password = ScreenCentreOf(g_, L"Edit_Password");
    const POINT login = ScreenCentreOf(g_, L"Button_Login");
    ASSERT_GT(name.x, 0);
    const POINT bindClose = PopupCentreOf(L"UserBindMobile\\UserBindMobile.xml", Rect(L"LoginWindow"),
                                          L"Button_BindMobile_Close");
    ASSERT_GT(bindClose.x, 0);
    ASSERT_TRUE(ClickApart(name.x, name.y) && x_.Type("someone-else") && x_.Key("ctrl+a") &&
                x_.Type(testbed::kBindingUserName));
    ASSERT_TRUE(ClickApart(password.x, password.y) && x_.Type(testbed::SimulatedService::kDefaultPassword));
    ASSERT_TRUE(Show("01-login-newcomer"));
    ASSERT_TRUE(ClickAndShow(POINT{login.x - g_.x, login.y - g_.y}, "01-bind-mobile"));
    ASSERT_FALSE(runner_.Api().RequestsTo("/marloauth/user/getKey.html").empty());
    ASSERT_TRUE(ClickAndShow(bindClose, "01-bind-mobile-closed"));
    ASSERT_TRUE(ClickApart(name.x, name.y) && x_.Key("ctrl+a") &&
                x_.Type(testbed::SimulatedService::kDefaultUserName));
    ASSERT_TRUE(ClickApart(password.x, password.y) && x_.Type(testbed::SimulatedService::kDefaultPassword));
    ASSERT_TRUE(Show("01-login-typed"));
    const std::uint32_t brand = shot_.Pixel(g_.x + 20, g_.y + 300);
    ASSERT_TRUE(ClickApart(login.x, login.y));
    EXPECT_TRUE(Until(
        "02-sign-in-wait",
        [&] {
            return At(POINT{20, 300}) != brand && !PanelShows();
        },
        10000));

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
    // A day of the VIP pad for 20 晶贝: the balance left shows as the days are typed; the exchange is
    // told in a box, then the device list comes back.
    ProbeServicePage(6);
    const POINT days = Centre(L"Edit_Count");
    ASSERT_TRUE(ClickApart(g_.x + days.x, g_.y + days.y) && x_.Type("1"));
    const testx::ScreenImage untyped = shot_;
    ASSERT_TRUE(Show("07-exchange-typed", [&] { return !SameWindow(untyped, shot_, g_, bell_); }));
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_ExChange_Apply"), "07-exchange-done"));
    ASSERT_TRUE(BoxShows()) << "no box telling the exchange";
    {
        auto lock = runner_.Service().Lock();
        const testbed::SimUser* user = runner_.Service().User(testbed::SimulatedService::kDefaultUserName);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->kpcAmount, 500);
    }
    ASSERT_TRUE(x_.Key("Escape"));
    ASSERT_TRUE(Show("08-device-list-again", [&] { return PanelShows() && !BoxShows(); }));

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
    ASSERT_TRUE(ClickAndShow(POINT{goods.left + 100, goods.top + 17}, "11-charge-goods-chosen"));
    // The first goods come with 晶贝: the line telling so shows above the order button, which stays
    // where it was before the line came (the probe's page shows no gift line).
    {
        auto lock = runner_.Service().Lock();
        ASSERT_GE(runner_.Service().data().goods[0]["kpcAmount"].asInt(), 1);
    }
    ASSERT_FALSE(probeDriver_->IsVisible(L"Label_Desc"));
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

    // A session on the first pad (free: the first-use box, then the advertisement), the quality menu,
    // and back.
    testbed::ControlNode& node = runner_.Control();
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_AddService"), "25-device-list"));  // "查看设备"
    ProbeServicePage(1);
    const POINT moreAtRest = Centre(L"Button_More");
    const std::uint32_t moreLook = At(POINT{moreAtRest.x - 12, moreAtRest.y - 8});
    const POINT first = Centre(L"Option_Service1");
    ASSERT_TRUE(ClickApart(g_.x + first.x, g_.y + first.y, 2));
    ASSERT_TRUE(Until("26-first-use-box", [&] { return BoxShows(); })) << "no bonus box";
    ASSERT_TRUE(x_.Key("Escape"));
    testbed::LivePad* pad = runner_.Pad();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(node.WaitUntil([&] { return pad->Publishing(); }, std::chrono::seconds(30)));
    const RECT video = ProbePlayerVideo();
    auto picture = [&](int x, int y) {
        return shot_.Pixel(g_.x + int(video.left) + x, g_.y + int(video.top) + y);
    };
    bool sawAdvertisement = false;
    ASSERT_TRUE(Until("29-live", [&] {
        if (!sawAdvertisement && picture(5, 300) == 0xFFFFFF) {
            sawAdvertisement = true;
            Keep("28-advertisement");
        }
        return IsPadPictureGround(picture(5, 300));
    })) << "no live picture";
    EXPECT_TRUE(sawAdvertisement);

    // The quality menu opens on the button and closes on a choice.
    DuiLib::CControlUI* menu = probeDriver_->Find(L"VideoSetting");
    ASSERT_NE(menu, nullptr);
    menu->SetVisible(true);
    probeDriver_->Layout();
    const RECT menuRect = menu->GetPos();
    const POINT hd = Centre(L"Setting_HD");
    menu->SetVisible(false);
    probeDriver_->Layout();
    auto menuShows = [&] { return At(POINT{int(menuRect.right) - 6, int(menuRect.bottom) - 6}) == 0xFFFFFF; };
    const POINT more = Centre(L"Button_More");
    ASSERT_TRUE(ClickApart(g_.x + more.x, g_.y + more.y));
    ASSERT_TRUE(Until("30-quality-menu", menuShows, 10000));
    ClickHandled();
    ASSERT_TRUE(ClickApart(g_.x + hd.x, g_.y + hd.y));
    ASSERT_TRUE(Until(
        "31-quality-chosen", [&] { return !menuShows(); }, 10000))
        << "the menu stays open after a choice";

    // The main menu button ends the session: the device list, its quality button at rest.
    ProbeServicePage(1);
    const POINT mainMenu = Centre(L"Button_MainMenu");
    ASSERT_TRUE(ClickApart(g_.x + mainMenu.x, g_.y + mainMenu.y));
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(Show("32-session-ended", [&] { return PanelShows(); }));
    EXPECT_EQ(At(POINT{moreAtRest.x - 12, moreAtRest.y - 8}), moreLook);

    // The queuing pad, last on the second page: the queue page counts down, then the pad plays.
    ASSERT_TRUE(ClickAndShow(Centre(L"Button_RightPage"), "33-device-list-second-page"));
    const POINT queuing = Centre(L"Option_Service4");
    ASSERT_TRUE(ClickApart(g_.x + queuing.x, g_.y + queuing.y, 2));
    // The pad's first use brings its bonus box too.
    auto queueShows = [&] { return At(POINT{20, g_.height - 20}) == 0xF2F4F7; };
    ASSERT_TRUE(Until("34-first-use-box-again", [&] { return BoxShows() || queueShows(); }));
    if (BoxShows()) {
        ASSERT_TRUE(x_.Key("Escape"));
    }
    ASSERT_TRUE(Until("34-queue", queueShows)) << "no queue page";
    ASSERT_TRUE(Until("35-queued-live", [&] { return IsPadPictureGround(picture(5, 300)); }))
        << "no live picture";
    ASSERT_TRUE(ClickApart(g_.x + mainMenu.x, g_.y + mainMenu.y));
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(Show("36-session-ended-again", [&] { return PanelShows(); }));
}

}  // namespace
