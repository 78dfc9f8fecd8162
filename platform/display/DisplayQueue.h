// Commands from the UI threads to the display thread. Window commands keep their order; only the newest
// picture of each window is kept.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/WinTypes.h"

namespace display {

// What the display needs of a window, read from the window table on the window's own thread.
struct WindowSnapshot {
    RECT rect;
    bool visible = false;
    bool iconic = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    std::wstring title;
    // The skin's caption area: left and right are distances from the client edges, top and bottom
    // client rows. Only for windows with a paint manager.
    bool hasCaptionRect = false;
    RECT caption;
};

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

    // Whether a Create was queued for the window and no Destroy after it.
    bool Knows(HWND hwnd) const;

    // Everything queued so far; the queue is empty afterwards.
    DisplayBatch Take();

private:
    bool EmptyLocked() const { return batch_.commands.empty() && batch_.pictures.empty(); }

    mutable std::mutex mutex_;
    DisplayBatch batch_;
    std::unordered_set<HWND> known_;
};

}  // namespace display
