// The RTMP chunk stream from the video server, read into whole messages. Pure: bytes in, messages out,
// with every limit inside and no socket, clock or thread.
//
// librtmp's own chunk reader trusts the server: it allocates a new body at every full header and
// never frees the old one, reuses a short body for a longer message, frees bodies the caller still
// holds when the connection ends, and takes any chunk size. This reader keeps one body per chunk
// stream and reuses it, grows it only as the message's bytes arrive, bounds how much it keeps, and
// refuses what the protocol does not allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct RtmpMessage {
    std::uint8_t type = 0;
    std::uint32_t timestamp = 0;  // absolute, in milliseconds, as librtmp computes it
    std::uint32_t streamId = 0;
    std::uint32_t chunkStream = 0;
    std::uint32_t length = 0;  // as the header says
    // The body, or its first maxKeptBody bytes when truncated. Valid until the next call to Next.
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
    bool truncated = false;
};

struct RtmpChunkLimits {
    // The largest body kept whole. The player uses at most the 524288 bytes of a packet plus the
    // tag's 9 bytes in front of it; longer messages are read through and only their start is kept.
    std::size_t maxKeptBody = 1 << 20;
    // Chunk streams the server may use, and how many of them may hold a message half read at once.
    // Servers use a handful; each one costs a header and a body here.
    std::size_t maxChunkStreams = 64;
    std::size_t maxOpenMessages = 8;
};

class RtmpChunkReader {
public:
    enum class Status {
        Message,   // a whole message is in the output
        NeedMore,  // every byte given so far is taken; more are needed for the next message
        Error,     // the stream broke the protocol; the reader stays in this state
    };
    enum class Fault {
        None,
        BadChunkSize,         // a SetChunkSize of 0, one with the top bit set, or shorter than 4 bytes
        NoPreviousHeader,     // a compressed header on a chunk stream with no full header before it
        HeaderInsideMessage,  // a new message header on a chunk stream whose message is half read
        TooManyChunkStreams,  // more chunk streams than maxChunkStreams
        TooManyOpenMessages,  // more half-read messages at once than maxOpenMessages
    };

    // The protocol's default: chunks of 128 bytes until the server sets another size.
    static constexpr std::uint32_t kDefaultChunkSize = 128;
    // A chunk size is 31 bits; sizes above the largest message (2^24 - 1) all mean "whole messages".
    static constexpr std::uint32_t kMaxChunkSize = 0x7FFFFFFF;

    explicit RtmpChunkReader(RtmpChunkLimits limits = {});
    // Movable (the chunk streams' nodes keep their places), not copyable: current_ points into them.
    RtmpChunkReader(RtmpChunkReader&&) = default;
    RtmpChunkReader& operator=(RtmpChunkReader&&) = default;
    RtmpChunkReader(const RtmpChunkReader&) = delete;
    RtmpChunkReader& operator=(const RtmpChunkReader&) = delete;

    // Takes bytes as they came. Call Next until it returns NeedMore before giving more.
    void Append(const std::uint8_t* data, std::size_t size);
    Status Next(RtmpMessage& message);

    Fault GetFault() const { return fault_; }
    std::uint32_t ChunkSize() const { return chunkSize_; }
    // True while any chunk stream holds part of a message (a read that ends now ends one cut short).
    bool InsideMessage() const { return openMessages_ > 0; }
    // Bytes held for a header that is not complete yet (at most 18).
    std::size_t Pending() const { return input_.size() - inputPos_; }
    // Memory held for message bodies, over all chunk streams.
    std::size_t BodyCapacity() const;

private:
    struct ChunkStream {
        // The last header's fields, for the compressed headers that follow.
        std::uint32_t timestampField = 0;  // absolute (type 0) or delta (types 1, 2), 32 bits when extended
        bool extended = false;             // that field came as an extended time stamp
        std::uint32_t timestamp = 0;       // the absolute time stamp of the last whole message
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        std::uint32_t streamId = 0;
        bool hasHeader = false;
        // The message being read.
        bool open = false;
        bool absolute = false;  // its first chunk had a full header
        std::uint32_t received = 0;
        std::vector<std::uint8_t> body;  // the kept bytes received so far
    };

    Status Fail(Fault fault);
    // How much of the stream's current message is kept: all of it up to maxKeptBody.
    std::size_t KeptLength(const ChunkStream& stream) const;
    // Parses one chunk header at inputPos_; false when not all of it is there yet.
    bool ReadHeader(Status& status);
    void Complete(ChunkStream& stream, RtmpMessage& message);
    Status ApplyControl(const RtmpMessage& message);

    RtmpChunkLimits limits_;
    std::vector<std::uint8_t> input_;
    std::size_t inputPos_ = 0;
    std::map<std::uint32_t, ChunkStream> streams_;
    std::uint32_t chunkSize_ = kDefaultChunkSize;
    std::size_t openMessages_ = 0;
    // The chunk whose payload is being read: its stream and the bytes still to come.
    ChunkStream* current_ = nullptr;
    std::uint32_t currentId_ = 0;
    std::uint32_t chunkLeft_ = 0;
    Fault fault_ = Fault::None;
};
