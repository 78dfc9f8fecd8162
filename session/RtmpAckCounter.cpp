#include "session/RtmpAckCounter.h"

#include <algorithm>

bool RtmpAckCounter::Received(std::size_t bytes) {
    if (bytes == 0)
        return false;
    // Unsigned arithmetic: the count and the distance since the last acknowledgement stay right across
    // the wrap at 2^32.
    count_ += static_cast<std::uint32_t>(bytes);
    const std::uint32_t since = count_ - acknowledged_;
    if (since < std::max<std::uint32_t>(window_ / 2, 1) && bytes < window_ / 2)
        return false;
    acknowledged_ = count_;
    return true;
}
