// The client program on a private X server against the simulated service: it does its start-up
// request over the client-certificate TLS link, its main window comes up on the screen with the skin's
// picture, the test user signs in by real typing and clicking, and a real click on the window's close
// button ends the program cleanly.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/WindowImplBase.h"
#include "platform/win/Window.h"
#include "testbed/runner/TestbedRunner.h"
#include "tests/display/XvfbSession.h"
#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowName = "OstrelPlayer";
constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The main window's skin laid out and painted headless in this process: where its controls lie and
// what its frame looks like, to find them on the screen. The login page, the service panel and the
// device list are built from their own skins in their places; the other pages keep their places as
// plain containers.
class SkinProbe : public DuiLib::WindowImplBase, public DuiLib::IDialogBuilderCallback {
public:
    std::wstring GetWndClassName() const override { return L"SkinProbe"; }
    std::wstring GetSkinDirectory() const override { return L""; }
    std::wstring GetLayoutFile() const override { return L"OstrelPlayUI.xml"; }
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override {
        const struct {
            const wchar_t* className;
            const wchar_t* skin;
        } ownSkins[] = {{L"LoginWindow", L"LoginPage\\Login.xml"},
                        {L"ServiceWindow", L"ServicePage\\left\\Service.xml"},
                        {L"ServiceStatusWindow", L"ServicePage\\right\\ServiceInfo\\ServiceStatus.xml"}};
        for (const auto& own : ownSkins) {
            if (className != own.className)
                continue;
            auto* page = new DuiLib::CContainerUI;
            page->SetName(className);
            DuiLib::CDialogBuilder builder;
            if (DuiLib::CControlUI* root = builder.Create(own.skin, nullptr, this, &m_PaintManager))
                page->Add(root);
            return page;
        }
        static const wchar_t* const kPages[] = {
            L"ServiceWindow",    L"ShowPlayerWindow",    L"WaitingPageWindow", L"Layered",
            L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow",  L"FaultFeedbackWindow",
            L"ChargeWindow",     L"OrderInfoWindow",     L"ExChangeKPCWindow", L"AgreeServiceWindow"};
        for (const wchar_t* page : kPages) {
            if (className == page) {
                auto* container = new DuiLib::CVerticalLayoutUI;
                container->SetName(className);
                return container;
            }
        }
        return nullptr;
    }
};

class ClientOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testx::XvfbSession::Available())
            GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
        if (access(OSTREL_CLIENT_PROGRAM, X_OK) != 0)
            GTEST_SKIP() << OSTREL_CLIENT_PROGRAM << " is not built";
        ASSERT_TRUE(tmp_.Made());

        // A program folder of the test's own: the client and its skin, and the certificates the
        // testbed puts there.
        program_ = tmp_ / "program";
        std::error_code ec;
        fs::create_directories(program_, ec);
        fs::copy_file(OSTREL_CLIENT_PROGRAM, program_ + "/OstrelPlayer.exe", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(OSTREL_CLIENT_SKIN, program_ + "/skin", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();

        testbed::RunnerOptions options;
        options.folder = tmp_ / "testbed";
        options.programFolder = program_;
        options.configPath = tmp_ / "run/config.ini";
        std::string error;
        ASSERT_TRUE(runner_.Start(options, error)) << error;

        ASSERT_TRUE(x_.Start(1280, 800));
    }

    void TearDown() override {
        probeDriver_.reset();
        if (IsWindow(probe_.GetHWND()))
            DestroyWindow(probe_.GetHWND());
        if (HasFailure() && !clientLog_.empty()) {
            std::cerr << "client output:\n" << e2e::ReadTextFile(clientLog_) << "\n";
        }
    }

    bool StartClient() {
        clientLog_ = tmp_ / "client.log";
        e2e::ChildOptions options;
        options.argv = {program_ + "/OstrelPlayer.exe"};
        options.env = {"DISPLAY=" + x_.Display(), "OSTREL_CONFIG=" + runner_.Options().configPath,
                       "OSTREL_REGISTRY=" + (tmp_ / "run/registry"), "XDG_CONFIG_HOME=" + (tmp_ / "xdg")};
        // A sanitizer build of the client checks its own leaks, not those of outside libraries.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        options.env.push_back(std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
                              "suppressions=" + OSTREL_E2E_LEAK_SUPPRESSIONS);
        options.folder = program_;
        options.outputFile = clientLog_;
        return client_.Start(options);
    }

    // Lays the skin out as the client's window at its own size and paints it.
    bool ProbeSkin() {
        DuiLib::CPaintManagerUI::SetResourcePath(Wide(program_ + "/skin/resource/"));
        if (!probe_.Create(nullptr, L"skin-probe", WS_POPUP, 0))
            return false;
        probeDriver_ = std::make_unique<DuiLib::CHeadlessDriver>(probe_);
        // The layered frame is a window of its own in the client; here it would be a plain control
        // painting its picture over the window's content.
        if (DuiLib::CControlUI* frame = probeDriver_->Find(L"LayeredFrame"))
            frame->SetVisible(false);
        probeDriver_->Layout();
        probeDriver_->PaintNow();
        return true;
    }

    // Shows the probe's device list, as the signed-in client does.
    void ProbeDeviceList() {
        if (auto* main = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_Login")))
            main->SelectItem(1);
        if (auto* service = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch")))
            service->SelectItem(1);
        probeDriver_->Layout();
        probeDriver_->PaintNow();
    }

    // Types the test user's name and password into the login page and clicks its button.
    void TypeAndLogIn(const testx::WindowGeometry& g) {
        const POINT name = probeDriver_->CentreOf(L"Edit_UserName");
        const POINT password = probeDriver_->CentreOf(L"Edit_Password");
        const POINT login = probeDriver_->CentreOf(L"Button_Login");
        ASSERT_GT(name.x, 0);
        ASSERT_TRUE(x_.Click(g.x + name.x, g.y + name.y));
        ASSERT_TRUE(x_.Type(testbed::SimulatedService::kDefaultUserName));
        ASSERT_TRUE(x_.Click(g.x + password.x, g.y + password.y));
        ASSERT_TRUE(x_.Type(testbed::SimulatedService::kDefaultPassword));
        ASSERT_TRUE(x_.Click(g.x + login.x, g.y + login.y));
    }

    // Waits (real time) until pred holds.
    static bool Eventually(const std::function<bool()>& pred, int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            if (pred())
                return true;
            usleep(100 * 1000);
        }
        return pred();
    }

    // Counts the pixels of a screen rectangle that the headless paint shows alike.
    // The probe paints the main skin without the layered frame, whose border lies over the window's
    // outermost pixels: those are left out.
    static constexpr long kFrameBorder = 4;
    int PercentAsPainted(const testx::ScreenImage& shot, const testx::WindowGeometry& g, RECT area) {
        area.left = std::max(area.left, kFrameBorder);
        area.top = std::max(area.top, kFrameBorder);
        area.right = std::min<long>(area.right, g.width - kFrameBorder);
        area.bottom = std::min<long>(area.bottom, g.height - kFrameBorder);
        int compared = 0;
        int equal = 0;
        for (long y = area.top; y < area.bottom; y += 2) {
            for (long x = area.left; x < area.right; x += 2) {
                ++compared;
                const std::uint32_t painted = probeDriver_->GetPixel(int(x), int(y)) & 0xFFFFFF;
                equal += shot.Pixel(g.x + int(x), g.y + int(y)) == painted;
            }
        }
        return compared == 0 ? 0 : equal * 100 / compared;
    }

    // Screenshots until two in a row show the same picture inside the window.
    bool SteadyScreenshot(const std::string& png, const testx::WindowGeometry& g, testx::ScreenImage& shot) {
        testx::ScreenImage previous;
        for (int attempt = 0; attempt < 60; ++attempt) {
            if (!x_.Screenshot(png, shot))
                return false;
            bool same = previous.width == shot.width;
            for (int y = g.y; same && y < g.y + g.height; y += 3) {
                for (int x = g.x; same && x < g.x + g.width; x += 3) {
                    same = previous.Pixel(x, y) == shot.Pixel(x, y);
                }
            }
            if (same && attempt > 0)
                return true;
            previous = shot;
            usleep(250 * 1000);
        }
        return false;
    }

    e2e::TempFolder tmp_;
    std::string program_;
    std::string clientLog_;
    testbed::TestbedRunner runner_;
    testx::XvfbSession x_;
    e2e::ChildProcess client_;
    SkinProbe probe_;
    std::unique_ptr<DuiLib::CHeadlessDriver> probeDriver_;
};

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
// wait popup shows for at least two seconds, then the signed-in area replaces the login page.
TEST_F(ClientOnXvfb, TestUserSignsInByTypingAndClicking) {
    ASSERT_TRUE(StartClient());
    const unsigned long window = x_.WaitForWindow(kWindowName, 60000);
    ASSERT_NE(window, 0u) << "no window named " << kWindowName;
    ASSERT_TRUE(ProbeSkin());
    testx::WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(window, g));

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
    TypeAndLogIn(g);
    if (HasFatalFailure())
        return;
    // The wait popup veils the login page for at least two seconds.
    const std::string waitPng = std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-wait-popup.png";
    EXPECT_TRUE(Eventually(
        [&] { return x_.Screenshot(waitPng, shot) && shot.Pixel(g.x + 20, g.y + 300) != brandPixel; }, 1500));
    std::cout << "screenshot: " << waitPng << "\n";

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
        [&] { return x_.Screenshot(signedInPng, shot) && shot.Pixel(panelX, panelY) == 0x2F3E4Eu; }, 30000));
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

// After signing in, the device list shows the testbed's pads; real clicks page through them, and a
// real double-click on a pad goes the session road as far as the control node seeing the login frame.
TEST_F(ClientOnXvfb, SignedInUserPagesThroughPadsAndStartsASession) {
    // No notice pops up over the device list here: the notice window has tests of its own.
    {
        auto lock = runner_.Service().Lock();
        runner_.Service().data().notices = Json::Value(Json::arrayValue);
    }
    ASSERT_TRUE(StartClient());
    const unsigned long window = x_.WaitForWindow(kWindowName, 60000);
    ASSERT_NE(window, 0u) << "no window named " << kWindowName;
    ASSERT_TRUE(ProbeSkin());
    testx::WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(window, g));
    testx::ScreenImage shot;
    ASSERT_TRUE(SteadyScreenshot(std::string(OSTREL_E2E_OUTPUT_DIR) + "/client-before-login.png", g, shot));
    TypeAndLogIn(g);
    if (HasFatalFailure())
        return;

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
        // Apart by more than the double-click time, so each is a click of its own.
        usleep(800 * 1000);
        return x_.Click(g.x + at.x, g.y + at.y) &&
               Eventually([&] { return x_.Screenshot(pagePng, shot) && slot4Shows(padScreen(slot4)); },
                          10000);
    };
    auto isEmpty = [&](std::uint32_t rgb) { return !isBlue(rgb) && !isGold(rgb); };
    ASSERT_TRUE(clickAndWait(right, isGold)) << "no second page";
    ASSERT_TRUE(clickAndWait(right, isEmpty)) << "no third page";
    std::cout << "screenshot: " << pagePng << "\n";
    ASSERT_TRUE(clickAndWait(left, isGold)) << "not back on the second page";
    ASSERT_TRUE(clickAndWait(left, isBlue)) << "not back on the first page";

    // A real double-click on the first pad: the first-use bonus box, then the link logs in at the node.
    const POINT first = probeDriver_->CentreOf(L"Option_Service1");
    usleep(800 * 1000);
    ASSERT_TRUE(x_.Click(g.x + first.x, g.y + first.y, 1, 2));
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
    testbed::ControlNode& node = runner_.Control();
    ASSERT_TRUE(node.WaitUntil([&] { return !node.Logins().empty(); }, std::chrono::seconds(30)));
    const auto tasks = runner_.Api().RequestsTo("/marloauth/task/doPadLoginTask.html");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].form.at("padCode"), "PAD0001");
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
