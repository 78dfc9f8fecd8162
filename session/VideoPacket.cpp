#include "session/VideoPacket.h"

#include <cstring>

#include "session/SpsParser.h"

bool ApplySequenceHeader(const VideoTag& tag, ParameterHeader& header) {
    if (tag.kind != VideoTag::Kind::SequenceHeader && tag.kind != VideoTag::Kind::BadSequenceHeader)
        return false;
    header.pending = true;
    return BuildParameterHeader(tag, header.bytes, header.length);
}

namespace {

// Each whole length-prefixed unit of the tag with a start code in place of its length, so the output
// is at most as long as the units. A unit cut by the end of the tag ends the walk.
std::size_t WriteUnitsAsAnnexB(const VideoTag& tag, std::uint8_t* out) {
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    std::size_t written = 0;
    std::size_t pos = 0;
    while (tag.unitsLength - pos >= 4) {
        const std::uint8_t* at = tag.units + pos;
        const std::uint64_t length = (std::uint64_t{at[0]} << 24) | (at[1] << 16) | (at[2] << 8) | at[3];
        if (length > tag.unitsLength - pos - 4)
            break;
        if (length != 0) {
            std::memcpy(out + written, kStartCode, 4);
            std::memcpy(out + written + 4, at + 4, static_cast<std::size_t>(length));
            written += 4 + static_cast<std::size_t>(length);
        }
        pos += 4 + static_cast<std::size_t>(length);
    }
    return written;
}

// The position just past the next start code (00 00 01) at or after from, or size when none.
std::size_t NextUnit(const std::uint8_t* data, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end at i + 2 or before
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    }
    return size;
}

}  // namespace

bool AssembleVideoPacket(const VideoTag& tag, ParameterHeader& header, std::uint8_t* out,
                         std::size_t capacity, std::size_t& size) {
    const bool key = tag.kind == VideoTag::Kind::KeyFrame;
    if ((!key && tag.kind != VideoTag::Kind::InterFrame) || tag.nal == nullptr)
        return false;
    const std::size_t headerLength = key && header.pending ? header.length : 0;
    const bool prefixed = HasLengthPrefixedUnits(tag);
    // Length-prefixed units become as many bytes as they take in the tag.
    const std::size_t dataLength = prefixed ? tag.unitsLength : tag.nalLength;
    const std::uint64_t total = static_cast<std::uint64_t>(headerLength) + dataLength;
    if (total == 0 || total > capacity)
        return false;
    if (headerLength != 0)
        std::memcpy(out, header.bytes, headerLength);
    std::size_t written = dataLength;
    if (prefixed)
        written = WriteUnitsAsAnnexB(tag, out + headerLength);
    else
        std::memcpy(out + headerLength, tag.nal, dataLength);
    // An empty packet would tell the decoder that the stream has ended.
    if (headerLength + written == 0)
        return false;
    if (key)
        header.pending = false;
    size = headerLength + written;
    return true;
}

bool PacketSpsSize(const std::uint8_t* packet, std::size_t size, int& width, int& height) {
    constexpr std::uint8_t kSps = 7;
    for (std::size_t at = NextUnit(packet, size, 0); at < size;) {
        const std::uint8_t type = packet[at] & 0x1F;
        if (type == 1 || type == 5)
            return false;  // a slice: parameter sets come before it
        const std::size_t next = NextUnit(packet, size, at);
        if (type == kSps) {
            // The unit ends at the next start code (with its leading zero bytes) or the packet's end.
            std::size_t end = next < size ? next - 3 : size;
            while (end > at && packet[end - 1] == 0)
                --end;
            return ParseSpsSize(packet + at, end - at, width, height);
        }
        at = next;
    }
    return false;
}
