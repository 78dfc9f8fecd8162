// The acknowledgements this client owes the video server. Pure: byte counts in, "acknowledge now"
// out.
//
// The sequence number counts every byte received on the connection, modulo 2^32 as its 32-bit field
// holds it. The server's Window Acknowledgement Size is what it may send unacknowledged: servers that
// bound what a slow client has in flight stop sending when it is full. An acknowledgement goes once
// half the window has come since the last one, so it reaches the server before the window fills.
// (librtmp acknowledges after a tenth of the peer bandwidth and ignores the window: with a window
// smaller than that the stream stalls.)
#pragma once

#include <cstddef>
#include <cstdint>

class RtmpAckCounter {
public:
    // librtmp's default, for a server that sets no window.
    static constexpr std::uint32_t kDefaultWindow = 2500000;

    // received: the bytes that came before counting began (the handshake's), none of them
    // acknowledged yet.
    explicit RtmpAckCounter(std::uint32_t received = 0) : count_(received) {}

    // The server's Window Acknowledgement Size. 0 would mean an acknowledgement for every read and
    // means nothing else: it is ignored.
    void SetWindow(std::uint32_t window) {
        if (window != 0)
            window_ = window;
    }
    std::uint32_t Window() const { return window_; }

    // Counts bytes received. True when an acknowledgement is due: Sequence() is its value, and it
    // counts as sent.
    bool Received(std::size_t bytes);
    std::uint32_t Sequence() const { return count_; }

private:
    std::uint32_t window_ = kDefaultWindow;
    std::uint32_t count_;
    std::uint32_t acknowledged_ = 0;
};
