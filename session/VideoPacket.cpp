#include "session/VideoPacket.h"

#include <cstring>

bool ApplySequenceHeader(const VideoTag& tag, ParameterHeader& header) {
    if (tag.kind != VideoTag::Kind::SequenceHeader && tag.kind != VideoTag::Kind::BadSequenceHeader)
        return false;
    header.pending = true;
    return BuildParameterHeader(tag, header.bytes, header.length);
}

bool AssembleVideoPacket(const VideoTag& tag, ParameterHeader& header, std::uint8_t* out,
                         std::size_t capacity, std::size_t& size) {
    const bool key = tag.kind == VideoTag::Kind::KeyFrame;
    if ((!key && tag.kind != VideoTag::Kind::InterFrame) || tag.nal == nullptr)
        return false;
    const std::size_t headerLength = key && header.pending ? header.length : 0;
    const std::uint64_t total = static_cast<std::uint64_t>(headerLength) + tag.nalLength;
    // An empty packet has nothing to decode (FFmpeg refuses one with data).
    if (total == 0 || total > capacity)
        return false;
    if (headerLength != 0)
        std::memcpy(out, header.bytes, headerLength);
    std::memcpy(out + headerLength, tag.nal, tag.nalLength);
    if (key)
        header.pending = false;
    size = static_cast<std::size_t>(total);
    return true;
}
