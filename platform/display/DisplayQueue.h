// Commands from the UI threads to the display thread. Window commands keep their order; only the newest
// picture of each window is kept.
#pragma once

#include <cstdint>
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

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;  // width * 4 bytes a row, top row first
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
    // Each returns true when the queue was empty before, so that the caller wakes the display thread
    // once per batch.
    bool Created(HWND hwnd, WindowSnapshot state);
    // A Change for a window whose last queued command is still a Create or Change replaces that state.
    bool Changed(HWND hwnd, WindowSnapshot state);
    // Drops the window's queued picture and changes.
    bool Destroyed(HWND hwnd);
    bool Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride);

    bool Cursor(int cursorId);
    // Whether a Create was queued for the window and no Destroy after it.
    bool Knows(HWND hwnd) const;

    // Everything queued so far; the queue is empty afterwards.
    DisplayBatch Take();

private:
    bool EmptyLocked() const {
        return batch_.commands.empty() && batch_.pictures.empty() && batch_.cursor == 0;
    }

    mutable std::mutex mutex_;
    DisplayBatch batch_;
    std::unordered_set<HWND> known_;
};

}  // namespace display
