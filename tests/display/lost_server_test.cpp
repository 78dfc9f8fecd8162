// The X server going away under a running display: the process is told and goes on (Xlib's default
// would end it with exit() on the thread that found the connection broken), and the display's windows
// and its end still return. Each case runs in a child process of its own (the loss is for the whole
// process), which exits with 0 only when every step held.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/display/DisplayTestSupport.h"

namespace displaytest {
namespace {

enum class Shown { Nothing, AWindow, WindowsComingAndGoing };

struct LostServerCase {
    const char* name;
    Shown shown;
};

std::atomic<int> g_lostCalls{0};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::fflush(stderr);
    std::_Exit(2);
}

// The child's whole run.
[[noreturn]] void EndServerUnder(Shown shown) {
    testx::XvfbSession x;
    if (!x.Start())
        Fail("no X server");
    if (!StartDisplay([] { ++g_lostCalls; }))
        Fail("no display");
    RecordingWindow window(L"LostServer", WS_POPUP | WS_VISIBLE, RECT{10, 10, 210, 110});
    if (shown != Shown::Nothing) {
        window.Paint(200, 100, 0x2040C0, 0x40C020);
        if (WhilePumping([&] { return x.WaitForWindow("LostServer"); }) == 0)
            Fail("the window is not shown");
    }
    // Windows shown and hidden without pause: the server may go while the display thread maps one.
    std::atomic<bool> serverGone{false};
    std::thread ender([&] {
        x.EndServer();
        serverGone = true;
    });
    bool visible = true;
    PumpUntil(
        [&] {
            if (shown == Shown::WindowsComingAndGoing) {
                visible = !visible;
                ShowWindow(window.hwnd(), visible ? SW_SHOW : SW_HIDE);
            }
            return serverGone && g_lostCalls > 0;
        },
        10000);
    ender.join();
    if (g_lostCalls != 1)
        Fail("the loss was not reported once");
    // The program's way out: its windows go and the display ends, neither waiting on the server.
    window.Paint(200, 100, 0x000000, 0xFFFFFF);
    ShowWindow(window.hwnd(), SW_HIDE);
    DestroyWindow(window.hwnd());
    StopDisplay();
    if (StartDisplay())
        Fail("the display started again on the lost server");
    std::exit(0);
}

// The sockets this process holds.
int Sockets() {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        count += std::filesystem::read_symlink(entry.path(), linkError).string().rfind("socket:", 0) == 0;
    }
    return count;
}

// The server ends while the display starts, once the video system has made its two connections: the start
// returns either way (the display running or not), and so does the end after it.
[[noreturn]] void EndServerDuringTheStart() {
    testx::XvfbSession x;
    if (!x.Start())
        Fail("no X server");
    const int before = Sockets();
    std::thread ender([&] {
        while (Sockets() < before + 2) {
        }
        x.EndServer();
    });
    const bool started = StartDisplay([] { ++g_lostCalls; });
    ender.join();
    if (started && !PumpUntil([] { return g_lostCalls > 0; }, 10000))
        Fail("the loss was not reported");
    StopDisplay();
    std::fprintf(stderr, started ? "started\n" : "not started\n");
    std::exit(0);
}

std::string CaseName(const ::testing::TestParamInfo<LostServerCase>& info) {
    return info.param.name;
}

class LostServer : public ::testing::TestWithParam<LostServerCase> {};

TEST_P(LostServer, ReachesTheProgramInsteadOfEndingIt) {
    if (!testx::XvfbSession::Available())
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndServerUnder(GetParam().shown), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Display, LostServer,
                         ::testing::Values(LostServerCase{"NothingShown", Shown::Nothing},
                                           LostServerCase{"AWindowShown", Shown::AWindow},
                                           LostServerCase{"WindowsComingAndGoing",
                                                          Shown::WindowsComingAndGoing}),
                         CaseName);

TEST(LostServerAtStart, TheStartReturnsAndSoDoesTheEnd) {
    if (!testx::XvfbSession::Available())
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndServerDuringTheStart(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace displaytest
