// Sending whole RTMP messages with librtmp, for the testbed's publisher and scripted server.
#pragma once

#include <cstdint>
#include <vector>

struct RTMP;

namespace testbed {

bool SendRtmpMessage(RTMP* r, int channel, std::uint8_t type, std::uint32_t timestamp, std::int32_t streamId,
                     const std::vector<std::uint8_t>& body);
// librtmp has no chunk-size setter: send SetChunkSize and use the size from then on.
bool SendChunkSize(RTMP* r, int size);

// FLV video tag bodies in the layout the client parses.
std::vector<std::uint8_t> SequenceHeaderTag(const std::vector<std::uint8_t>& sps,
                                            const std::vector<std::uint8_t>& pps);
// data: Annex-B NAL units with their own start codes, behind one 4-byte length.
std::vector<std::uint8_t> FrameTag(bool key, const std::uint8_t* data, std::size_t size);
// A whole FLV tag as a file or an aggregate message holds it: the 11-byte header (type, body size, time
// stamp with its high byte last, stream id 0), the body, and the tag's size.
std::vector<std::uint8_t> FlvTag(std::uint8_t type, std::uint32_t timestamp,
                                 const std::vector<std::uint8_t>& body);

}  // namespace testbed
