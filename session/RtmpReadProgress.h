// When a read from the video server gives up on a connection that is still open. Pure: times and
// byte counts in, a verdict out; the caller's clock.
//
// The time-out is one of progress: a read ends when nothing came for the silence time, however long
// the message it waits for takes; a slow but live link is never cut. A message in progress must also
// gain floorBytesPerSecond over each window, so a server that trickles a byte at a time cannot keep a
// message open forever. The floor, 2 KiB/s (16 kbit/s) over 3 s, lies far below any picture level's
// bit rate (a key picture at 800 kbit/s comes 50 times faster) and far above a trickle.
#pragma once

#include <chrono>
#include <cstddef>

class RtmpReadProgress {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        Clock::duration silence = std::chrono::seconds(3);
        Clock::duration window = std::chrono::seconds(3);
        std::size_t floorBytesPerSecond = 2048;
    };
    enum class Verdict {
        Going,
        Silent,   // nothing came for the silence time
        TooSlow,  // a message in progress gained less than the floor over a window
    };

    RtmpReadProgress() : RtmpReadProgress(Limits()) {}
    explicit RtmpReadProgress(Limits limits) : limits_(limits) {}

    // A read starts waiting: the silence counts from here or from the last byte, whichever is later.
    void Begin(Clock::time_point now) { quietSince_ = now; }
    void Received(Clock::time_point now, std::size_t bytes);
    // Whether the read goes on, once every byte received so far has been given to the chunk reader.
    // inMessage: the reader holds part of a message or of a header.
    Verdict Check(Clock::time_point now, bool inMessage);

private:
    std::size_t FloorBytes() const;

    Limits limits_;
    Clock::time_point quietSince_{};
    // Bytes received since the last Check.
    std::size_t fresh_ = 0;
    // The window of the message in progress.
    bool measuring_ = false;
    Clock::time_point windowStart_{};
    std::size_t windowBytes_ = 0;
};
