/*
 * Starts the client program in a private program folder against the testbed on an Xvfb display,
 * and lays out the same skin headless in this process so that tests can turn control names into
 * screen points and compare screenshots with the probe's own paint. Prepare must succeed before
 * StartClient, and ProbeSkin must run before any method that uses probeDriver_. Screenshots are
 * judged by sampling every second pixel, and SteadyCapture waits until both the picture and the
 * testbed's request count hold still. ClickApart and ClickHandled share lastPress_ and
 * lastPressHandled_ so that repeated clicks on one spot are not merged into a double click.
 */
#include "tests/end-to-end/ClientOnScreen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/win/Window.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Each char becomes one wchar_t of the same value; multibyte text is not decoded.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace

std::vector<std::string> ProgramEnvironment(const std::string& display, const std::string& configPath,
                                            const std::string& registry, const std::string& configFolder) {
    std::vector<std::string> env = {"DISPLAY=" + display, "OSTREL_CONFIG=" + configPath,
                                    "OSTREL_REGISTRY=" + registry, "XDG_CONFIG_HOME=" + configFolder};
    // A sanitizer build checks its own leaks, not those of outside libraries.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") +
                  "suppressions=" + OSTREL_E2E_LEAK_SUPPRESSIONS);
    return env;
}

DuiLib::CControlUI* SkinProbe::CreateCustomControl(const std::wstring& className) {
    const struct {
        const wchar_t* className;
        const wchar_t* skin;
    } ownSkins[] = {{L"LoginWindow", L"LoginPage\\Login.xml"},
                    {L"ServiceWindow", L"ServicePage\\left\\Service.xml"},
                    {L"ServiceStatusWindow", L"ServicePage\\right\\ServiceInfo\\ServiceStatus.xml"},
                    {L"ShowPlayerWindow", L"ShowPlayer.xml"},
                    {L"AddServiceWindow", L"ServicePage\\right\\ApplyService\\ApplyDevice.xml"},
                    {L"AgreeServiceWindow", L"ServicePage\\right\\ApplyService\\AgreenService.xml"},
                    {L"BindMobileWindow", L"ServicePage\\right\\BindMobile\\BindMobile.xml"},
                    {L"ChargeWindow", L"ServicePage\\right\\ChargePage\\ChargePage.xml"},
                    {L"FaultFeedbackWindow", L"ServicePage\\right\\FaultFeedback\\FaultFeedback.xml"},
                    {L"OrderInfoWindow", L"ServicePage\\right\\OrderInfo\\OrderInfo.xml"},
                    {L"ExChangeKPCWindow", L"ServicePage\\right\\ChargePage\\ExCharge_KPC.xml"}};
    for (const auto& own : ownSkins) {
        // The wide string is compared with the C string by content, so the first entry with an
        // equal class name wins.
        if (className != own.className)
            continue;
        auto* page = new DuiLib::CContainerUI;
        page->SetName(className);
        DuiLib::CDialogBuilder builder;
        // If the skin cannot be built, the named container is still returned empty, so the page
        // keeps its place in the layout.
        if (DuiLib::CControlUI* root = builder.Create(own.skin, nullptr, this, &m_PaintManager))
            page->Add(root);
        return page;
    }
    static const wchar_t* const kPages[] = {L"WaitingPageWindow", L"Layered"};
    for (const wchar_t* page : kPages) {
        if (className == page) {
            auto* container = new DuiLib::CVerticalLayoutUI;
            container->SetName(className);
            return container;
        }
    }
    // Any other class name gives nullptr.
    return nullptr;
}

ClientOnScreen::~ClientOnScreen() {
    // The driver was made over probe_, so it goes before the window it drives is destroyed.
    probeDriver_.reset();
    if (IsWindow(probe_.GetHWND()))
        DestroyWindow(probe_.GetHWND());
}

bool ClientOnScreen::CanRun(std::string& why) {
    if (!testx::XvfbSession::Available()) {
        why = "Xvfb, xdotool or import is not installed";
        return false;
    }
    if (access(OSTREL_CLIENT_PROGRAM, X_OK) != 0) {
        why = std::string(OSTREL_CLIENT_PROGRAM) + " is not built";
        return false;
    }
    return true;
}

bool ClientOnScreen::Prepare(std::string& error, int screenWidth, int screenHeight) {
    if (!tmp_.Made()) {
        error = "no temporary folder";
        return false;
    }
    // A program folder of its own: the client and its skin, and the certificates the testbed puts there.
    program_ = tmp_ / "program";
    std::error_code ec;
    fs::create_directories(program_, ec);
    // One error_code serves both copies: the skin is copied only if the program copy worked, and a
    // single check reports whichever failed.
    fs::copy_file(OSTREL_CLIENT_PROGRAM, program_ + "/OstrelPlayer.exe", ec);
    if (!ec)
        fs::copy(OSTREL_CLIENT_SKIN, program_ + "/skin", fs::copy_options::recursive, ec);
    if (ec) {
        error = "cannot make the program folder: " + ec.message();
        return false;
    }

    testbed::RunnerOptions options;
    options.folder = tmp_ / "testbed";
    options.programFolder = program_;
    options.configPath = tmp_ / "run/config.ini";
    options.pad = padOptions_;
    // The testbed starts before the X server; either failure ends Prepare with error set.
    if (!runner_.Start(options, error))
        return false;
    if (!x_.Start(screenWidth, screenHeight)) {
        error = "cannot start Xvfb";
        return false;
    }
    return true;
}

bool ClientOnScreen::StartClient() {
    clientLog_ = tmp_ / "client.log";
    ChildOptions options;
    options.argv = {program_ + "/OstrelPlayer.exe"};
    options.env =
        ProgramEnvironment(x_.Display(), runner_.Options().configPath, tmp_ / "run/registry", tmp_ / "xdg");
    // A profiler's settings for the client (heaptrack's preload and output), given by a bench.
    if (const char* extra = std::getenv("OSTREL_CLIENT_ENV")) {
        std::istringstream words(extra);
        // OSTREL_CLIENT_ENV is split on whitespace, one entry per word, after the standard
        // entries: "A=1 B=2" adds two entries, so a value cannot contain a space.
        for (std::string word; words >> word;)
            options.env.push_back(word);
    }
    options.folder = program_;
    options.outputFile = clientLog_;
    return client_.Start(options);
}

void ClientOnScreen::QuietNotices() {
    // The lock is held while the service's notices are replaced with an empty JSON array.
    auto lock = runner_.Service().Lock();
    runner_.Service().data().notices = Json::Value(Json::arrayValue);
}

unsigned long ClientOnScreen::WaitForClientWindow(int timeoutMs) {
    return x_.WaitForWindow(kClientWindowName, timeoutMs);
}

bool ClientOnScreen::StartClientAndProbe(testx::WindowGeometry& g) {
    // The window is awaited only if the client started, and the skin is probed only once the
    // window exists; 0 stands for failure at either step.
    const unsigned long window = StartClient() ? WaitForClientWindow() : 0;
    return window != 0 && ProbeSkin() && x_.Geometry(window, g);
}

bool ClientOnScreen::ProbeSkin() {
    // The probe's skin files are looked up in the copied skin's resource folder, the same files
    // the client uses.
    DuiLib::CPaintManagerUI::SetResourcePath(Wide(program_ + "/skin/resource/"));
    if (!probe_.Create(nullptr, L"skin-probe", WS_POPUP, 0))
        return false;
    probeDriver_ = std::make_unique<DuiLib::CHeadlessDriver>(probe_);
    // The layered frame is a window of its own in the client; here it would be a plain control
    // painting its picture over the window's content.
    if (DuiLib::CControlUI* frame = probeDriver_->Find(L"LayeredFrame"))
        frame->SetVisible(false);
    // Layout comes before PaintNow so that the paint uses the final control positions.
    probeDriver_->Layout();
    probeDriver_->PaintNow();
    return true;
}

void ClientOnScreen::ProbeDeviceList() {
    // A tab that the skin lacks is skipped silently, and the probe then stays on its current page.
    if (auto* main = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_Login")))
        main->SelectItem(1);
    if (auto* service = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch")))
        service->SelectItem(1);
    probeDriver_->Layout();
    probeDriver_->PaintNow();
}

RECT ClientOnScreen::ProbePlayerVideo() {
    if (auto* main = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_Login")))
        main->SelectItem(2);
    // Only positions are needed here, so no paint follows the layout.
    probeDriver_->Layout();
    DuiLib::CControlUI* video = probeDriver_->Find(L"PadPlayingVedioShow");
    return video ? video->GetPos() : RECT{};
}

void ClientOnScreen::ProbeServicePage(int item) {
    if (auto* main = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch_Login")))
        main->SelectItem(1);
    if (auto* service = dynamic_cast<DuiLib::CTabLayoutUI*>(probeDriver_->Find(L"switch")))
        service->SelectItem(item);
    probeDriver_->Layout();
    probeDriver_->PaintNow();
}

RECT ClientOnScreen::PopupRectOf(const wchar_t* layout, RECT area, const wchar_t* name) {
    PopupProbe popup(layout);
    if (!popup.Create(nullptr, L"popup-probe", WS_POPUP, 0))
        return RECT{};
    ::SetWindowPos(popup.GetHWND(), nullptr, 0, 0, int(area.right - area.left), int(area.bottom - area.top),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    RECT at{};
    {
        // The driver lives in its own block so that it is gone before the popup window is
        // destroyed.
        DuiLib::CHeadlessDriver driver(popup);
        driver.Layout();
        if (DuiLib::CControlUI* control = driver.Find(name)) {
            const RECT inside = control->GetPos();
            // Popup coordinates are offset by the area's origin: area.left 100 and a control at
            // left 30 give 130.
            at = RECT{area.left + inside.left, area.top + inside.top, area.left + inside.right,
                      area.top + inside.bottom};
        }
    }
    DestroyWindow(popup.GetHWND());
    // An empty RECT means the window could not be created or has no control by that name.
    return at;
}

POINT ClientOnScreen::PopupCentreOf(const wchar_t* layout, RECT area, const wchar_t* name) {
    const RECT r = PopupRectOf(layout, area, name);
    // An empty rectangle means no control; otherwise the midpoint, e.g. {130,40,230,80} gives
    // (180,60).
    if (r.right <= r.left)
        return POINT{-1, -1};
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

POINT ClientOnScreen::ScreenCentreOf(const testx::WindowGeometry& g, const wchar_t* name) {
    const POINT at = probeDriver_->CentreOf(name);
    // Any x <= 0 counts as not found, so a control centred at x 0 is also reported as missing.
    if (at.x <= 0)
        return POINT{-1, -1};
    return POINT{g.x + at.x, g.y + at.y};
}

bool ClientOnScreen::TypeAndLogIn(const testx::WindowGeometry& g) {
    const POINT name = ScreenCentreOf(g, L"Edit_UserName");
    const POINT password = ScreenCentreOf(g, L"Edit_Password");
    const POINT login = ScreenCentreOf(g, L"Button_Login");
    // All three controls are located before any input; the chain stops at the first failed click
    // or typing.
    return name.x > 0 && password.x > 0 && login.x > 0 && x_.Click(name.x, name.y) &&
           x_.Type(testbed::SimulatedService::kDefaultUserName) && x_.Click(password.x, password.y) &&
           x_.Type(testbed::SimulatedService::kDefaultPassword) && x_.Click(login.x, login.y);
}

bool ClientOnScreen::Eventually(const std::function<bool()>& pred, int timeoutMs) {
    // A deadline of real time: a check that takes long itself (a screenshot on a loaded machine)
    // does not stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        usleep(20 * 1000);
    }
    // A last check after the deadline means a timeoutMs of 0 still evaluates pred once.
    return pred();
}

int ClientOnScreen::PercentAsPainted(const testx::ScreenImage& shot, const testx::WindowGeometry& g,
                                     RECT area) {
    // The area is clipped to the window's inside, for example 0..100 in a 100-pixel-wide window
    // becomes 4..96, because the border is not in the probe's paint.
    area.left = std::max(area.left, kFrameBorder);
    area.top = std::max(area.top, kFrameBorder);
    area.right = std::min<long>(area.right, g.width - kFrameBorder);
    area.bottom = std::min<long>(area.bottom, g.height - kFrameBorder);
    int compared = 0;
    int equal = 0;
    for (long y = area.top; y < area.bottom; y += 2) {
        // Every second pixel in each direction is sampled, a quarter of the area.
        for (long x = area.left; x < area.right; x += 2) {
            ++compared;
            // The probe's pixel is masked to its low 24 bits before it is compared with the
            // screenshot pixel.
            const std::uint32_t painted = probeDriver_->GetPixel(int(x), int(y)) & 0xFFFFFF;
            equal += shot.Pixel(g.x + int(x), g.y + int(y)) == painted;
        }
    }
    // An area that is empty after clipping gives 0; the division rounds down, so 97 equal of 99
    // gives 97.
    return compared == 0 ? 0 : equal * 100 / compared;
}

bool ClientOnScreen::SameWindow(const testx::ScreenImage& a, const testx::ScreenImage& b,
                                const testx::WindowGeometry& g, RECT ignore) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = g.y; y < g.y + g.height; y += 2) {
        for (int x = g.x; x < g.x + g.width; x += 2) {
            // ignore is in window coordinates; the default empty RECT has left == right, so no
            // pixel is ignored.
            const bool ignored = x >= g.x + ignore.left && x < g.x + ignore.right && y >= g.y + ignore.top &&
                                 y < g.y + ignore.bottom;
            if (!ignored && a.Pixel(x, y) != b.Pixel(x, y))
                return false;
        }
    }
    return true;
}

bool ClientOnScreen::SteadyCapture(const testx::WindowGeometry& g, testx::ScreenImage& shot,
                                   const std::function<bool()>& shows, int quietMs, RECT ignore,
                                   int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    testx::ScreenImage still;
    auto stillSince = Clock::now();
    // A new request to the API server counts as movement even when the picture is unchanged,
    // because a page may still be waiting for its data.
    std::size_t requests = runner_.Api().Requests().size();
    int captures = 0;
    while (Clock::now() < deadline) {
        // A failed capture ends the wait at once, without retrying.
        if (!x_.Capture(shot))
            return false;
        const std::size_t nowRequests = runner_.Api().Requests().size();
        // Any change makes this capture the new reference and restarts both the counter and the
        // quiet time.
        if (nowRequests != requests || !SameWindow(still, shot, g, ignore)) {
            still = shot;
            requests = nowRequests;
            stillSince = Clock::now();
            captures = 0;
        } else if (++captures >= 2 && Clock::now() - stillSince >= std::chrono::milliseconds(quietMs) &&
                   shows()) {
            return true;
        }
        // A short pause between captures, so that the client gets the processor it needs to draw.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ClientOnScreen::SteadyScreenshot(const std::string& png, const testx::WindowGeometry& g,
                                      testx::ScreenImage& shot) {
    // The PNG is written only once a steady capture was reached, with the default quiet time, no
    // ignored area and the default time-out.
    return SteadyCapture(g, shot, [] { return true; }) && testx::XvfbSession::SavePng(png, shot);
}

bool ClientOnScreen::ClickApart(int x, int y, int clicks) {
    // The client's toolkit takes a press within this many pixels of the last one, and within this
    // time of it, as the second of a double click.
    constexpr int kDoubleClickRadius = 32;
    constexpr auto kDoubleClickTime = std::chrono::milliseconds(500 + 100);
    // Both axes must be within the radius: after a press at (500,300), a press at (520,310) waits
    // and one at (600,300) does not. The initial lastPress_ is far off-screen, so the first click
    // never waits.
    if (std::abs(x - int(lastPress_.x)) <= kDoubleClickRadius &&
        std::abs(y - int(lastPress_.y)) <= kDoubleClickRadius)
        std::this_thread::sleep_until(lastPressHandled_ + kDoubleClickTime);
    lastPress_ = POINT{x, y};
    const bool clicked = x_.Click(x, y, 1, clicks);
    // The time is stamped when the click returns; a caller that later sees the click's effect
    // calls ClickHandled again to move it forward.
    ClickHandled();
    return clicked;
}

void ClientOnScreen::ClickHandled() {
    lastPressHandled_ = std::chrono::steady_clock::now();
}

}  // namespace e2e
