// An H.264 sequence parameter set (NAL header byte first), read for the picture size.
// Oracle: a size only within the limits, in whole macroblocks, outputs untouched on failure, and no
// read past the given bytes (the SPS is copied to a buffer of exactly its length).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "session/SpsParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> sps(data, data + size);
    int width = -7;
    int height = -9;
    if (ParseSpsSize(sps.data(), sps.size(), width, height)) {
        fuzz::Check(width >= 16 && height >= 16, "a size of at least one macroblock");
        fuzz::Check(
            width <= static_cast<int>(kMaxVideoDimension) && height <= static_cast<int>(kMaxVideoDimension),
            "a size within the limits");
        fuzz::Check(width % 16 == 0 && height % 16 == 0, "whole macroblocks");
        fuzz::Check(size >= 1 && (sps[0] & 0x1F) == 7, "only a NAL unit of type 7");
    } else {
        fuzz::Check(width == -7 && height == -9, "outputs untouched on failure");
    }
    return 0;
}
