// Helpers shared by the window-message tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace wintest {

struct Received {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD thread = 0;
};

// A window whose procedure records every message it gets. handler, when given, gives the result.
class TestWindow {
public:
    using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

    explicit TestWindow(Handler handler = {}, DWORD style = WS_POPUP, HWND parent = nullptr,
                        const std::wstring& className = L"TestWindow", const std::wstring& text = L"")
        : state_(std::make_shared<State>()) {
        // The procedure holds its own reference to the shared state, so the record outlives
        // neither more nor less than the procedure itself, independent of this object's lifetime.
        auto state = state_;
        hwnd_ = CreateWindowExW(
            0, className, text, style, 0, 0, 100, 50, parent,
            [state, handler](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                {
                    // The procedure may run on another thread than the one calling Messages or
                    // Clear, so every access to received goes through this mutex.
                    std::lock_guard<std::mutex> lock(state->mutex);
                    state->received.push_back(Received{hwnd, message, wParam, lParam, GetCurrentThreadId()});
                }
                // With no handler every message gets the result 0.
                return handler ? handler(hwnd, message, wParam, lParam) : 0;
            });
    }
    ~TestWindow() {
        // Destroys the window only if it still exists and belongs to the calling thread; a window
        // the test already destroyed, or one made on another thread, is left alone.
        if (IsWindow(hwnd_) && GetWindowThreadProcessId(hwnd_) == GetCurrentThreadId()) {
            DestroyWindow(hwnd_);
        }
    }
    // Copying would let two objects destroy the same window.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // Returns a copy taken under the lock, so callers may iterate while the procedure keeps
    // recording.
    std::vector<Received> Messages() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->received;
    }
    // The message ids received, leaving out the ones in skip.
    std::vector<UINT> Ids(const std::vector<UINT>& skip = {}) const {
        // E.g. with messages A, B, A and skip {B}, the result is A, A in arrival order.
        std::vector<UINT> ids;
        for (const auto& m : Messages()) {
            if (std::find(skip.begin(), skip.end(), m.message) == skip.end()) {
                ids.push_back(m.message);
            }
        }
        return ids;
    }
    std::size_t Count(UINT message) const {
        std::size_t n = 0;
        for (const auto& m : Messages()) {
            n += m.message == message ? 1 : 0;
        }
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->received.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Received> received;
    };
    std::shared_ptr<State> state_;
    HWND hwnd_ = nullptr;
};

// Dispatches everything the calling thread's queue holds now. Returns the messages it took.
inline std::vector<MSG> Pump() {
    std::vector<MSG> taken;
    MSG msg;
    // Messages posted while dispatching are taken in the same call, because the loop runs until
    // PeekMessageW finds the queue empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(msg);
        // WM_QUIT is returned but never dispatched, and anything queued after it stays for the
        // next call.
        if (msg.message == WM_QUIT) {
            break;
        }
        DispatchMessageW(&msg);
    }
    return taken;
}

// Waits (bounded, generously) for a condition another thread brings about; for ordering test steps.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is polled every millisecond and tested once more before each deadline check,
    // so a condition that holds at once returns true without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Installs a virtual clock for the scope.
struct VirtualClockScope {
    // SetClock installs this clock; the destructor sets no clock at all rather than restoring an
    // earlier one, so an inner scope's end leaves none installed.
    explicit VirtualClockScope(std::uint64_t startMs = 1000) : clock(startMs) { SetClock(&clock); }
    ~VirtualClockScope() { SetClock(nullptr); }
    VirtualClock clock;
};

}  // namespace wintest
