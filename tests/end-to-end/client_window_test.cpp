// The client program on a private X server against the simulated service: it does its start-up
// request over the client-certificate TLS link, its main window comes up on the screen with the skin's
// picture, and a real click on the window's close button ends the program cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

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
// what its frame looks like, to find them on the screen.
class SkinProbe : public DuiLib::WindowImplBase {
public:
    std::wstring GetWndClassName() const override { return L"SkinProbe"; }
    std::wstring GetSkinDirectory() const override { return L""; }
    std::wstring GetLayoutFile() const override { return L"OstrelPlayUI.xml"; }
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
        probeDriver_->Layout();
        probeDriver_->PaintNow();
        return true;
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
    for (int y = 2; y < 38; ++y) {
        for (int x = 2; x < 180; ++x) {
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
