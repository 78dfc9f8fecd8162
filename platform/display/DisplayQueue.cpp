#include "platform/display/DisplayQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace display {

bool CDisplayQueue::Created(HWND hwnd, WindowSnapshot state) {
    std::lock_guard lock(mutex_);
    bool wake = WakeLocked();
    known_.insert(hwnd);
    batch_.commands.push_back({WindowCommand::Create, hwnd, std::move(state)});
    return wake;
}

bool CDisplayQueue::Changed(HWND hwnd, WindowSnapshot state) {
    std::lock_guard lock(mutex_);
    bool wake = WakeLocked();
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
    bool wake = WakeLocked();
    known_.erase(hwnd);
    batch_.pictures.erase(hwnd);
    targets_.erase(hwnd);
    auto& commands = batch_.commands;
    std::erase_if(commands, [hwnd](const WindowCommand& c) {
        return c.hwnd == hwnd && c.kind == WindowCommand::Change;
    });
    commands.push_back({WindowCommand::Destroy, hwnd, {}});
    return wake;
}

bool CDisplayQueue::Cursor(int cursorId) {
    std::lock_guard lock(mutex_);
    bool wake = WakeLocked();
    batch_.cursor = cursorId;
    return wake;
}

bool CDisplayQueue::Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
    return PresentPart(hwnd, pixels, width, height, stride, RECT{0, 0, width, height});
}

bool CDisplayQueue::PresentPart(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                                RECT changed) {
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) {
        return false;
    }
    changed.left = std::clamp<long>(changed.left, 0, width);
    changed.right = std::clamp<long>(changed.right, changed.left, width);
    changed.top = std::clamp<long>(changed.top, 0, height);
    changed.bottom = std::clamp<long>(changed.bottom, changed.top, height);
    if (changed.right == changed.left || changed.bottom == changed.top) {
        return false;
    }
    std::lock_guard lock(mutex_);
    bool wake = WakeLocked();
    if (PresentToTarget(hwnd, pixels, width, height, stride, changed)) {
        // The queue's way is rare once the images are lent: its buffer is not kept for it.
        std::vector<std::uint8_t>().swap(spare_);
        return wake;
    }
    auto [it, added] = batch_.pictures.try_emplace(hwnd);
    Picture& picture = it->second;
    if (added) {
        picture.bgra.swap(spare_);
    } else if (picture.width == width && picture.height == height) {
        changed = Joined(picture.part, changed);  // pixels hold the newest of both parts
    } else {
        changed = RECT{0, 0, width, height};  // a new size: the part queued before no longer fits
    }
    picture.width = width;
    picture.height = height;
    picture.part = changed;
    const std::size_t row = static_cast<std::size_t>(changed.right - changed.left) * 4;
    const long rows = changed.bottom - changed.top;
    picture.bgra.resize(row * static_cast<std::size_t>(rows));
    CopyRows(picture.bgra.data(), static_cast<std::ptrdiff_t>(row),
             pixels + static_cast<std::ptrdiff_t>(stride) * changed.top + changed.left * 4, stride, row,
             rows);
    return wake;
}

bool CDisplayQueue::PresentToTarget(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                                    const RECT& changed) {
    auto it = targets_.find(hwnd);
    if (it == targets_.end())
        return false;
    Target& target = it->second;
    const bool whole =
        changed.left == 0 && changed.top == 0 && changed.right == width && changed.bottom == height;
    // A part needs the rest of a whole picture under it; a picture still queued for the window is older
    // than this one and shown first; a picture of another size, or one presented while a change of the
    // window waits, is for an image the display thread has yet to make: all go the queue's way.
    if ((!whole && !target.whole) || width != target.width || height != target.height ||
        batch_.pictures.contains(hwnd) ||
        std::any_of(batch_.commands.begin(), batch_.commands.end(),
                    [hwnd](const WindowCommand& c) { return c.hwnd == hwnd; }))
        return false;
    CopyRows(target.pixels + static_cast<std::ptrdiff_t>(changed.top) * target.pitch + changed.left * 4,
             target.pitch, pixels + static_cast<std::ptrdiff_t>(changed.top) * stride + changed.left * 4,
             stride, static_cast<std::size_t>(changed.right - changed.left) * 4,
             changed.bottom - changed.top);
    target.dirty = Joined(target.dirty, changed);
    target.whole = target.whole || whole;
    return true;
}

void CDisplayQueue::Lend(std::unordered_map<HWND, Target> targets) {
    std::lock_guard lock(mutex_);
    targets_ = std::move(targets);
    // A window that is gone takes no picture.
    std::erase_if(targets_, [this](const auto& entry) { return !known_.contains(entry.first); });
}

std::unordered_map<HWND, Target> CDisplayQueue::Withdraw() {
    std::lock_guard lock(mutex_);
    return std::exchange(targets_, {});
}

DisplayBatch CDisplayQueue::TakeCommands() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;  // what comes from now on is not taken in this round: it wakes again
    DisplayBatch out;
    std::swap(out.commands, batch_.commands);
    std::swap(out.cursor, batch_.cursor);
    return out;
}

void CDisplayQueue::ShowPictures(const std::function<bool(HWND, const Picture&)>& show) {
    std::lock_guard lock(mutex_);
    for (auto it = batch_.pictures.begin(); it != batch_.pictures.end();) {
        // A window whose Create came after the commands were taken keeps its picture for the next round.
        const HWND hwnd = it->first;
        if (!show(hwnd, it->second) &&
            std::any_of(batch_.commands.begin(), batch_.commands.end(), [hwnd](const WindowCommand& c) {
                return c.hwnd == hwnd && c.kind == WindowCommand::Create;
            })) {
            ++it;
            continue;
        }
        if (it->second.bgra.capacity() > spare_.capacity()) {
            spare_.swap(it->second.bgra);
        }
        it = batch_.pictures.erase(it);
    }
}

bool CDisplayQueue::Knows(HWND hwnd) const {
    std::lock_guard lock(mutex_);
    return known_.contains(hwnd);
}

DisplayBatch CDisplayQueue::Take() {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    DisplayBatch out;
    std::swap(out, batch_);
    return out;
}

}  // namespace display
