// Bytes from the video server after the handshake, read as the session reads them, with the player's
// limits. The same bytes are fed whole, one byte at a time and in random pieces (the first byte seeds
// the cuts), since the network may cut them anywhere.
// Oracle: every way gives the same messages, the same end and the same fault; a message is whole
// unless longer than the kept limit, then exactly the limit is kept; every body byte is readable; an
// unfinished header keeps at most 18 bytes; a broken stream stays broken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "session/RtmpChunkReader.h"

namespace {

struct Seen {
    std::uint8_t type;
    std::uint32_t timestamp;
    std::uint32_t streamId;
    std::uint32_t chunkStream;
    std::uint32_t length;
    std::size_t size;
    bool truncated;
    std::uint64_t digest;  // FNV-1a of the body: reads every byte of it
    bool operator==(const Seen&) const = default;
};

struct Outcome {
    std::vector<Seen> messages;
    bool broken = false;
    RtmpChunkReader::Fault fault = RtmpChunkReader::Fault::None;
    bool insideMessage = false;
    std::size_t pending = 0;
    bool operator==(const Outcome&) const = default;
};

std::uint64_t Digest(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

// Feeds data in the pieces that nextPiece chooses (each at least 1 byte).
Outcome Read(const std::uint8_t* data, std::size_t size, const std::function<std::size_t()>& nextPiece) {
    const RtmpChunkLimits limits;  // the player's
    RtmpChunkReader reader(limits);
    Outcome out;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(nextPiece(), size - at);
        reader.Append(data + at, n);
        at += n;
        for (;;) {
            RtmpMessage message;
            const RtmpChunkReader::Status status = reader.Next(message);
            if (status == RtmpChunkReader::Status::NeedMore) {
                fuzz::Check(!out.broken, "a broken stream stays broken");
                fuzz::Check(reader.Pending() <= 18, "at most one unfinished header is held");
                break;
            }
            if (status == RtmpChunkReader::Status::Error) {
                out.broken = true;
                fuzz::Check(reader.GetFault() != RtmpChunkReader::Fault::None, "an error names its fault");
                break;
            }
            fuzz::Check(!out.broken, "a broken stream stays broken");
            if (message.truncated) {
                fuzz::Check(message.length > limits.maxKeptBody && message.size == limits.maxKeptBody,
                            "only a message over the limit is cut, to the limit");
            } else {
                fuzz::Check(message.size == message.length, "a message is whole");
            }
            out.messages.push_back({message.type, message.timestamp, message.streamId, message.chunkStream,
                                    message.length, message.size, message.truncated,
                                    Digest(message.body, message.size)});
        }
    }
    out.fault = reader.GetFault();
    out.insideMessage = reader.InsideMessage();
    out.pending = out.broken ? 0 : reader.Pending();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    const Outcome whole = Read(stream, length, [&] { return std::max<std::size_t>(length, 1); });
    const Outcome bytes = Read(stream, length, [] { return std::size_t{1}; });
    std::minstd_rand random(data[0]);
    const Outcome pieces = Read(stream, length, [&] {
        // Mostly small pieces, so headers are cut too, now and then a large one.
        const std::size_t most = random() % 4 == 0 ? 4096 : 20;
        return 1 + random() % most;
    });
    fuzz::Check(bytes == whole, "one byte at a time reads as the whole");
    fuzz::Check(pieces == whole, "random pieces read as the whole");
    return 0;
}
