/*
 * Turns an FLV video tag body carrying H.264 into a VideoTag whose pointers point into that body,
 * without copying any bytes. ParseVideoTag reads the body through a bounds-checked Reader, and
 * ReadNal fills the NAL and unit spans of key and inter frames. BuildParameterHeader then turns a
 * usable sequence header into start-code-prefixed SPS and PPS bytes.
 */
#include "session/VideoTag.h"

#include <cstring>

namespace {

// A cursor that never passes the end: a failed read clears ok and reads nothing.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool ok = true;

    // Written as n <= size - pos so that pos + n cannot overflow; pos never passes size.
    bool Has(std::size_t n) const { return ok && n <= size - pos; }
    void Skip(std::size_t n) {
        if (Has(n))
            pos += n;
        else
            ok = false;
    }
    // Big-endian, and n is at most 4, so the value fits.
    std::uint32_t Uint(std::size_t n) {
        if (!Has(n)) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = (value << 8) | data[pos++];
        return value;
    }
    const std::uint8_t* Bytes(std::size_t n) {
        if (!Has(n)) {
            ok = false;
            return nullptr;
        }
        const std::uint8_t* at = data + pos;
        pos += n;
        return at;
    }
};

// Composition time (signed 24 bits), then the first NAL length and its bytes.
void ReadNal(Reader& r, VideoTag& tag) {
    const std::uint32_t composition = r.Uint(3);
    // Taken before the length field, so units spans every remaining length-prefixed unit, starting
    // with the first one's length.
    const std::size_t unitsAt = r.pos;
    const std::uint32_t length = r.Uint(4);
    const std::uint8_t* nal = r.Bytes(length);
    if (r.ok) {
        tag.nal = nal;
        tag.nalLength = length;
        tag.units = r.data + unitsAt;
        tag.unitsLength = r.size - unitsAt;
        // Sign-extends 24 bits: 0xFFFFFF gives 0x7FFFFF - 0x800000 = -1; 0x000010 gives 0x800010 -
        // 0x800000 = 16.
        tag.compositionTime = static_cast<std::int32_t>(composition ^ 0x800000u) - 0x800000;
    }
}

}  // namespace

VideoTag ParseVideoTag(const std::uint8_t* body, std::size_t size) {
    VideoTag tag;
    // The low nibble is the FLV codec id; anything but 7 (AVC) returns the tag unparsed.
    if (body == nullptr || size < 1 || (body[0] & 0x0F) != 7)
        return tag;
    const int frameType = body[0] >> 4;
    if (frameType == 2) {
        // The AVC packet type byte of an inter frame is not looked at.
        tag.kind = VideoTag::Kind::InterFrame;
        // Starts at 1 past the frame byte; the Skip passes the packet type byte.
        Reader r{body, size, 1};
        r.Skip(1);
        ReadNal(r, tag);
        return tag;
    }
    if (size < 2)
        return tag;
    const std::uint8_t packetType = body[1];
    Reader r{body, size, 2};
    if (frameType == 1 && packetType == 0) {
        // Set first, so every early return below reports a malformed sequence header.
        tag.kind = VideoTag::Kind::BadSequenceHeader;
        r.Skip(3);                    // composition time
        if (r.Uint(1) != 1 || !r.ok)  // configurationVersion
            return tag;
        r.Skip(3);                       // profile, compatibility, level
        // 0xFF accepts only 4-byte NAL lengths.
        if (r.Uint(1) != 0xFF || !r.ok)  // reserved bits and 4-byte NAL lengths
            return tag;
        r.Skip(1);  // count of SPS: the first is taken
        const std::uint32_t spsLength = r.Uint(2);
        const std::uint8_t* sps = r.Bytes(spsLength);
        r.Skip(1);  // count of PPS: the first is taken
        const std::uint32_t ppsLength = r.Uint(2);
        const std::uint8_t* pps = r.Bytes(ppsLength);
        // One check covers every read above, since a failed read leaves ok false.
        if (!r.ok)
            return tag;
        tag.kind = VideoTag::Kind::SequenceHeader;
        tag.sps = sps;
        tag.spsLength = spsLength;
        tag.pps = pps;
        tag.ppsLength = ppsLength;
        return tag;
    }
    if (frameType == 1 && packetType == 1) {
        tag.kind = VideoTag::Kind::KeyFrame;
        ReadNal(r, tag);
    }
    return tag;
}

bool HasLengthPrefixedUnits(const VideoTag& tag) {
    // A nonzero first byte cannot begin a start code, so the bytes are taken as length-prefixed
    // units.
    return tag.nal != nullptr && tag.nalLength != 0 && tag.nal[0] != 0;
}

bool BuildParameterHeader(const VideoTag& tag, std::uint8_t (&header)[kMaxParameterHeader],
                          std::size_t& length) {
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    // The 8 bytes are the two start codes: a 20-byte SPS and a 4-byte PPS need 32 bytes.
    if (tag.kind != VideoTag::Kind::SequenceHeader || 8 + tag.spsLength + tag.ppsLength > kMaxParameterHeader)
        return false;
    std::uint8_t* out = header;
    std::memcpy(out, kStartCode, 4);
    out += 4;
    if (tag.spsLength)
        std::memcpy(out, tag.sps, tag.spsLength);
    out += tag.spsLength;
    std::memcpy(out, kStartCode, 4);
    out += 4;
    if (tag.ppsLength)
        std::memcpy(out, tag.pps, tag.ppsLength);
    out += tag.ppsLength;
    length = static_cast<std::size_t>(out - header);
    return true;
}
