// The RTMP aggregate message (type 22) that some video servers send in place of single media
// messages: FLV tags back to back, each an 11-byte header (type, 3-byte body size, 3-byte time stamp
// and its high byte, 3-byte stream id), the body, and the 4-byte size of the tag before the next. Pure:
// bytes in, views into the same bytes out.
#pragma once

#include <cstddef>
#include <cstdint>

struct AggregatedTag {
    std::uint8_t type = 0;  // 8 audio, 9 video, 18 data (the whole first byte of the tag)
    std::uint32_t timestamp = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

class CAggregateReader {
public:
    // messageTimestamp: the aggregate's own time stamp, which stands for its first tag's; the later
    // tags keep their distance from the first.
    CAggregateReader(const std::uint8_t* body, std::size_t size, std::uint32_t messageTimestamp)
        : body_(body), size_(body ? size : 0), messageTimestamp_(messageTimestamp) {}

    // The next whole tag; false at the end or at a tag whose header or body the message cuts short.
    bool Next(AggregatedTag& tag);

private:
    const std::uint8_t* body_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint32_t messageTimestamp_;
    bool first_ = true;
    std::uint32_t firstTimestamp_ = 0;
};
