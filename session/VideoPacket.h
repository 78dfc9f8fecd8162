// Packet assembly of the video path: from a parsed video tag to the bytes the decoder takes. Pure: no
// socket, thread or decoder in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/VideoTag.h"

// The parameter sets of the last usable sequence header, and whether they still have to go in front
// of a key frame.
struct ParameterHeader {
    std::uint8_t bytes[kMaxParameterHeader] = {};
    std::size_t length = 0;
    bool pending = true;
};

// A sequence header (usable or not) makes the header pending; a usable one of at most
// kMaxParameterHeader bytes also replaces the kept bytes. False when the bytes were kept.
bool ApplySequenceHeader(const VideoTag& tag, ParameterHeader& header);

// The decoder's input for a key frame (the pending header, then the NAL bytes; the header is then no
// longer pending) or an inter frame (the NAL bytes only), always Annex-B: length-prefixed units get
// start codes in place of their lengths. False, and nothing changed, for a tag that
// gives no packet: another kind, no NAL bytes, or more than capacity bytes.
bool AssembleVideoPacket(const VideoTag& tag, ParameterHeader& header, std::uint8_t* out,
                         std::size_t capacity, std::size_t& size);

// The picture size from the first SPS among the NAL units in front of a packet's first slice (the
// pending header, or parameter sets the encoder repeats in its key frames). False when there is none
// or it cannot be read.
bool PacketSpsSize(const std::uint8_t* packet, std::size_t size, int& width, int& height);
