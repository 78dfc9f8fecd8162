// Control-link command latency on loopback: from the UI thread's call to the control node's receipt of
// the frame. Pointer moves are flushed by the caller; quality commands are left to the loop thread,
// which shows what the explicit flush saves. Each command is sent once the previous one has arrived,
// so the figures are latencies, not queueing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "api/SessionStore.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMoves = 10000;
constexpr const char* kPadCode = "PAD-BENCH";

struct Fixture {
    testbed::ControlNode node;
    CControlLink link;
    std::atomic<int> received{0};
    std::vector<Clock::time_point> arrivals;

    bool Start(std::uint32_t measuredType, int count) {
        arrivals.assign(static_cast<std::size_t>(count), {});
        node.SetFrameObserver([this, measuredType, count](const testbed::NodeFrame& f) {
            if (f.type != measuredType)
                return;
            const int i = received.load(std::memory_order_relaxed);
            if (i < count)
                arrivals[static_cast<std::size_t>(i)] = f.arrival;
            received.store(i + 1, std::memory_order_release);
        });
        if (!node.Start("127.0.13.250"))
            return false;
        PadInfo pad;
        pad.padCode = kPadCode;
        pad.controlCode = "bench-node";
        GetSessionStore().SetControlNodesAndPads({ControlNode("bench-node", node.Address(), node.Port())},
                                                 {pad});
        GetSessionStore().EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 2; });
        if (link.Connect(kPadCode) != 0)
            return false;
        const bool loggedIn = node.WaitUntil(
            [&] { return !node.FramesOfType(testbed::kNodeSelectPad).empty(); }, std::chrono::seconds(10));
        // The observer runs after the frames are recorded: let it see the login's own quality frame
        // before counting starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return loggedIn;
    }
    ~Fixture() { link.Close(); }
};

template <typename Send>
void MeasureLatency(benchmark::State& state, std::uint32_t type, Send send) {
    Fixture fixture;
    if (!fixture.Start(type, kMoves)) {
        state.SkipWithError("no control node");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        fixture.received = 0;
        std::vector<Clock::time_point> sent(kMoves);
        for (int i = 0; i < kMoves; ++i) {
            sent[static_cast<std::size_t>(i)] = Clock::now();
            send(fixture.link, i);
            while (fixture.received.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
        }
        micros.clear();
        for (int i = 0; i < kMoves; ++i) {
            const auto d = fixture.arrivals[static_cast<std::size_t>(i)] - sent[static_cast<std::size_t>(i)];
            micros.push_back(std::chrono::duration<double, std::micro>(d).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

void BM_PointerMoveToNode(benchmark::State& state) {
    MeasureLatency(state, testbed::kNodePointerMove,
                   [](CControlLink& link, int i) { link.SendPointer(POINTER_MOVE, i % 1280, i % 720); });
}

void BM_QualityToNodeWithoutFlush(benchmark::State& state) {
    MeasureLatency(state, testbed::kNodeSetQuality,
                   [](CControlLink& link, int i) { link.SendQuality(i % 4); });
}

BENCHMARK(BM_PointerMoveToNode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QualityToNodeWithoutFlush)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
