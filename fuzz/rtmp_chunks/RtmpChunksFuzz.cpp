// Bytes from the video server after the handshake, read as the session reads them: in pieces of any
// size. The first byte sets the piece size, so the same stream is also cut in other places.
// Oracle: a message is whole unless longer than the kept limit, then exactly the limit is kept; every
// body byte is readable; an unfinished header keeps at most 18 bytes; a broken stream stays broken.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "session/RtmpChunkReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64 * (data[0] >= 128 ? 64 : 1);
    RtmpChunkLimits limits;
    limits.maxKeptBody = 4096;  // small, so that long messages are cut within the input sizes fuzzed
    RtmpChunkReader reader(limits);
    bool broken = false;
    unsigned sum = 0;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = std::min(piece, size - at);
        reader.Append(data + at, n);
        at += n;
        for (;;) {
            RtmpMessage message;
            const RtmpChunkReader::Status status = reader.Next(message);
            if (status == RtmpChunkReader::Status::NeedMore) {
                fuzz::Check(!broken, "a broken stream stays broken");
                fuzz::Check(reader.Pending() <= 18, "at most one unfinished header is held");
                break;
            }
            if (status == RtmpChunkReader::Status::Error) {
                broken = true;
                fuzz::Check(reader.GetFault() != RtmpChunkReader::Fault::None, "an error names its fault");
                break;
            }
            fuzz::Check(!broken, "a broken stream stays broken");
            if (message.truncated) {
                fuzz::Check(message.length > limits.maxKeptBody && message.size == limits.maxKeptBody,
                            "only a message over the limit is cut, to the limit");
            } else {
                fuzz::Check(message.size == message.length, "a message is whole");
            }
            for (std::size_t i = 0; i < message.size; ++i)
                sum += message.body[i];
        }
    }
    return static_cast<int>(sum & 0);
}
