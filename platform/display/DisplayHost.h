// The window host of the display: UI threads queue commands, the display thread owns SDL.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/display/DisplayQueue.h"
#include "platform/win/WindowHost.h"

namespace display {

using CaptionHitTest = std::function<bool(HWND, int, int)>;

class CDisplayHost : public IWindowHost {
public:
    ~CDisplayHost() override;

    // Starts the display thread; false when SDL cannot start or the X server went before. True when already
    // running. screen gets the size of the desktop when it starts. onLost is called once if the X server goes
    // away, on the thread that found it gone (most often the display thread), from inside Xlib: it must not
    // block and may not use the display.
    bool Start(SIZE* screen = nullptr, std::function<void()> onLost = {});
    // Ends and joins the display thread. Later host calls are ignored.
    void Stop();

    void SetCaptionHitTest(CaptionHitTest hitTest);
    CaptionHitTest GetCaptionHitTest() const;

    void WindowCreated(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowChanged(HWND hwnd) override;
    void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) override;
    void PresentPart(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                     const RECT& changed) override;
    void CursorChanged(int cursorId) override;
    // The cursor the display thread last set as the system cursor (an IDC_ id; 0 before any).
    int ShownCursor() const { return shownCursor_.load(); }

private:
    void Run();
    // Waits for the display thread to end, then joins it, or leaves it when it stays in Xlib.
    void EndThread();
    void Wake(bool needed);

    std::mutex lifeMutex_;  // Start and Stop
    std::thread thread_;
    std::atomic<bool> finished_{false};  // the display thread is done with SDL and the host
    std::function<void()> onLost_;

    mutable std::mutex stateMutex_;  // running_ and wakeEvent_: no event is pushed once SDL has ended
    bool running_ = false;
    std::uint32_t wakeEvent_ = 0;
    std::atomic<bool> quit_{false};

    CDisplayQueue queue_;
    std::atomic<int> shownCursor_{0};

    mutable std::mutex hitTestMutex_;
    CaptionHitTest hitTest_;
};

// Reads what the display needs from the window table.
WindowSnapshot SnapshotWindow(HWND hwnd);

}  // namespace display
