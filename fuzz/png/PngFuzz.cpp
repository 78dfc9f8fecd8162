// A picture file of a skin as the PNG decoder reads it.
#include <cstddef>
#include <cstdint>

#include "platform/toolkit/Canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DuiLib::Image image;
    DuiLib::DecodePng(data, size, image);
    return 0;
}
