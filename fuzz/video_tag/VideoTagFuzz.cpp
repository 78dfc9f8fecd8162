// An FLV video tag body from the video server, parsed as the stream worker parses it, then the
// parameter header built from a sequence header and the SPS read from it, or the decoder's packet
// assembled from a frame; and the same bytes read as an aggregate message of tags.
// Oracle: every view the parse returns lies inside the body, the header holds exactly
// start code, SPS, start code, PPS, a packet stays inside its buffer and no longer than the
// pending header and the tag's units, and the aggregate's tags lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "session/AggregateMessage.h"
#include "session/SpsParser.h"
#include "session/VideoPacket.h"
#include "session/VideoTag.h"

namespace {

bool Inside(const std::uint8_t* view, std::size_t length, const std::vector<std::uint8_t>& body) {
    if (view == nullptr)
        return length == 0;
    const std::uint8_t* begin = body.data();
    return view >= begin && view <= begin + body.size() &&
           length <= static_cast<std::size_t>(begin + body.size() - view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> body(data, data + size);
    // The same bytes as an aggregate message: every tag it gives lies inside it, and the walk ends.
    CAggregateReader reader(body.data(), body.size(), 7);
    AggregatedTag aggregated;
    std::size_t tags = 0;
    while (reader.Next(aggregated)) {
        fuzz::Check(Inside(aggregated.body, aggregated.size, body), "an aggregated tag lies in the message");
        fuzz::Check(++tags <= body.size() / 11, "the aggregate's walk ends");
    }
    const VideoTag tag = ParseVideoTag(body.data(), body.size());
    fuzz::Check(Inside(tag.sps, tag.spsLength, body), "the SPS lies in the body");
    fuzz::Check(Inside(tag.pps, tag.ppsLength, body), "the PPS lies in the body");
    fuzz::Check(Inside(tag.nal, tag.nalLength, body), "the NAL unit lies in the body");
    fuzz::Check(Inside(tag.units, tag.unitsLength, body), "the units lie in the body");
    if (tag.kind == VideoTag::Kind::KeyFrame || tag.kind == VideoTag::Kind::InterFrame) {
        ParameterHeader header;
        header.length = 11;
        // Exactly as large as the longest packet may be, so a write past it is seen.
        std::vector<std::uint8_t> out(header.length + tag.unitsLength);
        std::size_t packet = 0;
        if (AssembleVideoPacket(tag, header, out.data(), out.size(), packet)) {
            fuzz::Check(packet > 0 && packet <= out.size(), "the packet fits its buffer");
            int width = 0;
            int height = 0;
            if (PacketSpsSize(out.data(), packet, width, height))
                fuzz::Check(width > 0 && height > 0 && width <= static_cast<int>(kMaxVideoDimension) &&
                                height <= static_cast<int>(kMaxVideoDimension),
                            "the size of an SPS in the packet lies within the limits");
        }
        return 0;
    }
    if (tag.kind != VideoTag::Kind::SequenceHeader)
        return 0;
    std::uint8_t header[kMaxParameterHeader];
    std::size_t length = 0;
    if (BuildParameterHeader(tag, header, length)) {
        static const std::uint8_t kStart[4] = {0, 0, 0, 1};
        fuzz::Check(length == 8 + tag.spsLength + tag.ppsLength && length <= kMaxParameterHeader,
                    "the header's length");
        fuzz::Check(
            std::memcmp(header, kStart, 4) == 0 &&
                (tag.spsLength == 0 || std::memcmp(header + 4, tag.sps, tag.spsLength) == 0) &&
                std::memcmp(header + 4 + tag.spsLength, kStart, 4) == 0 &&
                (tag.ppsLength == 0 || std::memcmp(header + 8 + tag.spsLength, tag.pps, tag.ppsLength) == 0),
            "the header holds SPS and PPS behind start codes");
    } else {
        fuzz::Check(8 + tag.spsLength + tag.ppsLength > kMaxParameterHeader, "a header that fits is built");
    }
    int width = 0;
    int height = 0;
    if (ParseSpsSize(tag.sps, tag.spsLength, width, height))
        fuzz::Check(width > 0 && height > 0 && width <= static_cast<int>(kMaxVideoDimension) &&
                        height <= static_cast<int>(kMaxVideoDimension),
                    "the picture size lies within the limits");
    return 0;
}
