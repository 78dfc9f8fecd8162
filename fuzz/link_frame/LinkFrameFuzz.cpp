// Bytes from the control node, read as the link reads them: one 40-byte frame after the other.
// Oracle: each field is the little-endian integer at its offset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "session/ControlFrames.h"

namespace {

std::uint32_t LittleEndian(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; size - at >= kLinkFrameSize; at += kLinkFrameSize) {
        // A frame of its own, so that a read past its 40 bytes shows.
        const std::vector<std::uint8_t> frame(data + at, data + at + kLinkFrameSize);
        const LinkFrameFields fields = ReadLinkFrame(frame.data());
        fuzz::Check(fields.type == LittleEndian(&frame[0]), "type is the integer at 0");
        fuzz::Check(fields.code == LittleEndian(&frame[8]), "code is the integer at 8");
        fuzz::Check(fields.queueLength == LittleEndian(&frame[12]), "queue length is the integer at 12");
        fuzz::Check(fields.queueMinutes == LittleEndian(&frame[16]), "queue minutes is the integer at 16");
    }
    return 0;
}
