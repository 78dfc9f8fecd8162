// Resident memory and CPU of the client program during a live session, measured from outside: the real
// client on a private X server against the whole testbed signs in, double-clicks the first pad and
// plays its 720p stream (the pad simulator's realistic scene, 30 frames a second through nginx) for the
// given minutes; its resident set is sampled every 10 s, its CPU time read from /proc. Reported: at
// rest on the device list, the median, smallest and largest sample of the session, the growth from the
// end of the first minute to the end, the share of one core used by the whole process and by its UI
// thread; then the given number of further sessions (20 s each, ended with the main menu button) and
// the device list's resident set after them; last, the CPU share with the window minimised.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "tests/end-to-end/ClientOnScreen.h"

namespace {

using namespace std::chrono_literals;

// CPU seconds (user + system) of a process, or of one of its threads; -1 when unreadable.
double CpuSeconds(pid_t pid, pid_t thread = 0) {
    const std::string path =
        "/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : "") + "/stat";
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of one core (percent) that pid (or its thread) used over a span of the wall clock.
class CpuMeter {
public:
    CpuMeter(pid_t pid, pid_t thread = 0) : pid_(pid), thread_(thread) { Restart(); }
    void Restart() {
        cpu_ = CpuSeconds(pid_, thread_);
        wall_ = std::chrono::steady_clock::now();
    }
    double Percent() const {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        return wall > 0 ? (CpuSeconds(pid_, thread_) - cpu_) / wall * 100 : 0;
    }

private:
    pid_t pid_;
    pid_t thread_;
    double cpu_ = 0;
    std::chrono::steady_clock::time_point wall_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// VmRSS of a process in MB; -1 when it cannot be read.
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1)
            return kb / 1024.0;
    }
    return -1;
}

class LiveClient : public e2e::ClientOnScreen {
public:
    // Signs in by typing, waits for the device list, double-clicks the first pad and waits for the live
    // picture in the player view.
    bool PlayFirstPad(std::string& error, double& restingMb) {
        QuietNotices();
        testx::WindowGeometry g;
        if (!StartClientAndProbe(g)) {
            error = "the client's window did not come up";
            return false;
        }
        if (!TypeAndLogIn(g)) {
            error = "cannot sign in";
            return false;
        }
        ProbeDeviceList();
        const POINT first = ScreenCentreOf(g, L"Option_Service1");
        if (!Eventually([&] { return !runner_.Api().RequestsTo("/marloauth/pad/getPad.html").empty(); },
                        30000)) {
            error = "no pad list";
            return false;
        }
        std::this_thread::sleep_for(3s);
        restingMb = ResidentMb(client_.Pid());
        if (first.x < 0 || !x_.Click(first.x, first.y, 1, 2) ||
            !Eventually(
                [&] { return !runner_.Api().RequestsTo("/marloauth/task/doPadLoginTask.html").empty(); },
                30000)) {
            error = "the double-click started nothing";
            return false;
        }
        // The first-use bonus box, then the session.
        std::this_thread::sleep_for(1s);
        x_.Key("Escape");
        g_ = g;
        video_ = ProbePlayerVideo();
        first_ = first;
        if (!WaitForPicture()) {
            error = "no live picture";
            return false;
        }
        return true;
    }
    bool WaitForPicture(bool shown = true) {
        testx::ScreenImage shot;
        const std::string png = tmp_ / "live.png";
        return Eventually(
            [&] {
                return x_.Screenshot(png, shot) &&
                       IsPadPictureGround(
                           shot.Pixel(g_.x + int(video_.left) + 5, g_.y + int(video_.top) + 300)) == shown;
            },
            60000);
    }
    // The main menu button ends the session: the picture goes.
    bool EndSession() {
        const POINT menu = probeDriver_->CentreOf(L"Button_MainMenu");
        if (menu.x <= 0 || !x_.Click(g_.x + menu.x, g_.y + menu.y) || !WaitForPicture(false))
            return Failed("the session did not end");
        std::this_thread::sleep_for(3s);
        return true;
    }
    bool PlayAgain() {
        if (!x_.Click(first_.x, first_.y, 1, 2))
            return false;
        std::this_thread::sleep_for(1s);
        x_.Key("Escape");  // a box the service may show first
        return WaitForPicture() || Failed("no picture");
    }
    // Keeps a screenshot of what the screen showed, for a look afterwards.
    bool Failed(const char* what) {
        testx::ScreenImage shot;
        const std::string png = "/tmp/ostrel-bench-memory-" + std::to_string(getpid()) + ".png";
        x_.Screenshot(png, shot);
        std::fprintf(stderr, "%s: %s\n", what, png.c_str());
        return false;
    }
    bool Minimise() {
        const POINT min = probeDriver_->CentreOf(L"minbtn");
        return min.x > 0 && x_.Click(g_.x + min.x, g_.y + min.y);
    }
    pid_t Pid() const { return client_.Pid(); }
    int FramesSent() { return runner_.Pad() ? runner_.Pad()->FramesSent() : 0; }

private:
    testx::WindowGeometry g_;
    RECT video_{};
    POINT first_{};
};

void ClientMemory720p(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const int sessions = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::string error;
        if (!LiveClient::CanRun(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        LiveClient client;
        double resting = 0;
        if (!client.Prepare(error) || !client.PlayFirstPad(error, resting)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const pid_t pid = client.Pid();
        std::vector<double> samples;
        const int framesBefore = client.FramesSent();
        CpuMeter process(pid), ui(pid, pid);
        for (int i = 0; i < minutes * 6; ++i) {
            std::this_thread::sleep_for(10s);
            samples.push_back(ResidentMb(pid));
            std::fprintf(stderr, "%4d s  %.1f MB  %.0f %% of a core\n", (i + 1) * 10, samples.back(),
                         process.Percent());
        }
        state.counters["cpu_pct"] = process.Percent();
        state.counters["ui_thread_cpu_pct"] = ui.Percent();
        state.counters["frames"] = client.FramesSent() - framesBefore;
        state.counters["resting_mb"] = resting;
        state.counters["median_mb"] = Median(samples);
        state.counters["min_mb"] = *std::min_element(samples.begin(), samples.end());
        state.counters["max_mb"] = *std::max_element(samples.begin(), samples.end());
        state.counters["growth_after_1min_mb"] =
            samples.back() - samples[std::min<std::size_t>(5, samples.size() - 1)];
        if (!client.EndSession()) {
            state.SkipWithError("the session did not end");
            return;
        }
        state.counters["list_after_1_mb"] = ResidentMb(pid);
        int played = 1;
        for (; played < sessions; ++played) {
            if (!client.PlayAgain())
                break;
            std::this_thread::sleep_for(20s);
            if (!client.EndSession())
                break;
            std::fprintf(stderr, "after session %d: %.1f MB on the device list\n", played + 1,
                         ResidentMb(pid));
        }
        state.counters["sessions"] = played;
        state.counters["list_after_all_mb"] = ResidentMb(pid);
        state.counters["list_growth_mb"] = ResidentMb(pid) - resting;
        // Minimised during a session: the stream is read and decoded, nothing converted or painted.
        if (client.PlayAgain() && client.Minimise()) {
            std::this_thread::sleep_for(3s);
            process.Restart();
            std::this_thread::sleep_for(30s);
            state.counters["minimised_cpu_pct"] = process.Percent();
        }
    }
}

BENCHMARK(ClientMemory720p)
    ->Args({3, 10})
    ->Args({1, 1})
    ->ArgNames({"minutes", "sessions"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
