// Commands from the UI threads to the display thread. Window commands keep their order; only the newest
// picture of each window is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/Window.h"

namespace display {

// What the display needs of a window, read from the window table on the window's own thread.
struct WindowSnapshot {
    RECT rect;
    bool visible = false;
    bool iconic = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    // The nearest window above it that has a window of its own on the screen (the owner of a box that
    // a popup drawn inside the main window opened is the main window).
    HWND owner = nullptr;
    std::wstring title;
    // The skin's caption area: left and right are distances from the client edges, top and bottom
    // client rows. Only for windows with a paint manager.
    bool hasCaptionRect = false;
    RECT caption;
};

// Child windows, and layered windows of an owner (the toolkit composites them over their owner's
// picture, there being no desktop compositor to blend them), get no window of their own.
inline bool DrawnByParent(DWORD style, DWORD exStyle, bool hasParent) {
    return (style & WS_CHILD) != 0 || ((exStyle & WS_EX_LAYERED) != 0 && hasParent);
}

// Copies rows of rowBytes bytes from one picture into another, each with its own row step.
inline void CopyRows(std::uint8_t* to, std::ptrdiff_t toPitch, const std::uint8_t* from,
                     std::ptrdiff_t fromPitch, std::size_t rowBytes, long rows) {
    for (long y = 0; y < rows; ++y)
        std::memcpy(to + y * toPitch, from + y * fromPitch, rowBytes);
}

// The smallest rectangle holding both; an empty a gives b.
inline RECT Joined(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// A window's new picture, or the part of it that changed since the last one.
struct Picture {
    int width = 0;  // the whole picture's size
    int height = 0;
    RECT part;                       // what bgra holds, inside 0, 0, width, height
    std::vector<std::uint8_t> bgra;  // the part: its width * 4 bytes a row, top row first

    bool Whole() const {
        return part.left == 0 && part.top == 0 && part.right == width && part.bottom == height;
    }
};

// A window's image that the display thread lends while it waits for events: the pictures presented
// meanwhile are copied straight into it, not into the queue and again from there. The image keeps the
// pictures' bytes as they are (blue, green, red, then alpha or an unused byte).
struct Target {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    bool whole = false;  // it holds a whole picture, so a part can go over it
    RECT dirty{};        // what was copied into it since it was lent
};

struct WindowCommand {
    enum Kind { Create, Change, Destroy };
    Kind kind = Create;
    HWND hwnd = nullptr;
    WindowSnapshot state;  // Create and Change
};

struct DisplayBatch {
    std::vector<WindowCommand> commands;
    std::unordered_map<HWND, Picture> pictures;
    int cursor = 0;  // the newest cursor chosen (an IDC_ id), 0 for none
};

class CDisplayQueue {
public:
    // Each returns true when the display thread is to be woken: the first work queued since the
    // display thread last took the commands. (Whether the queue was empty is no sign: the pictures
    // stay queued after the commands are taken, and work queued meanwhile would wake nobody.)
    bool Created(HWND hwnd, WindowSnapshot state);
    // A Change for a window whose last queued command is still a Create or Change replaces that state.
    bool Changed(HWND hwnd, WindowSnapshot state);
    // Drops the window's queued picture and changes.
    bool Destroyed(HWND hwnd);
    bool Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride);
    // Only changed is new in pixels; joined with a part still queued for the window.
    bool PresentPart(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride, RECT changed);
    // The display thread's side: the window commands and the cursor (the pictures stay queued), then
    // the pictures, each handed to show while the queue is locked, so that one buffer serves both
    // threads; their buffers are kept for the next pictures until a picture goes into a lent image. A picture
    // that show refuses (false: its window is not made yet) stays queued while the window's Create is.
    DisplayBatch TakeCommands();
    void ShowPictures(const std::function<bool(HWND, const Picture&)>& show);

    // The display thread's images, lent while it waits (it neither reads nor frees them meanwhile), and
    // taken back with what was copied into them.
    void Lend(std::unordered_map<HWND, Target> targets);
    std::unordered_map<HWND, Target> Withdraw();

    bool Cursor(int cursorId);
    // Whether a Create was queued for the window and no Destroy after it.
    bool Knows(HWND hwnd) const;

    // Everything queued so far; the queue is empty afterwards.
    DisplayBatch Take();

private:
    // Copies into the window's lent image when it can take the picture there; false when it goes the
    // queue's way.
    bool PresentToTarget(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                         const RECT& changed);
    bool WakeLocked() {
        const bool wake = !wakePending_;
        wakePending_ = true;
        return wake;
    }

    mutable std::mutex mutex_;
    DisplayBatch batch_;
    bool wakePending_ = false;  // a wake was asked for and the display thread has not taken the work since
    std::unordered_set<HWND> known_;
    std::vector<std::uint8_t> spare_;
    std::unordered_map<HWND, Target> targets_;
};

}  // namespace display
