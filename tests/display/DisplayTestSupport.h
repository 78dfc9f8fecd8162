// Shared pieces of the display tests: a private X server with the display started on it, plain
// windows that record their messages, and message pumping while outside tools run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/Display.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "platform/win/WindowHost.h"
#include "tests/display/XvfbSession.h"

namespace displaytest {

// Handles this thread's messages until done() is true or timeoutMs have passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

// Runs f on another thread while this thread keeps handling its messages, so that windows of this
// thread stay responsive while an outside tool waits for them.
template <class F>
auto WhilePumping(F f) {
    auto result = std::async(std::launch::async, std::move(f));
    PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120000);
    return result.get();
}

// Sets (value non-null) or removes an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
    void Set(const char* value) {
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A window whose procedure records every message it gets.
class RecordingWindow {
public:
    RecordingWindow(const std::wstring& name, DWORD style, RECT rect) {
        hwnd_ = CreateWindowExW(0, L"DisplayTest", name, style, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr,
                                [this](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                    messages.push_back({nullptr, m, w, l});
                                    return 0;
                                });
    }
    ~RecordingWindow() {
        if (IsWindow(hwnd_)) {
            DestroyWindow(hwnd_);
        }
    }
    HWND hwnd() const { return hwnd_; }

    // Presents a picture: the top half in one colour, the bottom half in another (0xRRGGBB).
    void Paint(int width, int height, std::uint32_t top, std::uint32_t bottom) {
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            std::uint32_t c = y < height / 2 ? top : bottom;
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
                p[3] = 0xFF;
            }
        }
        GetWindowHost()->Present(hwnd_, bgra.data(), width, height, width * 4);
    }

    // The first recorded message of this kind at or after index from, or null.
    const MSG* Find(UINT message, std::size_t from = 0) const {
        for (std::size_t i = from; i < messages.size(); ++i) {
            if (messages[i].message == message) {
                return &messages[i];
            }
        }
        return nullptr;
    }

    std::vector<MSG> messages;

private:
    HWND hwnd_ = nullptr;
};

// Each test gets its own X server with the display started on it.
class DisplayOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testx::XvfbSession::Available()) {
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
        }
        ASSERT_TRUE(x_.Start());
        ASSERT_TRUE(StartDisplay());
    }
    void TearDown() override { StopDisplay(); }

    // Waits (handling messages) for a shown window of that name and returns its geometry.
    bool WaitShown(const std::string& name, testx::WindowGeometry& geometry) {
        unsigned long id = WhilePumping([&] { return x_.WaitForWindow(name); });
        return id != 0 && x_.Geometry(id, geometry);
    }

    // Takes screenshots until check accepts one or timeoutMs pass. The last one stays in pngPath.
    bool WaitForScreen(const std::string& pngPath,
                       const std::function<bool(const testx::ScreenImage&)>& check, int timeoutMs = 15000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            testx::ScreenImage image;
            bool ok = WhilePumping([&] { return x_.Screenshot(pngPath, image); });
            if (ok && check(image)) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            PumpUntil([] { return false; }, 100);
        }
    }

    static std::string OutputPath(const std::string& name) { return ::testing::TempDir() + name; }

    testx::XvfbSession x_;
};

}  // namespace displaytest
