// The client program on a private X server against the whole testbed (API server, control node,
// nginx, pad simulator), driven as a user drives it: the skin is laid out and painted headless in
// this process to know where its controls lie, then real X input goes to the client's window and X
// screenshots show what it drew. Shared by the end-to-end tests and the client benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/WindowImplBase.h"
#include "testbed/runner/TestbedRunner.h"
#include "tests/display/XvfbSession.h"
#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/TempFolder.h"

namespace e2e {

inline constexpr const char* kClientWindowName = "OstrelPlayer";

// What a program under test (the client, the updater) is given to run on display against a testbed:
// the testbed's configuration, a registry store and a configuration folder of its own, and the leak
// suppressions for outside libraries that a sanitizer build of it needs.
std::vector<std::string> ProgramEnvironment(const std::string& display, const std::string& configPath,
                                            const std::string& registry, const std::string& configFolder);

// The main window's skin laid out and painted headless: where its controls lie and what its frame
// looks like. The login page, the service panel, the device list and the player view are built from
// their own skins in their places; the other pages keep their places as plain containers.
class SkinProbe : public DuiLib::WindowImplBase, public DuiLib::IDialogBuilderCallback {
public:
    std::wstring GetWndClassName() const override { return L"SkinProbe"; }
    std::wstring GetSkinDirectory() const override { return L""; }
    std::wstring GetLayoutFile() const override { return L"OstrelPlayUI.xml"; }
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;
};

// A popup's skin laid out headless at a given size: where its controls lie inside it.
class PopupProbe : public DuiLib::WindowImplBase {
public:
    explicit PopupProbe(std::wstring layout) : layout_(std::move(layout)) {}
    std::wstring GetWndClassName() const override { return L"PopupProbe"; }
    std::wstring GetSkinDirectory() const override { return L""; }
    std::wstring GetLayoutFile() const override { return layout_; }

private:
    std::wstring layout_;
};

class ClientOnScreen {
public:
    ClientOnScreen() = default;
    ~ClientOnScreen();
    ClientOnScreen(const ClientOnScreen&) = delete;
    ClientOnScreen& operator=(const ClientOnScreen&) = delete;

    // Whether Xvfb, xdotool and import are installed and the client is built.
    static bool CanRun(std::string& why);
    // A program folder of its own (the client, its skin, the testbed's certificates), the testbed
    // serving on a loopback address, and an X server of the given size.
    bool Prepare(std::string& error, int screenWidth = 1600, int screenHeight = 900);
    bool StartClient();
    // The simulated service has no notices for the test user (none pops up after sign-in).
    void QuietNotices();
    // The client's window, once it is mapped; 0 after the time-out.
    unsigned long WaitForClientWindow(int timeoutMs = 60000);
    // Starts the client, waits for its window, lays the skin out beside it and reads where the window is.
    bool StartClientAndProbe(testx::WindowGeometry& g);

    // Lays the skin out as the client's window at its own size and paints it.
    bool ProbeSkin();
    // Shows the probe's device list, as the signed-in client does.
    void ProbeDeviceList();
    // Shows the probe's player view: where the picture is drawn.
    RECT ProbePlayerVideo();
    // Shows the probe's service page of the given item of "switch" (the device list is item 1).
    void ProbeServicePage(int item);
    // Where a control of a popup skin lies in the main window, for the popup placed at area; x < 0
    // when the skin has no such control.
    POINT PopupCentreOf(const wchar_t* layout, RECT area, const wchar_t* name);
    RECT PopupRectOf(const wchar_t* layout, RECT area, const wchar_t* name);
    // A control's centre on the screen, for a window at g; x < 0 when the skin has no such control.
    POINT ScreenCentreOf(const testx::WindowGeometry& g, const wchar_t* name);

    // Types the test user's name and password into the login page and clicks its button.
    bool TypeAndLogIn(const testx::WindowGeometry& g);
    // Waits (real time) until pred holds.
    static bool Eventually(const std::function<bool()>& pred, int timeoutMs);
    // The screen once the window holds still (SteadyCapture), written as PNG to png.
    bool SteadyScreenshot(const std::string& png, const testx::WindowGeometry& g, testx::ScreenImage& shot);
    // Captures the screen until the window holds still for quietMs (the same picture, outside the
    // window rectangle ignore, in every capture, while the service took no new request: a page still
    // fetching its data is not still yet) and shows() holds, or the time-out passes.
    bool SteadyCapture(const testx::WindowGeometry& g, testx::ScreenImage& shot,
                       const std::function<bool()>& shows, int quietMs = kQuietMs, RECT ignore = RECT{},
                       int timeoutMs = 30000);
    static constexpr int kQuietMs = 200;
    // Whether two captures show the window alike, but for the window rectangle ignore.
    static bool SameWindow(const testx::ScreenImage& a, const testx::ScreenImage& b,
                           const testx::WindowGeometry& g, RECT ignore = RECT{});

    // A real click (clicks > 1: a double-click) at a screen point. A press near the last one waits
    // until the client's double-click time has passed since that one was handled (seen on the screen,
    // see ClickHandled), so that two clicks on one place stay two clicks.
    bool ClickApart(int x, int y, int clicks = 1);
    // The last click has had its effect (the caller saw it): the double-click time counts from now.
    void ClickHandled();

    // Whether a screen pixel shows the pad simulator's picture ground: dark and warm (the advertisement's
    // page is white or blue, the player view's margin the window's background).
    static bool IsPadPictureGround(std::uint32_t rgb) {
        const std::uint32_t r = rgb >> 16, b = rgb & 0xFF;
        return r > b + 0x10 && r < 0x90;
    }

    // The probe paints the main skin without the layered frame, whose border lies over the window's
    // outermost pixels.
    static constexpr long kFrameBorder = 4;
    // The share (in percent) of a window rectangle's pixels that the headless paint shows alike.
    int PercentAsPainted(const testx::ScreenImage& shot, const testx::WindowGeometry& g, RECT area);

protected:
    // The pad's stream, for Prepare's testbed.
    testbed::PadSimulatorOptions padOptions_;
    TempFolder tmp_;
    std::string program_;
    std::string clientLog_;
    testbed::TestbedRunner runner_;
    testx::XvfbSession x_;
    ChildProcess client_;
    SkinProbe probe_;
    std::unique_ptr<DuiLib::CHeadlessDriver> probeDriver_;
    POINT lastPress_{-1000, -1000};
    std::chrono::steady_clock::time_point lastPressHandled_{};
};

}  // namespace e2e
