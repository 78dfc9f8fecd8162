#include "platform/display/DisplayQueue.h"

#include <algorithm>
#include <cstring>

namespace display {

bool CDisplayQueue::Created(HWND hwnd, WindowSnapshot state) {
    std::lock_guard lock(mutex_);
    bool wake = EmptyLocked();
    known_.insert(hwnd);
    batch_.commands.push_back({WindowCommand::Create, hwnd, std::move(state)});
    return wake;
}

bool CDisplayQueue::Changed(HWND hwnd, WindowSnapshot state) {
    std::lock_guard lock(mutex_);
    bool wake = EmptyLocked();
    auto& commands = batch_.commands;
    auto last = std::find_if(commands.rbegin(), commands.rend(),
                             [hwnd](const WindowCommand& c) { return c.hwnd == hwnd; });
    if (last != commands.rend() && last->kind != WindowCommand::Destroy) {
        last->state = std::move(state);
    } else {
        commands.push_back({WindowCommand::Change, hwnd, std::move(state)});
    }
    return wake;
}

bool CDisplayQueue::Destroyed(HWND hwnd) {
    std::lock_guard lock(mutex_);
    bool wake = EmptyLocked();
    known_.erase(hwnd);
    batch_.pictures.erase(hwnd);
    auto& commands = batch_.commands;
    std::erase_if(commands, [hwnd](const WindowCommand& c) {
        return c.hwnd == hwnd && c.kind == WindowCommand::Change;
    });
    commands.push_back({WindowCommand::Destroy, hwnd, {}});
    return wake;
}

bool CDisplayQueue::Cursor(int cursorId) {
    std::lock_guard lock(mutex_);
    bool wake = EmptyLocked();
    batch_.cursor = cursorId;
    return wake;
}

bool CDisplayQueue::Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) {
        return false;
    }
    std::lock_guard lock(mutex_);
    bool wake = EmptyLocked();
    Picture& picture = batch_.pictures[hwnd];
    picture.width = width;
    picture.height = height;
    std::size_t row = static_cast<std::size_t>(width) * 4;
    picture.bgra.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.bgra.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
    }
    return wake;
}

bool CDisplayQueue::Knows(HWND hwnd) const {
    std::lock_guard lock(mutex_);
    return known_.contains(hwnd);
}

DisplayBatch CDisplayQueue::Take() {
    std::lock_guard lock(mutex_);
    DisplayBatch out;
    std::swap(out, batch_);
    return out;
}

}  // namespace display
