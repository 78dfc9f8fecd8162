/*
 * Decides when a read should end while the connection is still open. Received records each
 * arrival, and Check, called once the bytes have been parsed, returns Silent after the silence
 * time without data. It returns TooSlow when a message in progress gains fewer than FloorBytes
 * over a window.
 */
#include "session/RtmpReadProgress.h"

void RtmpReadProgress::Received(Clock::time_point now, std::size_t bytes) {
    if (bytes == 0)
        return;
    quietSince_ = now;
    fresh_ += bytes;
}

std::size_t RtmpReadProgress::FloorBytes() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.window).count();
    // Example: a 3000 ms window at 2048 bytes per second gives 6144 bytes.
    return static_cast<std::size_t>(ms) * limits_.floorBytesPerSecond / 1000;
}

RtmpReadProgress::Verdict RtmpReadProgress::Check(Clock::time_point now, bool inMessage) {
    if (!inMessage) {
        measuring_ = false;
    } else if (!measuring_) {
        // The window opens with the bytes that started the message.
        measuring_ = true;
        windowStart_ = now;
        windowBytes_ = fresh_;
    } else {
        windowBytes_ += fresh_;
        if (now - windowStart_ >= limits_.window) {
            if (windowBytes_ < FloorBytes())
                return Verdict::TooSlow;
            // A window that met the floor starts the next one empty.
            windowStart_ = now;
            windowBytes_ = 0;
        }
    }
    fresh_ = 0;
    return now - quietSince_ >= limits_.silence ? Verdict::Silent : Verdict::Going;
}
