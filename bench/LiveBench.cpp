// The live session end to end on loopback, with the main window headless: the pad simulator draws and
// encodes (as a phone does), nginx with its RTMP module relays, the stream player decodes and sends each
// picture to the main window, and the player view paints it into the window's canvas. The display (its
// queue, thread and the X server's put) is left out here; bench_clientscreen measures up to the
// picture the X server holds.
// GlassToGlass: the simulator draws its frame number into every picture; after each paint the number
// is read back from the canvas, and the time since that picture was drawn is one sample.
// InputRoundTrip: a click into the player view goes to the control node, the pad moves its marker
// there, and the sample ends with the first paint that shows the marker at that point.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "bench/PadCounter.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Window.h"
#include "platform/win/WindowHost.h"
#include "session/ControlLink.h"
#include "session/StreamPlayer.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "testbed/VideoServer.h"
#include "testbed/runner/TestbedRunner.h"
#include "tests/ui/ClientWorld.h"
#include "ui/LoginUI.h"
#include "ui/MainFramePage.h"
#include "ui/PageCommands.h"
#include "ui/ShowPlayerUI.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Picture;
using bench::ReadNumber;
using bench::Report;
using namespace std::chrono_literals;

constexpr const char* kPad = "PAD0001";  // the simulated service's free pad (5 s of advertisement)
constexpr int kPictures = 300;           // glass-to-glass samples wanted per case (10 s of stream)
constexpr int kClicks = 50;
// No level of the pad is larger than 720p; 1080p is a case of its own (level:1080), at the best level's
// bitrate.
constexpr int k1080p = 1080;

ui_test::ClientWorld* g_world = nullptr;

// Stands where the display would: sees every picture of the main window right after its paint.
class PresentWatch : public IWindowHost {
public:
    std::function<void(const Picture&)> onPicture;
    HWND window = nullptr;

    PresentWatch() { SetWindowHost(this); }
    ~PresentWatch() override { SetWindowHost(nullptr); }
    PresentWatch(const PresentWatch&) = delete;
    PresentWatch& operator=(const PresentWatch&) = delete;

    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowChanged(HWND) override {}
    void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override {
        if (hwnd == window && onPicture)
            onPicture(Picture{pixels, width, height, stride});
    }
};

// A signed-in main window playing the pad's live stream at an encoder level.
class LiveSession {
public:
    ~LiveSession() { End(); }

    // Empty when the session plays; otherwise what failed.
    std::string Begin(int level, int fps) {
        fps_ = fps;
        if (::access("/usr/sbin/nginx", X_OK) != 0)
            return "nginx is not installed";
        ui_test::ResetStore();
        const std::string ip = g_world->address();
        const int port = testbed::FreePort(ip);
        if (port == 0)
            return "no free port";
        video_ = std::make_unique<testbed::VideoServer>(ip, port, g_world->root() + "/nginx");
        if (!video_->Start())
            return "nginx did not start: " + video_->ErrorLog();
        std::string base = video_->BaseUrl();
        base.pop_back();  // the trailing '/'
        if (!node_.Start(ip))
            return "control node did not start";
        testbed::PadSimulatorOptions options;
        options.quality = level == k1080p ? 0 : level;
        if (level == k1080p)
            options.format = testbed::PadFormat{1920, 1080, 4000000};
        options.fps = fps;
        options.encoding = testbed::PadEncoding::Phone;
        pad_ = std::make_unique<testbed::LivePad>(node_, base, options);
        pad_->Attach();
        g_world->service().SetControlNodeAddress(ip, node_.Port());
        g_world->service().SetVideoBase(base);

        frame_ = new CMainFramePage;
        hwnd_ = frame_->Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0);
        if (hwnd_ == nullptr)
            return "no main window";
        watch_.window = hwnd_;
        GetMainWndMessenger().SetMainWnd(hwnd_);
        driver_ = std::make_unique<DuiLib::CHeadlessDriver>(*frame_);

        // Signs in as a user does, then the device list's road for the pad.
        if (!ui_test::TypeAndLogIn(*driver_, L"tester", L"ostrel123"))
            return "no login page";
        if (!PumpUntil([&] { return frame_->GetLoginPage()->GetLoginJob().result != kNoLoginResult; }))
            return "no login result";
        Advance(2000);
        if (!frame_->IsLoggedIn())
            return "not signed in";
        GetSessionStore().SetCurrentPadCode(kPad);
        // The pad streams at the level the link asks for as it logs in.
        GetSessionStore().EditVideoSettings(
            [&](VideoSettings& v) { v.VideoSpeedMode = level == k1080p ? 0 : level; });
        ::SendMessageW(hwnd_, WM_PAGE_COMMAND, PAGE_CMD_START_PLAY, 0);
        if (GetControlLink().Connect(kPad) != 0)
            return "control link did not connect";
        if (!PumpUntil([&] { return pad_->Publishing(); }))
            return "the pad did not start publishing";
        node_.Send(testbed::NodeFrameBytes(testbed::kNodeStartVideo, 0));
        if (!PumpUntil([&] { return frame_->IsPlaying() && frame_->GetPlayerView()->IsPlaying(); }))
            return "no picture came";
        for (int tick = 0; tick < 5; ++tick)  // the advertisement's seconds
            Advance(1000);
        if (driver_->GetCurSel(L"Player_switch") != 1)
            return "the picture is not shown";
        driver_->Layout();
        video_rect_ = driver_->Find(L"PadPlayingVedioShow")->GetPos();
        if (boxes_.Failures().size() > 0)
            return "unexpected message box";
        return std::string();
    }

    void End() {
        if (driver_ == nullptr && video_ == nullptr)
            return;
        GetControlLink().Close();
        GetStreamPlayer().Shutdown();  // joined here, while this thread still answers its sends
        GetNoticeService().Reset();
        watch_.window = nullptr;
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
        GetMainWndMessenger().SetMainWnd(nullptr);
        driver_.reset();
        node_.Stop();
        pad_.reset();
        video_.reset();
    }

    // Runs the thread's message loop (sent pictures, posts, timers, the paints they leave) until pred
    // holds or the bound passes. A watch thread wakes the loop now and then, so that conditions set by
    // other threads are seen too.
    bool PumpUntil(const std::function<bool()>& pred, Clock::duration bound = 30s) {
        const DWORD self = GetCurrentThreadId();
        const auto deadline = Clock::now() + bound;
        std::atomic<bool> over{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        std::thread watch([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!done && !changed.wait_for(lock, 20ms, [&] { return done; })) {
                over.store(Clock::now() >= deadline);
                WakeThread(self);
            }
        });
        RunNestedLoop([&] { return over.load() || pred(); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_one();
        watch.join();
        return pred();
    }
    void Advance(std::uint64_t ms) {
        g_world->clock().Advance(ms);
        driver_->Pump();
    }

    PresentWatch& Watch() { return watch_; }
    DuiLib::CHeadlessDriver& Driver() { return *driver_; }
    const RECT& VideoRect() const { return video_rect_; }
    int Fps() const { return fps_; }
    // One repaint of the picture's place alone, as each new picture costs the window (milliseconds).
    double PicturePaintMs() {
        const RECT part = video_rect_;
        const auto begin = Clock::now();
        for (int i = 0; i < 20; ++i) {
            InvalidateRect(hwnd_, &part, FALSE);
            UpdateWindow(hwnd_);
        }
        return Ms(Clock::now() - begin) / 20;
    }
    // What the simulator recorded: when each picture was drawn, and the time stamp and time of each
    // picture sent.
    void SimulatorTimes(std::vector<Clock::time_point>& drawn, std::vector<std::uint32_t>& stamps,
                        std::vector<Clock::time_point>& sent) const {
        pad_->WithSimulator([&](const testbed::PadSimulator& pad) {
            drawn = pad.DrawnTimes();
            stamps = pad.SentTimestamps();
            sent = pad.SentTimes();
        });
    }

private:
    ScriptedMessageBoxPresenter boxes_;
    PresentWatch watch_;
    std::unique_ptr<testbed::VideoServer> video_;
    testbed::ControlNode node_;
    std::unique_ptr<testbed::LivePad> pad_;
    CMainFramePage* frame_ = nullptr;  // deletes itself with its window
    HWND hwnd_ = nullptr;
    std::unique_ptr<DuiLib::CHeadlessDriver> driver_;
    RECT video_rect_{};
    int fps_ = 30;
};

// The session at the case's encoder level; false (the case skipped) when it does not play.
bool Begin(LiveSession& session, benchmark::State& state) {
    const std::string failed =
        session.Begin(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!failed.empty())
        state.SkipWithError(failed.c_str());
    return failed.empty();
}

void GlassToGlass(benchmark::State& state) {
    LiveSession session;
    if (!Begin(session, state))
        return;
    const RECT video = session.VideoRect();
    std::map<int, Clock::time_point> shown;  // picture index -> the first paint that showed it
    int unread = 0;
    session.Watch().onPicture = [&](const Picture& picture) {
        const auto now = Clock::now();
        const int index = ReadNumber(picture, video.left + 24, video.top + 24);
        if (index < 0)
            ++unread;
        else
            shown.emplace(index, now);
    };
    const auto begin = Clock::now();
    for (auto _ : state) {
        const std::size_t before = shown.size();
        session.PumpUntil([&] { return shown.size() >= before + kPictures; }, 60s);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    session.Watch().onPicture = nullptr;

    std::vector<Clock::time_point> drawn, sent;
    std::vector<std::uint32_t> stamps;
    session.SimulatorTimes(drawn, stamps, sent);
    // One whole paint of the window (a layout change costs it), and one of the picture's place (what
    // each picture costs).
    const auto paintBegin = Clock::now();
    for (int i = 0; i < 20; ++i)
        session.Driver().PaintNow();
    state.counters["whole_paint_ms"] = Ms(Clock::now() - paintBegin) / 20;
    state.counters["picture_paint_ms"] = session.PicturePaintMs();
    // Where the time goes after the message left: nginx, the read, decoding, conversion, the window's
    // queue and paint.
    const std::size_t pictures = bench::ReportGlassToGlass(state, shown, drawn, stamps, sent, session.Fps());
    state.counters["shown_fps"] = static_cast<double>(pictures) / seconds;
    state.counters["unread"] = unread;
    if (pictures < kPictures / 2)
        state.SkipWithError("too few pictures read back");
}
BENCHMARK(GlassToGlass)
    ->Args({1, 30})
    ->Args({k1080p, 30})
    ->Args({1, 60})
    ->ArgNames({"level", "fps"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void InputRoundTrip(benchmark::State& state) {
    LiveSession session;
    if (!Begin(session, state))
        return;
    const RECT video = session.VideoRect();
    // Points on a grid inside the view, clear of the frame number (top-left) and of each other.
    std::vector<POINT> points;
    for (int y = 140; y + 20 < video.bottom - video.top && y < 560; y += 60) {
        for (int x = 60; x + 20 < video.right - video.left; x += 80)
            points.push_back(POINT{x, y});
    }
    std::vector<double> trips;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kClicks && !points.empty(); ++i) {
            // Every other point along the grid, so that the next marker is never where the last one was.
            const POINT at = points[(static_cast<std::size_t>(i) * 7) % points.size()];
            const int x = video.left + at.x;
            const int y = video.top + at.y;
            bool seen = false;
            bool wasThere = false;
            session.Watch().onPicture = [&](const Picture& picture) { wasThere = picture.Bright(x, y); };
            session.Driver().PaintNow();
            if (wasThere) {
                ++missed;
                continue;
            }
            session.Watch().onPicture = [&](const Picture& picture) {
                seen = seen ||
                       (picture.Bright(x, y) && picture.Bright(x - 8, y - 8) && picture.Bright(x + 8, y + 8));
            };
            const auto clicked = Clock::now();
            session.Driver().ClickAt(POINT{x, y});
            if (session.PumpUntil([&] { return seen; }, 5s))
                trips.push_back(Ms(Clock::now() - clicked));
            else
                ++missed;
        }
    }
    session.Watch().onPicture = nullptr;
    Report(state, trips);
    state.counters["clicks"] = static_cast<double>(trips.size());
    state.counters["missed"] = missed;
    if (trips.size() < kClicks / 2)
        state.SkipWithError("too few markers seen");
}
BENCHMARK(InputRoundTrip)
    ->Args({1, 60})
    ->Args({1, 30})
    ->ArgNames({"level", "fps"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The client world is set up once for the program, around all cases.
int main(int argc, char** argv) {
    ::setenv("OSTREL_SOURCE_DIR", OSTREL_SOURCE_DIR, 0);  // where the skin comes from
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ui_test::ClientWorld world;
    std::string why;
    if (!world.Start(why)) {
        std::fprintf(stderr, "bench_live: %s\n", why.c_str());
        world.Stop();
        return 1;
    }
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_world = nullptr;
    world.Stop();
    benchmark::Shutdown();
    return 0;
}
