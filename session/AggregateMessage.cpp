#include "session/AggregateMessage.h"

namespace {

constexpr std::size_t kTagHeader = 11;
constexpr std::size_t kBackPointer = 4;

std::uint32_t BigEndian24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

bool CAggregateReader::Next(AggregatedTag& tag) {
    if (size_ - pos_ < kTagHeader)
        return false;
    const std::uint8_t* header = body_ + pos_;
    const std::size_t bodySize = BigEndian24(header + 1);
    if (bodySize > size_ - pos_ - kTagHeader)
        return false;
    const std::uint32_t timestamp = BigEndian24(header + 4) | (std::uint32_t{header[7]} << 24);
    if (first_) {
        firstTimestamp_ = timestamp;
        first_ = false;
    }
    tag.type = header[0];  // with its upper bits: a filtered (encrypted) tag is of no type the player takes
    tag.timestamp = messageTimestamp_ + (timestamp - firstTimestamp_);
    tag.body = header + kTagHeader;
    tag.size = bodySize;
    // The back pointer may be missing after the last tag.
    const std::size_t after = size_ - pos_ - kTagHeader - bodySize;
    pos_ += kTagHeader + bodySize + (after < kBackPointer ? after : kBackPointer);
    return true;
}
