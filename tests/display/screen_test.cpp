// Windows on a real X server: pictures, placement, visibility, input and caption dragging.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/display/DisplayTestSupport.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>

namespace displaytest {
namespace {

constexpr std::uint32_t kRed = 0xCC3322;
constexpr std::uint32_t kBlue = 0x2244CC;
constexpr std::uint32_t kGreen = 0x33AA44;

using Screen = testx::ScreenImage;

TEST_F(DisplayOnXvfb, PictureAppearsAtTheWindowsPlaceAndFollowsIt) {
    RecordingWindow window(L"display-picture", WS_POPUP | WS_VISIBLE, {100, 80, 300, 200});
    ASSERT_TRUE(window.hwnd());
    window.Paint(200, 120, kRed, kBlue);

    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-picture", g));
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, 80);
    EXPECT_EQ(g.width, 200);
    EXPECT_EQ(g.height, 120);

    // Top row first and the colour bytes in their order: red above, blue below, desktop around.
    std::string png = OutputPath("display-picture.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [](const Screen& s) {
                                  return s.Pixel(101, 81) == kRed && s.Pixel(298, 139) == kRed &&
                                         s.Pixel(101, 140) == kBlue && s.Pixel(298, 198) == kBlue &&
                                         s.Pixel(99, 100) != kRed && s.Pixel(200, 200) != kBlue;
                              }))
        << "screenshot: " << png;

    // A new picture replaces the old; moving and resizing the window moves the X window.
    window.Paint(200, 120, kGreen, kGreen);
    png = OutputPath("display-picture-green.png");
    EXPECT_TRUE(WaitForScreen(png, [](const Screen& s) { return s.Pixel(200, 140) == kGreen; }));
    SetWindowPos(window.hwnd(), nullptr, 400, 300, 120, 60, SWP_NOZORDER | SWP_NOACTIVATE);
    window.Paint(120, 60, kBlue, kBlue);
    png = OutputPath("display-picture-moved.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [](const Screen& s) {
                                  return s.Pixel(401, 301) == kBlue && s.Pixel(518, 358) == kBlue &&
                                         s.Pixel(200, 140) != kGreen && s.Pixel(521, 330) != kBlue;
                              }))
        << "screenshot: " << png;
    ASSERT_TRUE(WaitShown("display-picture", g));
    EXPECT_EQ(g.x, 400);
    EXPECT_EQ(g.width, 120);
    EXPECT_EQ(g.height, 60);
}

// Queues on the connection, without sending, an event for a window it made and destroyed: the
// server answers it with an error once the connection is flushed.
void QueueEventForAWindowGone(::Display* connection) {
    const ::Window gone = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(connection, gone);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(connection, gone, False, NoEventMask, &event);
}

// The display's event loop is woken by an event sent to one of its windows; when the window is gone by
// the time the X server gets to it, the server answers with an error. That error ends nothing: the
// program goes on and its windows keep showing their pictures.
TEST_F(DisplayOnXvfb, EventForAWindowAlreadyGoneEndsNothing) {
    RecordingWindow window(L"display-late-event", WS_POPUP | WS_VISIBLE, {60, 60, 160, 160});
    ASSERT_TRUE(window.hwnd());
    window.Paint(100, 100, kRed, kRed);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-late-event", g));

    ::Display* other = XOpenDisplay(x_.Display().c_str());
    ASSERT_NE(other, nullptr);
    QueueEventForAWindowGone(other);
    XSync(other, False);  // the server's answer is handled here
    XCloseDisplay(other);

    window.Paint(100, 100, kBlue, kBlue);
    const std::string png = OutputPath("display-late-event.png");
    EXPECT_TRUE(WaitForScreen(png, [](const Screen& s) { return s.Pixel(110, 110) == kBlue; }))
        << "screenshot: " << png;
}

// The answer to a late wake-up can also come after the display stopped: SDL reads what is left on its
// connections as it closes them at its end. Such an answer ends nothing either, and the display starts
// again and shows its windows.
TEST_F(DisplayOnXvfb, EventForAWindowAlreadyGoneAnsweredAfterTheDisplayStoppedEndsNothing) {
    ::Display* other = XOpenDisplay(x_.Display().c_str());
    ASSERT_NE(other, nullptr);
    QueueEventForAWindowGone(other);  // kept in the connection's buffer until the display stopped
    StopDisplay();
    XSync(other, False);  // the server's answer is handled here, with no display running
    XCloseDisplay(other);

    ASSERT_TRUE(StartDisplay());
    RecordingWindow window(L"display-late-answer", WS_POPUP | WS_VISIBLE, {60, 60, 160, 160});
    ASSERT_TRUE(window.hwnd());
    window.Paint(100, 100, kBlue, kBlue);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-late-answer", g));
    const std::string png = OutputPath("display-late-answer.png");
    EXPECT_TRUE(WaitForScreen(png, [](const Screen& s) { return s.Pixel(110, 110) == kBlue; }))
        << "screenshot: " << png;
}

TEST_F(DisplayOnXvfb, WindowIsShownOnlyWhileVisibleAndPainted) {
    RecordingWindow window(L"display-shown", WS_POPUP, {50, 50, 150, 150});
    window.Paint(100, 100, kRed, kRed);
    // Painted but never shown.
    EXPECT_EQ(WhilePumping([&] { return x_.WaitForWindow("display-shown", 1000); }), 0u);

    ShowWindow(window.hwnd(), SW_SHOW);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-shown", g));

    ShowWindow(window.hwnd(), SW_HIDE);
    EXPECT_TRUE(WhilePumping([&] { return x_.WaitForWindowGone("display-shown"); }));
    ShowWindow(window.hwnd(), SW_SHOW);
    ASSERT_TRUE(WaitShown("display-shown", g));

    DestroyWindow(window.hwnd());
    EXPECT_TRUE(WhilePumping([&] { return x_.WaitForWindowGone("display-shown"); }));

    // Shown but not painted yet.
    RecordingWindow empty(L"display-empty", WS_POPUP | WS_VISIBLE, {50, 50, 150, 150});
    EXPECT_EQ(WhilePumping([&] { return x_.WaitForWindow("display-empty", 1000); }), 0u);
    empty.Paint(100, 100, kRed, kRed);
    ASSERT_TRUE(WaitShown("display-empty", g));
}

TEST_F(DisplayOnXvfb, PointerAndKeysReachTheWindowAsMessages) {
    // The window's top 30 rows are its caption: every point used here lies below.
    RecordingWindow window(L"display-input", WS_POPUP | WS_VISIBLE, {100, 100, 400, 300});
    window.Paint(300, 200, kRed, kBlue);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-input", g));

    struct Case {
        const char* what;
        std::function<bool()> act;
        UINT message;
        WPARAM wParam;  // compared when not ~0
        int x, y;       // compared when x >= 0
    };
    const WPARAM any = ~WPARAM{0};
    const Case cases[] = {
        {"press", [&] { return x_.Click(120, 150); }, WM_LBUTTONDOWN, MK_LBUTTON, 20, 50},
        {"release", [&] { return x_.Click(130, 160); }, WM_LBUTTONUP, 0, 30, 60},
        {"double click", [&] { return x_.Click(200, 170, 1, 2); }, WM_LBUTTONDBLCLK, MK_LBUTTON, 100, 70},
        {"right press", [&] { return x_.Click(140, 180, 3); }, WM_RBUTTONDOWN, MK_RBUTTON, 40, 80},
        {"move", [&] { return x_.MoveTo(150, 190); }, WM_MOUSEMOVE, 0, 50, 90},
        {"wheel towards the user", [&] { return x_.Click(160, 200, 5); }, WM_MOUSEWHEEL,
         MAKEWPARAM(0, static_cast<std::uint16_t>(-120)), 60, 100},
        {"wheel away", [&] { return x_.Click(160, 200, 4); }, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 60, 100},
        {"return", [&] { return x_.Key("Return"); }, WM_KEYDOWN, VK_RETURN, -1, -1},
        {"backspace", [&] { return x_.Key("BackSpace"); }, WM_KEYUP, VK_BACK, -1, -1},
        {"letter key", [&] { return x_.Type("q"); }, WM_KEYDOWN, 'Q', -1, -1},
        {"letter text", [&] { return x_.Type("q"); }, WM_CHAR, 'q', -1, -1},
        {"upper-case text", [&] { return x_.Type("Z"); }, WM_CHAR, 'Z', -1, -1},
    };
    // Messages of an earlier case may still come in, so each case looks for its own message.
    auto matches = [&](const Case& c, const MSG& m) {
        return m.message == c.message && (c.wParam == any || m.wParam == c.wParam) &&
               (c.x < 0 || (GET_X_LPARAM(m.lParam) == c.x && GET_Y_LPARAM(m.lParam) == c.y));
    };
    for (const Case& c : cases) {
        window.messages.clear();
        ASSERT_TRUE(WhilePumping(c.act)) << c.what;
        bool found = PumpUntil([&] {
            return std::any_of(window.messages.begin(), window.messages.end(),
                               [&](const MSG& m) { return matches(c, m); });
        });
        std::string seen;
        for (const MSG& m : window.messages) {
            if (m.message == c.message) {
                seen += " (" + std::to_string(m.wParam) + ": " + std::to_string(GET_X_LPARAM(m.lParam)) +
                        "," + std::to_string(GET_Y_LPARAM(m.lParam)) + ")";
            }
        }
        EXPECT_TRUE(found) << c.what << "; seen:" << seen;
    }
}

TEST_F(DisplayOnXvfb, CaptionPressDragsTheWindowOrClicksWhenThePointerStays) {
    RecordingWindow window(L"display-drag", WS_POPUP | WS_VISIBLE, {100, 80, 300, 200});
    window.Paint(200, 120, kRed, kBlue);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-drag", g));

    // Press at client (50, 10), in the caption, and drag by (100, 100).
    window.messages.clear();
    ASSERT_TRUE(
        WhilePumping([&] { return x_.Press(150, 90) && x_.MoveTo(200, 140) && x_.Release(250, 190); }));
    RECT rect;
    EXPECT_TRUE(PumpUntil([&] {
        return GetWindowRect(window.hwnd(), &rect) && rect.left == 200 && rect.top == 180;
    })) << rect.left
        << "," << rect.top;
    EXPECT_EQ(rect.right - rect.left, 200);
    ASSERT_TRUE(WaitShown("display-drag", g));
    EXPECT_EQ(g.x, 200);
    EXPECT_EQ(g.y, 180);
    EXPECT_EQ(window.Find(WM_LBUTTONDOWN), nullptr);
    EXPECT_EQ(window.Find(WM_LBUTTONUP), nullptr);

    // A press and release in the caption without moving reaches the window (a button there). Points
    // of successive clicks lie apart, so that none counts as the second click of a double click.
    window.messages.clear();
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(290, 195); }));
    ASSERT_TRUE(PumpUntil([&] { return window.Find(WM_LBUTTONUP) != nullptr; }));
    const MSG* down = window.Find(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 90);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 15);

    // A hit test that finds no caption: the press is plain input and nothing moves.
    SetCaptionHitTest([](HWND, int, int) { return false; });
    window.messages.clear();
    // Far enough from the last click not to count as its second click.
    ASSERT_TRUE(
        WhilePumping([&] { return x_.Press(330, 190) && x_.MoveTo(380, 240) && x_.Release(430, 290); }));
    EXPECT_TRUE(PumpUntil([&] { return window.Find(WM_LBUTTONUP) != nullptr; }));
    EXPECT_NE(window.Find(WM_LBUTTONDOWN), nullptr);
    SetCaptionHitTest({});
    ASSERT_TRUE(GetWindowRect(window.hwnd(), &rect));
    EXPECT_EQ(rect.left, 200);
    ASSERT_TRUE(WaitShown("display-drag", g));
    EXPECT_EQ(g.x, 200);
}

// While a box is open over a window (it is disabled), the display passes it no pointer or key input.
// Enabled again, it takes input as before.
TEST_F(DisplayOnXvfb, DisabledWindowTakesNoInputFromTheDisplay) {
    RecordingWindow window(L"display-disabled", WS_POPUP | WS_VISIBLE, {100, 100, 400, 300});
    window.Paint(300, 200, kRed, kBlue);
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-disabled", g));
    EnableWindow(window.hwnd(), FALSE);
    window.messages.clear();
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(150, 200) && x_.Type("q") && x_.MoveTo(160, 210); }));
    // A later message shows that the earlier ones had their chance to arrive.
    PostMessageW(window.hwnd(), WM_USER + 5, 0, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(window.messages.begin(), window.messages.end(),
                           [](const MSG& m) { return m.message == WM_USER + 5; });
    }));
    for (const MSG& m : window.messages) {
        EXPECT_FALSE(IsInputMessage(m.message)) << "input message " << m.message;
    }
    EnableWindow(window.hwnd(), TRUE);
    window.messages.clear();
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(150, 200); }));
    // Soon after the first click at that place: a double click.
    EXPECT_TRUE(PumpUntil([&] {
        return std::any_of(window.messages.begin(), window.messages.end(), [](const MSG& m) {
            return m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK;
        });
    }));
}

TEST(Display, StartFailsWithoutAServerAndLeavesTheProgramHeadless) {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    for (const char* value : {static_cast<const char*>(nullptr), "", ":59999"}) {
        display.Set(value);
        EXPECT_FALSE(StartDisplay()) << (value ? value : "no DISPLAY");
        EXPECT_EQ(GetWindowHost(), nullptr) << (value ? value : "no DISPLAY");
        StopDisplay();
    }
}

}  // namespace
}  // namespace displaytest
