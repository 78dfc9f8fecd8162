// Costs of the message core: a post and its retrieval on one thread, and a send across threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace {

// Times two paths of the message core: posting a message, then fetching and dispatching it on one
// thread, and a synchronous send to a window owned by another thread. In the cross-thread case the
// owner creates the window, then waits servicing sends until told to stop.
constexpr UINT WM_BENCH = WM_USER + 1;

void PostThenGet(benchmark::State& state) {
    HWND hwnd = CreateWindowExW(0, L"Bench", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    MSG msg;
    for (auto _ : state) {
        PostMessageW(hwnd, WM_BENCH, 1, 2);
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    }
    DestroyWindow(hwnd);
}
BENCHMARK(PostThenGet);

void SendAcrossThreads(benchmark::State& state) {
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        hwnd = CreateWindowExW(
            0, L"Bench", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
            [](HWND, UINT, WPARAM wParam, LPARAM) -> LRESULT { return static_cast<LRESULT>(wParam); });
        WaitServicingSends([&] { return stop.load(); });
        DestroyWindow(hwnd.load());
    });
    // Sends may start only once the owner has published its window handle.
    while (!hwnd.load()) {
        std::this_thread::yield();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessageW(hwnd.load(), WM_BENCH, 1, 0));
    }
    // Stop is set before the wake, so the owner's check sees it and its wait ends before the join.
    stop = true;
    WakeThread(GetWindowThreadProcessId(hwnd.load()));
    owner.join();
}
BENCHMARK(SendAcrossThreads);

}  // namespace
