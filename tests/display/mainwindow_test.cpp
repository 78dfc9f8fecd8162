// The main window on a real X server with a window manager: minimised and brought back, by its own
// button, by the desktop and by the tray's own calls, a balloon's toast inside it, and the layered frame's
// border.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/ClientMessages.h"
#include "platform/toolkit/DuiLib.h"
#include "platform/win/CodePage.h"
#include "tests/display/DisplayTestSupport.h"
#include "ui/MainFramePage.h"

namespace displaytest {
namespace {

namespace fs = std::filesystem;
using Screen = testx::ScreenImage;

constexpr std::uint32_t kCaptionBlue = 0x1F6FB2;

int Red(std::uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
int Green(std::uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int Blue(std::uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
bool Near(std::uint32_t a, std::uint32_t b) {
    return std::abs(Red(a) - Red(b)) <= 8 && std::abs(Green(a) - Green(b)) <= 8 &&
           std::abs(Blue(a) - Blue(b)) <= 8;
}

class MainWindowOnXvfb : public DisplayOnXvfb {
protected:
    void SetUp() override {
        DisplayOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!testx::XvfbSession::WindowManagerAvailable()) {
            GTEST_SKIP() << "twm is not installed";
        }
        ASSERT_TRUE(x_.StartWindowManager());
        std::string pattern = (fs::temp_directory_path() / "ostrel-display-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const char* source = std::getenv("OSTREL_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        fs::create_directories(folder_ / "skin");
        fs::copy(fs::path(source) / "skin" / "resource", folder_ / "skin" / "resource",
                 fs::copy_options::recursive);
        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(folder_.string() + "/"));

        frame_ = new CMainFramePage;
        // The style the client's start-up gives its window.
        hwnd_ = frame_->Create(nullptr, L"OstrelPlayer",
                               WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION |
                                   WS_SYSMENU | WS_MINIMIZEBOX,
                               0);
        ASSERT_NE(hwnd_, nullptr);
        SetWindowPos(hwnd_, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ASSERT_TRUE(WaitShown("OstrelPlayer", where_));
        ASSERT_EQ(where_.width, kWidth);
        ASSERT_EQ(where_.height, kHeight);
    }

    void TearDown() override {
        if (hwnd_ && IsWindow(hwnd_)) {
            DestroyWindow(hwnd_);  // the frame deletes itself
        }
        DisplayOnXvfb::TearDown();
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // The skin's size.
    static constexpr int kWidth = 1286;
    static constexpr int kHeight = 763;

    // A point of the window's client area on the screen.
    int X(int x) const { return where_.x + x; }
    int Y(int y) const { return where_.y + y; }

    bool OnScreen(const Screen& s) const { return Near(s.Pixel(X(500), Y(20)), kCaptionBlue); }

    bool WaitIconic(bool iconic) {
        return PumpUntil([&] { return (IsIconic(hwnd_) != FALSE) == iconic; });
    }

    fs::path folder_;
    CMainFramePage* frame_ = nullptr;
    HWND hwnd_ = nullptr;
    testx::WindowGeometry where_;
};

TEST_F(MainWindowOnXvfb, MinimisedToTheTaskBarAndBack) {
    std::string png = OutputPath("mainwindow-before-minimise.png");
    ASSERT_TRUE(WaitForScreen(png, [&](const Screen& s) { return OnScreen(s); })) << "screenshot: " << png;

    // The user's click on the minimise button: the window leaves the screen, iconified.
    DuiLib::CControlUI* minimise = frame_->GetPaintManager().FindControl(L"minbtn");
    ASSERT_NE(minimise, nullptr);
    const RECT button = minimise->GetPos();
    ASSERT_TRUE(WhilePumping([&] {
        return x_.Click(X(static_cast<int>(button.left + button.right) / 2),
                        Y(static_cast<int>(button.top + button.bottom) / 2));
    }));
    ASSERT_TRUE(WaitIconic(true));
    EXPECT_TRUE(WhilePumping([&] { return x_.WaitForWindowGone("OstrelPlayer"); }));
    png = OutputPath("mainwindow-minimised.png");
    EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return !OnScreen(s); })) << "screenshot: " << png;

    // The desktop brings it back (its task bar maps the window again).
    ASSERT_EQ(WhilePumping([&] {
                  return x_.Run({"xdotool", "search", "--name", "^OstrelPlayer$", "windowmap"});
              }).status,
              0);
    ASSERT_TRUE(WaitIconic(false));
    png = OutputPath("mainwindow-restored.png");
    EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return OnScreen(s); })) << "screenshot: " << png;

    // The same through the tray's click: off the screen and back, shown by the program itself.
    SendMessageW(hwnd_, WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    ASSERT_TRUE(WaitIconic(true));
    png = OutputPath("mainwindow-tray-minimised.png");
    EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return !OnScreen(s); })) << "screenshot: " << png;
    SendMessageW(hwnd_, WM_TRAY_NOTIFY, 128, WM_LBUTTONDOWN);
    ASSERT_TRUE(WaitIconic(false));
    png = OutputPath("mainwindow-tray-restored.png");
    EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return OnScreen(s); })) << "screenshot: " << png;
}

// Minimised by the desktop rather than by its own button (the window manager's iconify, twice): the
// window is iconic all the same (so nothing is converted or painted for it), and it comes back with its
// picture when the desktop maps it again.
TEST_F(MainWindowOnXvfb, MinimisedByTheDesktopAndBack) {
    std::string png = OutputPath("mainwindow-before-desktop.png");
    ASSERT_TRUE(WaitForScreen(png, [&](const Screen& s) { return OnScreen(s); })) << "screenshot: " << png;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(WhilePumping([&] {
                      return x_.Run({"xdotool", "search", "--name", "^OstrelPlayer$", "windowminimize"});
                  }).status,
                  0);
        ASSERT_TRUE(WaitIconic(true));
        png = OutputPath("mainwindow-desktop-minimised-" + std::to_string(round) + ".png");
        EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return !OnScreen(s); }))
            << "screenshot: " << png;
        ASSERT_EQ(WhilePumping([&] {
                      return x_.Run({"xdotool", "search", "--name", "^OstrelPlayer$", "windowmap"});
                  }).status,
                  0);
        ASSERT_TRUE(WaitIconic(false));
        png = OutputPath("mainwindow-desktop-restored-" + std::to_string(round) + ".png");
        EXPECT_TRUE(WaitForScreen(png, [&](const Screen& s) { return OnScreen(s); }))
            << "screenshot: " << png;
    }
}

TEST_F(MainWindowOnXvfb, ToastAndLayeredFrameInsideTheWindow) {
    // The frame's border lies over the window's edge; a little inside, the window's own content.
    std::string png = OutputPath("mainwindow-layered-frame.png");
    ASSERT_TRUE(WaitForScreen(png,
                              [&](const Screen& s) {
                                  // The right-hand edge: the login page is white there, its brand side
                                  // on the left is blue itself.
                                  const std::uint32_t edge = s.Pixel(X(kWidth - 2), Y(300));
                                  const std::uint32_t inside = s.Pixel(X(kWidth - 20), Y(300));
                                  return OnScreen(s) && !Near(edge, inside) && Blue(edge) > Red(edge) + 60;
                              }))
        << "screenshot: " << png;

    const auto toastCorner = [&](const Screen& s) { return s.Pixel(X(kWidth - 30), Y(kHeight - 22)); };
    testx::ScreenImage plain;
    ASSERT_TRUE(WhilePumping([&] { return x_.Screenshot(OutputPath("mainwindow-no-toast.png"), plain); }));
    const std::uint32_t before = toastCorner(plain);

    SendMessageW(hwnd_, WM_QUALITY_CHANGED, 1, 0);
    png = OutputPath("mainwindow-toast.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [&](const Screen& s) {
                                  const std::uint32_t c = toastCorner(s);
                                  return !Near(c, before) && Red(c) < 0x60 && Green(c) < 0x60 &&
                                         Blue(c) < 0x60;
                              }))
        << "screenshot: " << png;
}

}  // namespace
}  // namespace displaytest
