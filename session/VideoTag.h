// The FLV video tag body as the video server sends it, and the AVC decoder configuration record of its
// sequence header. Pure: bytes in, views into the same bytes out.
//
// The pad's server puts Annex-B data (NAL units with their own start codes) behind one 4-byte length;
// other publishers (the ffmpeg tool, most encoders' FLV writers) put each NAL unit behind a length of its
// own, with no start codes. A NAL unit's first byte is never 0, a start code's always is, so the first
// byte after the first length tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>

struct VideoTag {
    enum class Kind {
        Skip,               // another codec, another frame type, or too short to tell
        SequenceHeader,     // sps/pps hold the one SPS and PPS of the record
        BadSequenceHeader,  // an AVC sequence header whose record cannot be used
        KeyFrame,           // a key-frame NAL unit; nal null when its reads pass the body
        InterFrame,         // an inter frame; nal null when its reads pass the body
    };
    Kind kind = Kind::Skip;
    const std::uint8_t* sps = nullptr;
    std::size_t spsLength = 0;
    const std::uint8_t* pps = nullptr;
    std::size_t ppsLength = 0;
    // The bytes that follow the first 4-byte NAL length, as many as it says.
    const std::uint8_t* nal = nullptr;
    std::size_t nalLength = 0;
    // Everything after the composition time: the first length and all that follows it in the tag.
    const std::uint8_t* units = nullptr;
    std::size_t unitsLength = 0;
    // The picture's presentation time minus the tag's time stamp, in milliseconds (B-frames).
    std::int32_t compositionTime = 0;
};

// True when the frame's data is length-prefixed NAL units rather than Annex-B behind one length.
bool HasLengthPrefixedUnits(const VideoTag& tag);

VideoTag ParseVideoTag(const std::uint8_t* body, std::size_t size);

// The parameter header put in front of the first key frame after a sequence header:
// 00 00 00 01, SPS, 00 00 00 01, PPS.
constexpr std::size_t kMaxParameterHeader = 100;
// False (header untouched) when the header would exceed kMaxParameterHeader bytes.
bool BuildParameterHeader(const VideoTag& tag, std::uint8_t (&header)[kMaxParameterHeader],
                          std::size_t& length);
