// The client program on a private X server against the testbed: it does its start-up request over
// the client-certificate TLS link, its main window comes up on the screen with the skin's picture,
// the test user signs in by real typing and clicking, plays a live session on a pad, and a real click
// on the window's close button ends the program cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "session/ControlFrames.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "testbed/PadEncoder.h"
#include "tests/end-to-end/ClientOnScreenTest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWindowName = e2e::kClientWindowName;
constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";

class ClientOnXvfb : public e2e::ClientOnScreenTest {};

TEST_F(ClientOnXvfb, MainWindowShowsAndItsCloseButtonEndsTheProgram) {
    ASSERT_TRUE(StartClient());
    const unsigned long window = x_.WaitForWindow(kWindowName, 60000);
    ASSERT_NE(window, 0u) << "no window named " << kWindowName;

    // The start-up update check reached the API server (certificates, pass phrase and host all came
    // from the world the testbed wrote), and nothing else was asked before anyone signed in.
    const auto requests = runner_.Api().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kVersionPath);
    EXPECT_EQ(requests[0].query, "client=pc");
    EXPECT_TRUE(requests[0].tls);

    ASSERT_TRUE(ProbeSkin());
    const SIZE size = probe_.GetPaintManager().GetInitSize();
    testx::WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(window, g));
    EXPECT_EQ(g.width, size.cx);
    EXPECT_EQ(g.height, size.cy);

    // The X server shows the window's caption bar as the skin paints it: title text and colours at
    // the same places. (The rest of the window is the pages', which carry their own state.)
    const std::string png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-main-window.png";
    testx::ScreenImage shot;
    ASSERT_TRUE(SteadyScreenshot(png, g, shot));
    std::cout << "screenshot: " << png << "\n";
    int compared = 0;
    int equal = 0;
    for (int y = int(kFrameBorder); y < 38; ++y) {
        for (int x = int(kFrameBorder); x < 180; ++x) {
            const std::uint32_t painted = probeDriver_->GetPixel(x, y) & 0xFFFFFF;
            ++compared;
            equal += shot.Pixel(g.x + x, g.y + y) == painted;
        }
    }
    EXPECT_GE(equal * 100, compared * 99) << equal << " of " << compared << " caption pixels as painted";
    EXPECT_NE(shot.Pixel(g.x + g.width / 2, g.y + g.height / 2), shot.Pixel(g.x - 2, g.y + g.height / 2));

    // A real click on the close button: the program ends, and ends cleanly.
    const POINT close = probeDriver_->CentreOf(L"closebtn");
    ASSERT_GT(close.x, 0);
    ASSERT_TRUE(client_.Running());
    ASSERT_TRUE(x_.Click(g.x + close.x, g.y + close.y));
    int status = 0;
    ASSERT_TRUE(client_.Wait(30000, status)) << "the client is still running after the click";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::DescribeStatus(status);
    EXPECT_TRUE(x_.WaitForWindowGone(kWindowName, 10000));
    EXPECT_EQ(runner_.Api().Requests().size(), 1u);
}

// The test user signs in as a person would: typing into the login page and clicking its button. The
// wait popup veils the login page until the login's answer is there, then the signed-in area replaces
// it. (Its two-second minimum is a moment's state, checked where it is made: the login tests of ui/.)
TEST_F(ClientOnXvfb, TestUserSignsInByTypingAndClicking) {
    // No notice veils the signed-in area here: the notice window has tests of its own.
    QuietNotices();
    // The user's record is held back at the server, so the wait popup stays until the test lets it go.
    constexpr const char* kUserPath = "/user/getUser.html";
    runner_.Service().HoldReplies(kUserPath);
    testx::WindowGeometry g;
    ASSERT_TRUE(StartClientAndProbe(g)) << "no window named " << kWindowName;

    // The login page as the skin paints it (the edits may differ by their caret and focus frame).
    const std::string loginPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-login-page.png";
    testx::ScreenImage shot;
    ASSERT_TRUE(SteadyScreenshot(loginPng, g, shot));
    std::cout << "screenshot: " << loginPng << "\n";
    DuiLib::CControlUI* brand = probeDriver_->Find(L"LoginBrand");
    ASSERT_NE(brand, nullptr);
    EXPECT_GE(PercentAsPainted(shot, g, brand->GetPos()), 98);
    DuiLib::CControlUI* button = probeDriver_->Find(L"Button_Login");
    ASSERT_NE(button, nullptr);
    EXPECT_GE(PercentAsPainted(shot, g, button->GetPos()), 98);

    const std::uint32_t brandPixel = shot.Pixel(g.x + 20, g.y + 300);
    ASSERT_TRUE(TypeAndLogIn(g));
    ASSERT_TRUE(Eventually([&] { return runner_.Service().WaitingReplies(kUserPath) == 1; }, 30000));
    // While the answer is held the wait popup veils the brand side, and the signed-in area's service
    // panel is not there yet.
    const std::string waitPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-wait-popup.png";
    constexpr std::uint32_t kPanel = 0x2F3E4E;
    EXPECT_TRUE(Eventually(
        [&] {
            if (!x_.Screenshot(waitPng, shot))
                return false;
            const std::uint32_t now = shot.Pixel(g.x + 20, g.y + 300);
            return now != brandPixel && now != kPanel;
        },
        20000));
    std::cout << "screenshot: " << waitPng << "\n";
    EXPECT_TRUE(runner_.Api().RequestsTo("/marloauth/pad/getPad.html").empty());
    runner_.Service().ReleaseReplies(kUserPath);

    // The server accepted the signed login and the client asked for the pads once it went on.
    ASSERT_TRUE(Eventually([&] { return runner_.Service().SuccessfulLogins() == 1; }, 30000));
    ASSERT_TRUE(
        Eventually([&] { return !runner_.Api().RequestsTo("/marloauth/pad/getPad.html").empty(); }, 30000));

    // The signed-in area: the service panel in its colour where the login page's brand side was.
    const std::string signedInPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-signed-in.png";
    // (The service area is no shown tab in the probe, so its place is taken from the skin: the panel
    // is the window's left 220 pixels below the caption.)
    const int panelX = g.x + 20;
    const int panelY = g.y + g.height - 20;
    ASSERT_TRUE(Eventually(
        [&] { return x_.Screenshot(signedInPng, shot) && shot.Pixel(panelX, panelY) == kPanel; }, 30000));
    ASSERT_TRUE(SteadyScreenshot(signedInPng, g, shot));
    std::cout << "screenshot: " << signedInPng << "\n";
    const auto keys = runner_.Api().RequestsTo("/marloauth/user/getKey.html");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].form.at("userName"), testbed::SimulatedService::kDefaultUserName);

    // Closing while signed in tells the server and ends cleanly.
    const POINT close = probeDriver_->CentreOf(L"closebtn");
    ASSERT_TRUE(x_.Click(g.x + close.x, g.y + close.y));
    int status = 0;
    ASSERT_TRUE(client_.Wait(30000, status)) << "the client is still running after the click";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::DescribeStatus(status);
    EXPECT_EQ(runner_.Api().RequestsTo("/marloauth/user/logout.html").size(), 1u);
}

// The binding popup's skin laid out headless at the login page's size, as the client places it: where
// its edits and buttons lie.
class BindPopupProbe : public DuiLib::WindowImplBase {
public:
    std::wstring GetWndClassName() const override { return L"BindPopupProbe"; }
    std::wstring GetSkinDirectory() const override { return L""; }
    std::wstring GetLayoutFile() const override { return L"\\UserBindMobile\\UserBindMobile.xml"; }
};

// The run's user who must bind a mobile number: the sign-in opens the binding popup, the SMS code is
// asked for, and after its box is answered the code and the password are typed (the keyboard is back
// in the window) and the binding signs the user in.
TEST_F(ClientOnXvfb, NewcomerBindsAMobileNumberAndSignsIn) {
    QuietNotices();
    testx::WindowGeometry g;
    ASSERT_TRUE(StartClientAndProbe(g)) << "no window named " << kWindowName;
    DuiLib::CControlUI* loginPage = probeDriver_->Find(L"LoginWindow");
    ASSERT_NE(loginPage, nullptr);
    const RECT area = loginPage->GetPos();
    BindPopupProbe popup;
    ASSERT_TRUE(popup.Create(nullptr, L"bind-probe", WS_POPUP, 0));
    popup.ResizeClient(area.right - area.left, area.bottom - area.top);
    DuiLib::CHeadlessDriver popupDriver(popup);
    popupDriver.Layout();
    popupDriver.PaintNow();
    auto at = [&](const wchar_t* name) {
        const POINT c = popupDriver.CentreOf(name);
        return POINT{g.x + area.left + c.x, g.y + area.top + c.y};
    };
    auto click = [&](const wchar_t* name) {
        const POINT p = at(name);
        return p.x > g.x && x_.Click(p.x, p.y);
    };
    const POINT name = ScreenCentreOf(g, L"Edit_UserName");
    const POINT password = ScreenCentreOf(g, L"Edit_Password");
    const POINT login = ScreenCentreOf(g, L"Button_Login");
    ASSERT_TRUE(x_.Click(name.x, name.y) && x_.Type(testbed::kBindingUserName) &&
                x_.Click(password.x, password.y) && x_.Type(testbed::SimulatedService::kDefaultPassword) &&
                x_.Click(login.x, login.y));

    // The popup over the login page: its bind button as the probe paints it.
    const std::string popupPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-bind-popup.png";
    testx::ScreenImage shot;
    const POINT bind = at(L"Button_BindMobile");
    const POINT bindInProbe = popupDriver.CentreOf(L"Button_BindMobile");
    const std::uint32_t bindFace = popupDriver.GetPixel(bindInProbe.x, bindInProbe.y) & 0xFFFFFF;
    ASSERT_TRUE(Eventually(
        [&] { return x_.Screenshot(popupPng, shot) && shot.Pixel(bind.x, bind.y) == bindFace; }, 30000))
        << "no binding popup";
    std::cout << "screenshot: " << popupPng << "\n";

    const std::string mobile = "13912345678";
    ASSERT_TRUE(click(L"Edit_BindMobile_telphone") && x_.Type(mobile) && click(L"Button_BindMobile_code"));
    ASSERT_TRUE(Eventually([&] { return !runner_.Service().SmsCodeFor(mobile).empty(); }, 30000));
    const std::string code = runner_.Service().SmsCodeFor(mobile);
    // The box over the window; Escape answers it.
    constexpr std::uint32_t kBoxFace = 0xF7F7F7;
    const std::string boxPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-sms-box.png";
    auto boxShown = [&] {
        return x_.Screenshot(boxPng, shot) && shot.Pixel(g.x + g.width / 2, g.y + g.height / 2) == kBoxFace;
    };
    ASSERT_TRUE(Eventually(boxShown, 10000)) << "no SMS box";
    ASSERT_TRUE(x_.Key("Escape"));
    ASSERT_TRUE(Eventually([&] { return !boxShown(); }, 10000));

    // Typed after the box.
    ASSERT_TRUE(click(L"Edit_BindMobile_code") && x_.Type(code) && click(L"Edit_BindMobile_psw") &&
                x_.Type(testbed::SimulatedService::kDefaultPassword));
    const std::string typedPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-bind-typed.png";
    ASSERT_TRUE(x_.Screenshot(typedPng, shot));
    std::cout << "screenshot: " << typedPng << "\n";
    ASSERT_TRUE(click(L"Button_BindMobile"));
    ASSERT_TRUE(Eventually(
        [&] { return !runner_.Api().RequestsTo("/marloauth/user/bindPhone.html").empty(); }, 30000))
        << "the typed code and password did not reach the form";
    ASSERT_TRUE(Eventually(boxShown, 10000)) << "no box after the binding";
    ASSERT_TRUE(x_.Key("Escape"));
    const auto bound = runner_.Api().RequestsTo("/marloauth/user/bindPhone.html");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].form.at("mobileCode"), code);
    EXPECT_EQ(bound[0].form.at("userName"), testbed::kBindingUserName);

    // Signed in again with the bound account: the service panel where the login page was.
    ASSERT_TRUE(Eventually([&] { return runner_.Service().SuccessfulLogins() == 1; }, 30000));
    const std::string signedInPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-bound-signed-in.png";
    constexpr std::uint32_t kPanel = 0x2F3E4E;
    ASSERT_TRUE(Eventually(
        [&] {
            return x_.Screenshot(signedInPng, shot) && shot.Pixel(g.x + 20, g.y + g.height - 20) == kPanel;
        },
        30000));
    std::cout << "screenshot: " << signedInPng << "\n";
    {
        auto lock = runner_.Service().Lock();
        const testbed::SimUser* user = runner_.Service().User(testbed::kBindingUserName);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->boundMobile, mobile);
    }
    const POINT close = probeDriver_->CentreOf(L"closebtn");
    ASSERT_TRUE(x_.Click(g.x + close.x, g.y + close.y));
    int status = 0;
    ASSERT_TRUE(client_.Wait(30000, status));
}

// The main journey. After signing in, the device list shows the testbed's pads; real clicks page
// through them, and a real double-click on a pad starts a session: the node queues the user, then the
// pad's live picture comes through nginx after the advertisement, a click in the picture moves the
// pad's marker there, "Button_Back" reaches the node as the Back key, and the main menu button ends the
// session back at the device list.
TEST_F(ClientOnXvfb, SignedInUserPagesThroughPadsAndPlaysALiveSession) {
    // No notice pops up over the device list here: the notice window has tests of its own.
    QuietNotices();
    testbed::ControlNode& node = runner_.Control();
    // The node queues the user first; the video is announced later.
    node.SetSelectAnswer({testbed::NodeFrameBytes(testbed::kNodeSelectPad, PAD_STATE_QUEUED, 3, 2)});
    testx::WindowGeometry g;
    ASSERT_TRUE(StartClientAndProbe(g)) << "no window named " << kWindowName;
    testx::ScreenImage shot;
    ASSERT_TRUE(SteadyScreenshot(std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-before-login.png", g, shot));
    ASSERT_TRUE(TypeAndLogIn(g));

    // Where the device list's controls lie, and a point on the screen of a pad in a slot.
    ProbeDeviceList();
    DuiLib::CControlUI* slot2 = probeDriver_->Find(L"Option_Service2");
    DuiLib::CControlUI* slot4 = probeDriver_->Find(L"Option_Service4");
    ASSERT_NE(slot2, nullptr);
    ASSERT_NE(slot4, nullptr);
    auto padScreen = [&](DuiLib::CControlUI* slot) {
        return shot.Pixel(g.x + int(slot->GetPos().left) + 75, g.y + int(slot->GetPos().top) + 80);
    };
    auto isGold = [](std::uint32_t rgb) { return (rgb >> 16) > 0xC0 && (rgb & 0xFF) < 0x90; };
    auto isBlue = [](std::uint32_t rgb) { return (rgb & 0xFF) > 0xC0 && (rgb >> 16) < 0x90; };

    // The first page: the second pad is a VIP pad (gold), the fourth a free one (blue).
    const std::string listPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-device-list.png";
    ASSERT_TRUE(Eventually([&] { return x_.Screenshot(listPng, shot) && isGold(padScreen(slot2)); }, 30000));
    ASSERT_TRUE(SteadyScreenshot(listPng, g, shot));
    std::cout << "screenshot: " << listPng << "\n";
    EXPECT_TRUE(isBlue(padScreen(slot4)));
    DuiLib::CControlUI* title = probeDriver_->Find(L"Label_ListTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(PercentAsPainted(shot, g, title->GetPos()), 98);

    // Real clicks on the arrows, one page at a time: the second page ends with a VIP pad, the third
    // holds two pads, so its fourth slot is empty.
    const POINT right = probeDriver_->CentreOf(L"Button_RightPage");
    const POINT left = probeDriver_->CentreOf(L"Button_LeftPage");
    const std::string pagePng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-device-list-paged.png";
    auto clickAndWait = [&](POINT at, const std::function<bool(std::uint32_t)>& slot4Shows) {
        // Each a click of its own, not the second of a double click.
        const bool shown =
            ClickApart(g.x + at.x, g.y + at.y) &&
            Eventually([&] { return x_.Capture(shot) && slot4Shows(padScreen(slot4)); }, 10000);
        ClickHandled();
        return shown && testx::XvfbSession::SavePng(pagePng, shot);
    };
    auto isEmpty = [&](std::uint32_t rgb) { return !isBlue(rgb) && !isGold(rgb); };
    ASSERT_TRUE(clickAndWait(right, isGold)) << "no second page";
    ASSERT_TRUE(clickAndWait(right, isEmpty)) << "no third page";
    std::cout << "screenshot: " << pagePng << "\n";
    ASSERT_TRUE(clickAndWait(left, isGold)) << "not back on the second page";
    ASSERT_TRUE(clickAndWait(left, isBlue)) << "not back on the first page";

    // A real double-click on the first pad: the first-use bonus box, then the link logs in at the node.
    const POINT first = probeDriver_->CentreOf(L"Option_Service1");
    ASSERT_TRUE(ClickApart(g.x + first.x, g.y + first.y, 2));
    ASSERT_TRUE(Eventually(
        [&] { return !runner_.Api().RequestsTo("/marloauth/task/doPadLoginTask.html").empty(); }, 30000))
        << "the double-click sent no task request";
    // The box covers the middle of the window with its face; Escape answers it.
    const std::string boxPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-bonus-box.png";
    constexpr std::uint32_t kBoxFace = 0xF7F7F7;
    ASSERT_TRUE(Eventually(
        [&] {
            return x_.Screenshot(boxPng, shot) &&
                   shot.Pixel(g.x + g.width / 2, g.y + g.height / 2) == kBoxFace;
        },
        10000))
        << "no bonus box";
    std::cout << "screenshot: " << boxPng << "\n";
    ASSERT_TRUE(x_.Key("Escape"));
    ASSERT_TRUE(node.WaitUntil([&] { return !node.Logins().empty(); }, 30s));
    const auto tasks = runner_.Api().RequestsTo("/marloauth/task/doPadLoginTask.html");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].form.at("padCode"), "PAD0001");

    // The queue page, on its own background where the service panel was (its hourglass turns, so the
    // page never stands still for a steady screenshot).
    const std::string queuePng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-queue.png";
    const int panelX = g.x + 20;
    const int panelY = g.y + g.height - 20;
    constexpr std::uint32_t kQueueBackground = 0xF2F4F7;
    ASSERT_TRUE(Eventually(
        [&] { return x_.Screenshot(queuePng, shot) && shot.Pixel(panelX, panelY) == kQueueBackground; },
        30000))
        << "no queue page";
    std::cout << "screenshot: " << queuePng << "\n";

    // The pad started publishing on the selection; the node lets the user in. The pad is free: the
    // advertisement shows first, then the picture.
    testbed::LivePad* pad = runner_.Pad();
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(node.WaitUntil([&] { return pad->Publishing(); }, 30s)) << "the pad did not start";
    ASSERT_TRUE(node.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0)));
    const RECT video = ProbePlayerVideo();
    ASSERT_GT(video.right - video.left, 900);
    auto picture = [&](const testx::ScreenImage& image, int x, int y) {
        return image.Pixel(g.x + int(video.left) + x, g.y + int(video.top) + y);
    };
    auto isBright = [](std::uint32_t rgb) {
        return (rgb >> 16) > 0xC8 && ((rgb >> 8) & 0xFF) > 0xC8 && (rgb & 0xFF) > 0xC8;
    };
    // The advertisement's time runs from the double-click, the queue included: it shows only when
    // some of it is left once the video starts (its countdown has tests of its own on the virtual clock).
    // (The browser stand-in shows the advertisement's address on a white page.)
    auto isAdvertisement = [](std::uint32_t rgb) { return rgb == 0xFFFFFF; };
    const std::string adPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-advertisement.png";
    const std::string live1Png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-live-1.png";
    bool sawAdvertisement = false;
    ASSERT_TRUE(Eventually(
        [&] {
            if (!x_.Screenshot(live1Png, shot))
                return false;
            if (!sawAdvertisement && isAdvertisement(picture(shot, 5, 300))) {
                sawAdvertisement = true;
                std::error_code ignored;
                fs::copy_file(live1Png, adPng, fs::copy_options::overwrite_existing, ignored);
                std::cout << "screenshot: " << adPng << "\n";
            }
            return IsPadPictureGround(picture(shot, 5, 300));
        },
        30000))
        << "no live picture";
    std::cout << "screenshot: " << live1Png << "\n";

    // The frame counter at the picture's top left advances from one screenshot to a later one.
    auto counter = [&](const testx::ScreenImage& image) {
        std::vector<std::uint32_t> pixels;
        for (int y = 20; y < 100; y += 2) {
            for (int x = 20; x < 260; x += 2)
                pixels.push_back(picture(image, x, y));
        }
        return pixels;
    };
    const auto firstCounter = counter(shot);
    const int sentBefore = pad->FramesSent();
    const std::string live2Png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-live-2.png";
    testx::ScreenImage later;
    ASSERT_TRUE(Eventually(
        [&] {
            return pad->FramesSent() > sentBefore + 5 && x_.Screenshot(live2Png, later) &&
                   counter(later) != firstCounter;
        },
        10000))
        << "the counter does not move";
    std::cout << "screenshot: " << live2Png << "\n";

    // A real click in the picture: the pad draws its marker there, and a later picture shows it.
    const int markX = 400, markY = 300;
    EXPECT_FALSE(isBright(picture(later, markX, markY)));
    ASSERT_TRUE(x_.Click(g.x + int(video.left) + markX, g.y + int(video.top) + markY));
    ASSERT_TRUE(node.WaitUntil([&] { return !node.FramesOfType(testbed::kNodePointerUp).empty(); }, 10s));
    const auto down = node.FramesOfType(testbed::kNodePointerDown);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back().First(), markX);
    EXPECT_EQ(down.back().Second(), markY);
    const std::string markerPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-live-marker.png";
    ASSERT_TRUE(Eventually(
        [&] { return x_.Screenshot(markerPng, shot) && isBright(picture(shot, markX, markY)); }, 10000))
        << "the marker is not where the click was";
    EXPECT_FALSE(isBright(picture(shot, markX + 40, markY + 40)));
    std::cout << "screenshot: " << markerPng << "\n";

    // "Button_Back" in the caption bar: the node receives the Back key.
    const POINT back = probeDriver_->CentreOf(L"Button_Back");
    ASSERT_GT(back.x, 0);
    ASSERT_TRUE(x_.Click(g.x + back.x, g.y + back.y));
    ASSERT_TRUE(node.WaitUntil([&] { return !node.FramesOfType(testbed::kNodeKeyUp).empty(); }, 10s))
        << "the Back key did not reach the node";
    EXPECT_EQ(node.FramesOfType(testbed::kNodeKeyDown).back().First(), KEY_BACK);

    // The main menu button ends the session: the link closes and the device list is back.
    const POINT menu = probeDriver_->CentreOf(L"Button_MainMenu");
    ASSERT_GT(menu.x, 0);
    ASSERT_TRUE(ClickApart(g.x + menu.x, g.y + menu.y));
    EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, 10s)) << "the link stays open";
    const std::string endPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-session-ended.png";
    ASSERT_TRUE(Eventually([&] { return x_.Screenshot(endPng, shot) && isGold(padScreen(slot2)); }, 10000))
        << "the device list is not back";
    std::cout << "screenshot: " << endPng << "\n";
}

// The whole pad's picture is on the screen at every quality level and takes clicks everywhere: each
// level chosen from the quality menu restarts the pad's encoder at its size, and a real click near the
// picture's bottom-right corner reaches the node there and the pad's marker shows at that place.
TEST_F(ClientOnXvfb, WholePadPictureIsShownAndClickableAtEveryLevel) {
    QuietNotices();
    testbed::ControlNode& node = runner_.Control();
    testx::WindowGeometry g;
    ASSERT_TRUE(StartClientAndProbe(g)) << "no window named " << kWindowName;
    ASSERT_TRUE(TypeAndLogIn(g));
    ProbeDeviceList();
    // The VIP pad (second slot) plays at once, without the advertisement; its first use brings a box.
    const POINT vip = probeDriver_->CentreOf(L"Option_Service2");
    ASSERT_GT(vip.x, 0);
    testx::ScreenImage shot;
    auto isGold = [](std::uint32_t rgb) { return (rgb >> 16) > 0xC0 && (rgb & 0xFF) < 0x90; };
    ASSERT_TRUE(
        Eventually([&] { return x_.Capture(shot) && isGold(shot.Pixel(g.x + vip.x, g.y + vip.y)); }, 30000))
        << "no device list";
    ASSERT_TRUE(ClickApart(g.x + vip.x, g.y + vip.y, 2));
    testbed::LivePad* pad = runner_.Pad();
    ASSERT_NE(pad, nullptr);
    const RECT video = ProbePlayerVideo();
    auto at = [&](const testx::ScreenImage& image, int x, int y) {
        return image.Pixel(g.x + int(video.left) + x, g.y + int(video.top) + y);
    };
    constexpr std::uint32_t kBoxFace = 0xF7F7F7;
    ASSERT_TRUE(Eventually(
        [&] {
            if (!x_.Capture(shot))
                return false;
            if (shot.Pixel(g.x + g.width / 2, g.y + g.height / 2) == kBoxFace)
                x_.Key("Escape");
            return pad->Publishing() && IsPadPictureGround(at(shot, 5, 300));
        },
        30000))
        << "no live picture";

    // Where the quality menu's options lie once it is open.
    DuiLib::CControlUI* menu = probeDriver_->Find(L"VideoSetting");
    ASSERT_NE(menu, nullptr);
    menu->SetVisible(true);
    probeDriver_->Layout();
    const RECT menuRect = menu->GetPos();
    // The menu's face is white but for the option of the current level (the top or the bottom one here).
    auto menuShows = [&] {
        const int x = g.x + int(menuRect.right) - 6;
        return x_.Capture(shot) && (shot.Pixel(x, g.y + int(menuRect.top) + 6) == 0xFFFFFF ||
                                    shot.Pixel(x, g.y + int(menuRect.bottom) - 6) == 0xFFFFFF);
    };
    const wchar_t* const options[] = {L"Setting_HD", L"Setting_Normal", L"Setting_Fast",
                                      L"Setting_UtlratFast"};
    POINT option[4];
    for (int level = 0; level < 4; ++level)
        option[level] = probeDriver_->CentreOf(options[level]);
    menu->SetVisible(false);
    probeDriver_->Layout();
    const POINT more = probeDriver_->CentreOf(L"Button_More");
    auto isBright = [](std::uint32_t rgb) {
        return (rgb >> 16) > 0xC8 && ((rgb >> 8) & 0xFF) > 0xC8 && (rgb & 0xFF) > 0xC8;
    };

    for (const int level : {0, 3, 1, 2}) {
        SCOPED_TRACE("level " + std::to_string(level));
        int width = 0, height = 0, bitrate = 0;
        testbed::PadEncoder::LevelFormat(level, width, height, bitrate);
        const std::string png =
            std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-whole-picture-" + std::to_string(level) + ".png";
        ASSERT_TRUE(ClickApart(g.x + more.x, g.y + more.y));
        ASSERT_TRUE(Eventually(menuShows, 10000))
            << "no quality menu: " << (x_.Screenshot(png, shot) ? png : std::string("no screenshot"));
        ClickHandled();
        ASSERT_TRUE(ClickApart(g.x + option[level].x, g.y + option[level].y));
        int quality = -1;
        ASSERT_TRUE(Eventually(
            [&] {
                pad->WithSimulator([&](const testbed::PadSimulator& s) { quality = s.Quality(); });
                return quality == level;
            },
            10000))
            << "the pad stays at level " << quality;

        // A click 20 pixels in from the picture's bottom-right corner.
        const int x = width - 20, y = height - 20;
        const std::size_t downs = node.FramesOfType(testbed::kNodePointerDown).size();
        ASSERT_TRUE(ClickApart(g.x + int(video.left) + x, g.y + int(video.top) + y));
        ASSERT_TRUE(
            node.WaitUntil([&] { return node.FramesOfType(testbed::kNodePointerDown).size() > downs; }, 10s))
            << "the click did not reach the node";
        const auto down = node.FramesOfType(testbed::kNodePointerDown).back();
        EXPECT_EQ(down.First(), x);
        EXPECT_EQ(down.Second(), y);
        EXPECT_TRUE(Eventually([&] { return x_.Screenshot(png, shot) && isBright(at(shot, x, y)); }, 10000))
            << "the marker is not where the click was";
        std::cout << "screenshot: " << png << "\n";
    }
}

}  // namespace

// The updater ends the client with SIGTERM: the main window closes as its close button closes it, and
// the program exits cleanly with 0 (a sanitizer build also runs its exit checks).
TEST_F(ClientOnXvfb, TerminationSignalClosesTheMainWindowCleanly) {
    ASSERT_TRUE(StartClient());
    ASSERT_NE(x_.WaitForWindow(kWindowName, 60000), 0u) << "no window named " << kWindowName;
    ASSERT_TRUE(client_.Running());
    ASSERT_TRUE(client_.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(client_.Wait(30000, status)) << "the client is still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::DescribeStatus(status);
    EXPECT_TRUE(x_.WaitForWindowGone(kWindowName, 10000));
    EXPECT_EQ(runner_.Api().Requests().size(), 1u);
}
