// Resident memory of the client program during a live session: the real client on a private X server
// against the whole testbed signs in, double-clicks the first pad and plays its 720p stream (30 frames
// a second through nginx) for the given minutes; its resident set is sampled every 10 s. Reported: at
// rest on the device list, the first sample of the session, the largest, the last, and the growth from
// the end of the first minute to the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "tests/end-to-end/ClientOnScreen.h"

namespace {

using namespace std::chrono_literals;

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
        const RECT video = ProbePlayerVideo();
        testx::ScreenImage shot;
        const std::string png = tmp_ / "live.png";
        auto live = [&] {
            if (!x_.Screenshot(png, shot))
                return false;
            return IsPadPictureGround(shot.Pixel(g.x + int(video.left) + 5, g.y + int(video.top) + 300));
        };
        if (!Eventually(live, 60000)) {
            error = "no live picture";
            return false;
        }
        return true;
    }
    pid_t Pid() const { return client_.Pid(); }
    int FramesSent() { return runner_.Pad() ? runner_.Pad()->FramesSent() : 0; }
};

void ClientMemory720p(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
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
        std::vector<double> samples;
        const int framesBefore = client.FramesSent();
        for (int i = 0; i < minutes * 6; ++i) {
            std::this_thread::sleep_for(10s);
            samples.push_back(ResidentMb(client.Pid()));
            std::fprintf(stderr, "%4d s  %.1f MB\n", (i + 1) * 10, samples.back());
        }
        state.counters["resting_mb"] = resting;
        state.counters["first_mb"] = samples.front();
        state.counters["max_mb"] = *std::max_element(samples.begin(), samples.end());
        state.counters["last_mb"] = samples.back();
        state.counters["growth_after_1min_mb"] =
            samples.back() - samples[std::min<std::size_t>(5, samples.size() - 1)];
        state.counters["frames"] = client.FramesSent() - framesBefore;
    }
}

BENCHMARK(ClientMemory720p)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
