// Where top-level windows are shown. Headless runs have no host; the display installs one.
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

class IWindowHost {
public:
    virtual ~IWindowHost() = default;
    // Called on the window's thread. Must not block on that thread.
    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    virtual void WindowChanged(HWND hwnd) = 0;  // shown, hidden, moved, resized, caption changed
    // A new picture of the window: BGRA, top row first, stride in bytes. Called after painting.
    virtual void Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) = 0;
    // Only the part changed since the last picture (the rest of pixels is as presented before).
    virtual void PresentPart(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                             const RECT& /*changed*/) {
        Present(hwnd, pixels, width, height, stride);
    }
    // The mouse cursor chosen (IDC_ARROW, IDC_IBEAM, IDC_HAND): the host shows it as the system cursor.
    virtual void CursorChanged(int /*cursorId*/) {}
};

void SetWindowHost(IWindowHost* host);
IWindowHost* GetWindowHost();
