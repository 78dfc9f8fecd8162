// An animated picture of a skin as the GIF decoder reads it: every frame, then the first one only.
#include <cstddef>
#include <cstdint>

#include "platform/toolkit/Canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DuiLib::AnimatedImage all;
    if (DuiLib::DecodeGif(data, size, all, false)) {
        DuiLib::AnimatedImage first;
        DuiLib::DecodeGif(data, size, first, true);
    }
    return 0;
}
