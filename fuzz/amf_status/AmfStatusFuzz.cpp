// A message from the video server that is not media: the first byte is its RTMP message type, the rest
// its body. The player checks it before librtmp's decoder sees it and reads the status commands.
// Oracle: whatever the check lets through, librtmp's AMF decoder takes without a crash.
#include <librtmp/amf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "session/AmfStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t type = data[0];
    const std::vector<std::uint8_t> body(data + 1, data + size);
    const bool within = AmfWithinLimits(body.data(), body.size());
    AmfMessageSafe(type, body.data(), body.size());
    if (within && body.size() <= kMaxAmfMessage) {
        // A failed decode keeps what it had decoded so far: freed either way.
        AMFObject object;
        AMF_Decode(&object, reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()), FALSE);
        AMF_Reset(&object);
    }
    bool dropped = true;
    const int result = ParseStatusCommand(type, body.data(), body.size(), dropped);
    fuzz::Check(result == 0 || result == 1 || (result == -1 && body.empty()), "a body gives 0 or 1");
    fuzz::Check(!dropped || (type == 20 && result == 1), "only a decoded command reports dropped data");
    return 0;
}
