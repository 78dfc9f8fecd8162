// Resident memory and CPU of the client program during a live session, measured from outside: the real
// client on a private X server with a window manager, against the whole testbed, signs in, has its
// unread notices dismissed as a user does, double-clicks the first pad and plays its stream at the 720p
// level (level 1, 2.5 Mbit/s; the pad simulator's realistic scene encoded as a phone does, 30 frames a
// second through nginx) for the given minutes; its resident set is sampled every 10 s, its CPU time
// read from /proc. Reported: at rest on the device list (after the notices), the median, smallest and
// largest sample of the session, the growth from the end of the first minute to the end, the share of
// one core used by the whole process, by each of its busy threads and by the X server; then the given
// number of further sessions (20 s each, ended with the main menu button) and the device list's
// resident set after them; last, the CPU share with the window minimised by its own button and by the
// desktop (the window manager's iconify), each with the X server's share. The machine's load average
// is reported beside the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/LiveClient.h"

namespace {

using namespace std::chrono_literals;
using namespace bench;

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
        CpuMeter process(pid), ui(pid, pid), server(client.ServerPid());
        std::vector<std::pair<std::string, CpuMeter>> threads;
        for (const auto& [name, tid] : Threads(pid))
            threads.emplace_back(name + " " + std::to_string(tid), CpuMeter(pid, tid));
        for (int i = 0; i < minutes * 6; ++i) {
            std::this_thread::sleep_for(10s);
            samples.push_back(ResidentMb(pid));
            std::fprintf(stderr, "%4d s  %.1f MB  %.0f %% of a core\n", (i + 1) * 10, samples.back(),
                         process.Percent());
        }
        state.counters["cpu_pct"] = process.Percent();
        state.counters["ui_thread_cpu_pct"] = ui.Percent();
        state.counters["x_server_cpu_pct"] = server.Percent();
        for (const auto& [name, meter] : threads) {
            if (meter.Percent() >= 0.5)
                std::fprintf(stderr, "thread %s: %.1f %% of a core\n", name.c_str(), meter.Percent());
        }
        state.counters["frames"] = client.FramesSent() - framesBefore;
        state.counters["pad_level"] = client.PadLevel();
        state.counters["resting_mb"] = resting;
        state.counters["median_mb"] = Median(samples);
        state.counters["min_mb"] = *std::min_element(samples.begin(), samples.end());
        state.counters["max_mb"] = *std::max_element(samples.begin(), samples.end());
        state.counters["growth_after_1min_mb"] =
            samples.back() - samples[std::min<std::size_t>(5, samples.size() - 1)];
        PrintResidentKinds("playing", pid);
        if (!client.EndSession()) {
            state.SkipWithError("the session did not end");
            return;
        }
        state.counters["list_after_1_mb"] = ResidentMb(pid);
        PrintResidentKinds("device list after the first session", pid);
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
        PrintResidentKinds("device list after the sessions", pid);
        state.counters["list_growth_mb"] = ResidentMb(pid) - resting;
        // Minimised during a session, by its own button and by the desktop: the stream is read and
        // decoded, nothing converted or painted.
        auto minimised = [&](const char* name, const std::function<bool()>& minimise) {
            if (!minimise())
                return false;
            std::this_thread::sleep_for(3s);
            process.Restart();
            server.Restart();
            std::this_thread::sleep_for(30s);
            state.counters[std::string(name) + "_cpu_pct"] = process.Percent();
            state.counters[std::string(name) + "_x_server_cpu_pct"] = server.Percent();
            return true;
        };
        if (client.PlayAgain() && minimised("minimised", [&] { return client.Minimise(); }) &&
            client.RestoreByDesktop())
            minimised("desktop_minimised", [&] { return client.MinimiseByDesktop(); });
        state.counters["load"] = LoadAverage();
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
