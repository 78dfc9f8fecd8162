// Glass to glass up to the picture the X server holds: the real client on a private X server with a
// window manager, against the whole testbed, plays the first pad's stream (the pad simulator's scene
// encoded as a phone does, at the case's level and frame rate, through nginx). The stream is encoded
// before the session and sent picture by picture at the frame rate, so that the figure is the client's
// and the way to it, not the testbed's software encoder (which stands in for a phone's hardware one
// and would share this machine's cores with the client). The frame number drawn into each picture is
// read back from the X server's screen (a small grab of the counter's place, about once a millisecond,
// over a connection of this program's own); a sample is the time from the picture's RTMP message
// leaving the pad to the first grab that shows its number: nginx, the client's read, decoding,
// conversion, the window's paint, the display's thread, the X server's put.
// ClientCpuPerPicture: the whole client process's CPU per picture as a user runs it (the RTMP read,
// decoding, conversion, the window's paint, the display's thread, the link and everything else), while
// it plays the same stream encoded before the session (a clip the pad sends again from its start), side
// by side with the two yardsticks over that clip, in turns: a window of the client's playing, then the
// bare loop, then the ffmpeg tool, each round. The X server's share is reported beside.
// InputRoundTrip: a click into the player view (the pointer moved there and pressed, through the X
// server's test extension, as real input; a tool such as xdotool takes longer to start than the whole
// trip) goes through the client to the control node as pointer frames, the pad moves its marker there,
// and the sample ends with the first grab that shows the marker at that point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LiveClient.h"
#include "bench/PadCounter.h"
#include "bench/Yardsticks.h"
#include "testbed/PadScene.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using bench::Clock;
using bench::Ms;
using bench::Report;
using namespace std::chrono_literals;
constexpr int kSeconds = 12;  // of stream read back per case
constexpr int kClicks = 40;
// The encoder's settings head the output.
const bool kSettingsShown = [] {
    benchmark::AddCustomContext("pad_encoding", testbed::PadEncoder::Describe(testbed::PadEncoding::Phone));
    benchmark::AddCustomContext("glass_to_glass_stream",
                                "encoded before the session, sent at the frame rate");
    return true;
}();

// A connection to the X server that reads a rectangle of the screen as it is now.
class ScreenGrab {
public:
    explicit ScreenGrab(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~ScreenGrab() {
        if (display_)
            XCloseDisplay(display_);
    }
    ScreenGrab(const ScreenGrab&) = delete;
    ScreenGrab& operator=(const ScreenGrab&) = delete;

    bool Open() const { return display_ != nullptr; }
    // A left click at a point of the screen; the X server has it when this returns.
    void Click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // Calls look with the rectangle's pixels (BGRA, as a 24-bit-deep server keeps them); false when the
    // grab failed.
    template <typename Look>
    bool Read(int x, int y, int width, int height, Look look) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        const bool usable = image->bits_per_pixel == 32;
        if (usable)
            look(bench::Picture{reinterpret_cast<const std::uint8_t*>(image->data), width, height,
                                image->bytes_per_line});
        XDestroyImage(image);
        return usable;
    }

private:
    Display* display_;
};

class ScreenClient : public bench::LiveClient {
public:
    using LiveClient::LiveClient;

    // Where the picture's top-left lies on the screen.
    POINT PictureOrigin() const { return POINT{g_.x + video_.left, g_.y + video_.top}; }
    RECT Video() const { return video_; }
    const std::string& Display() const { return x_.Display(); }
    // The pad sends pictures encoded now, for seconds of stream, instead of encoding as it goes.
    bool PreEncode(int seconds) {
        auto clip = std::make_shared<testbed::PadClip>();
        if (!testbed::EncodeClip(padOptions_.quality, padOptions_.fps, padOptions_.encoding,
                                 padOptions_.format, seconds * padOptions_.fps, *clip))
            return false;
        padOptions_.clip = std::move(clip);
        return true;
    }
    const testbed::PadClip& Clip() const { return *padOptions_.clip; }
    void SimulatorTimes(std::vector<Clock::time_point>& drawn, std::vector<std::uint32_t>& stamps,
                        std::vector<Clock::time_point>& sent) {
        if (runner_.Pad())
            runner_.Pad()->WithSimulator([&](const testbed::PadSimulator& pad) {
                drawn = pad.DrawnTimes();
                stamps = pad.SentTimestamps();
                sent = pad.SentTimes();
            });
    }
};

// The client playing the case's level and frame rate, and a grab of its screen; null (the case
// skipped) when it does not play.
std::unique_ptr<ScreenGrab> Play(ScreenClient& client, benchmark::State& state) {
    std::string error;
    double resting = 0;
    if (!ScreenClient::CanRun(error) || !client.Prepare(error) || !client.PlayFirstPad(error, resting)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    auto grab = std::make_unique<ScreenGrab>(client.Display());
    if (!grab->Open()) {
        state.SkipWithError("cannot open the X display");
        return nullptr;
    }
    return grab;
}

// No level of the pad is larger than 720p; 1080p is a case of its own (level:1080), at the best level's
// bitrate, of which the player view shows the top-left 720p.
constexpr int k1080p = 1080;

testbed::PadFormat FormatOf(int level) {
    return level == k1080p ? testbed::PadFormat{1920, 1080, 4000000} : testbed::PadFormat{};
}

void GlassToGlass(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int fps = static_cast<int>(state.range(1));
    ScreenClient client(level == k1080p ? 0 : level, fps, FormatOf(level));
    // The session's start and the read-back, with room to spare; beyond it the clip starts again.
    if (!client.PreEncode(kSeconds + 15)) {
        state.SkipWithError("cannot encode the pad's stream");
        return;
    }
    const std::unique_ptr<ScreenGrab> screen = Play(client, state);
    if (!screen)
        return;
    ScreenGrab& grab = *screen;
    const POINT origin = client.PictureOrigin();
    const int left = origin.x + testbed::PadScene::kCounterLeft;
    const int top = origin.y + testbed::PadScene::kCounterTop;
    std::map<int, Clock::time_point> shown;  // picture index -> the first grab that showed it
    int grabs = 0;
    for (auto _ : state) {
        const auto end = Clock::now() + std::chrono::seconds(kSeconds);
        while (Clock::now() < end) {
            grab.Read(left, top, 6 * testbed::PadScene::kDigitStep, testbed::PadScene::kDigitHeight,
                      [&](const bench::Picture& picture) {
                          const auto now = Clock::now();
                          const int index = bench::ReadNumber(picture, 0, 0);
                          if (index >= 0)
                              shown.emplace(index, now);
                      });
            ++grabs;
            std::this_thread::sleep_for(1ms);
        }
    }
    std::vector<Clock::time_point> drawn, sent;
    std::vector<std::uint32_t> stamps;
    client.SimulatorTimes(drawn, stamps, sent);
    // The pictures are handed to the sender as they are "drawn": the encoder's stage is about nil.
    const std::size_t pictures = bench::ReportGlassToGlass(state, shown, drawn, stamps, sent, fps);
    state.counters["shown_fps"] = static_cast<double>(pictures) / kSeconds;
    state.counters["pad_level"] = client.PadLevel();
    state.counters["grab_interval_ms"] = 1000.0 * kSeconds / std::max(grabs, 1);
    state.counters["load"] = bench::LoadAverage();
    if (pictures < static_cast<std::size_t>(kSeconds * fps / 4))
        state.SkipWithError("too few pictures read back");
}
BENCHMARK(GlassToGlass)
    ->Args({1, 30})
    ->Args({2, 30})
    ->Args({k1080p, 30})
    ->Args({1, 60})
    ->ArgNames({"level", "fps"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ClientCpuPerPicture(benchmark::State& state) {
    constexpr int kClipSeconds = 10;
    constexpr int kWindowSeconds = 10;
    constexpr int kRounds = 5;
    const int level = static_cast<int>(state.range(0));
    ScreenClient client(level == k1080p ? 0 : level, 30, FormatOf(level));
    if (!client.PreEncode(kClipSeconds)) {
        state.SkipWithError("cannot encode the pad's stream");
        return;
    }
    if (!Play(client, state))
        return;
    const testbed::PadClip& clip = client.Clip();
    char folder[] = "/tmp/ostrel-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string annexB = std::string(folder) + "/clip.h264";
    if (!bench::yardstick::WriteAnnexB(annexB, clip.parameterSets, clip.pictures)) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    std::vector<double> ours, bare, tool, toBare, toTool, server;
    const double loadBegin = bench::LoadAverage();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            bench::CpuMeter process(client.Pid()), x(client.ServerPid());
            const int before = client.FramesSent();
            const auto begin = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
            const double seconds = bench::yardstick::Seconds(Clock::now() - begin);
            const int pictures = client.FramesSent() - before;
            const double cpu = process.Percent() / 100 * seconds;
            const bench::yardstick::Run loop = bench::yardstick::BareLoop(clip.parameterSets, clip.pictures);
            const bench::yardstick::Run ffmpeg =
                bench::yardstick::FfmpegPerPicture(annexB, static_cast<int>(clip.pictures.size()));
            if (pictures <= 0 || loop.cpu <= 0 || ffmpeg.cpu <= 0) {
                state.SkipWithError("a run failed");
                break;
            }
            ours.push_back(1000 * cpu / pictures);
            server.push_back(1000 * x.Percent() / 100 * seconds / pictures);
            bare.push_back(1000 * loop.cpu);
            tool.push_back(1000 * ffmpeg.cpu);
            toBare.push_back(ours.back() / bare.back());
            toTool.push_back(ours.back() / tool.back());
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["client_cpu_ms"] = bench::Median(ours);
    state.counters["x_server_cpu_ms"] = bench::Median(server);
    state.counters["bare_cpu_ms"] = bench::Median(bare);
    state.counters["ffmpeg_cpu_ms"] = bench::Median(tool);
    state.counters["to_bare"] = bench::Median(toBare);
    state.counters["to_ffmpeg"] = bench::Median(toTool);
    state.counters["pad_level"] = client.PadLevel();
    state.counters["load"] = (loadBegin + bench::LoadAverage()) / 2;
}
BENCHMARK(ClientCpuPerPicture)
    ->Arg(1)
    ->Arg(k1080p)
    ->ArgName("level")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void InputRoundTrip(benchmark::State& state) {
    ScreenClient client(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::unique_ptr<ScreenGrab> screen = Play(client, state);
    if (!screen)
        return;
    ScreenGrab& grab = *screen;
    const POINT origin = client.PictureOrigin();
    const RECT video = client.Video();
    // Points on a grid inside the view, clear of the frame number (top-left) and of each other.
    std::vector<POINT> points;
    for (int y = 140; y + 20 < video.bottom - video.top && y < 560; y += 60) {
        for (int x = 60; x + 20 < video.right - video.left; x += 80)
            points.push_back(POINT{x, y});
    }
    // The marker (20 x 20, white) centred at the point: its centre and two corners bright.
    auto marked = [&](POINT at) {
        bool seen = false;
        grab.Read(origin.x + at.x - 8, origin.y + at.y - 8, 17, 17, [&](const bench::Picture& picture) {
            seen = picture.Bright(8, 8) && picture.Bright(0, 0) && picture.Bright(16, 16);
        });
        return seen;
    };
    std::vector<double> trips;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kClicks && !points.empty(); ++i) {
            const POINT at = points[(static_cast<std::size_t>(i) * 7) % points.size()];
            if (marked(at)) {
                ++missed;
                continue;
            }
            const auto clicked = Clock::now();
            grab.Click(origin.x + at.x, origin.y + at.y);
            const auto deadline = clicked + 5s;
            bool seen = false;
            while (!(seen = marked(at)) && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            if (seen)
                trips.push_back(Ms(Clock::now() - clicked));
            else
                ++missed;
        }
    }
    Report(state, trips);
    state.counters["clicks"] = static_cast<double>(trips.size());
    state.counters["missed"] = missed;
    state.counters["load"] = bench::LoadAverage();
    if (trips.size() < kClicks / 2)
        state.SkipWithError("too few markers seen");
}
BENCHMARK(InputRoundTrip)
    ->Args({1, 60})
    ->Args({1, 30})
    ->ArgNames({"level", "fps"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
