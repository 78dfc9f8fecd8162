/*
 * Turns appended bytes into whole RTMP messages. Append stores bytes in input_, and each Next call
 * works through them: ReadHeader parses one chunk header into the per-chunk-stream state in
 * streams_, then Next copies that chunk's payload into the stream's body. Complete publishes a
 * finished message, and ApplyControl applies SetChunkSize or Abort to the reader before returning
 * it. The fields current_, currentId_ and chunkLeft_ carry a partly read chunk across calls, so
 * input may be split at any byte.
 */
#include "session/RtmpChunkReader.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kSetChunkSize = 1;
constexpr std::uint8_t kAbortMessage = 2;
// A 3-byte time stamp field of 0xFFFFFF means a 4-byte extended time stamp follows the message
// header.
constexpr std::uint32_t kExtendedTimestamp = 0xFFFFFF;
// Message header bytes after the basic header, by chunk type.
constexpr std::size_t kMessageHeader[] = {11, 7, 3, 0};
// A body that grew for one large message is given back when the next one needs far less.
constexpr std::size_t kKeepCapacity = 64 * 1024;

// Reads n bytes as a big-endian number; for example {0x00, 0x01, 0x00} with n = 3 gives 256.
std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace

RtmpChunkReader::RtmpChunkReader(RtmpChunkLimits limits) : limits_(limits) {}

void RtmpChunkReader::Append(const std::uint8_t* data, std::size_t size) {
    // Bytes already consumed are dropped first. Message bodies live in each stream's body, not in
    // input_, so erasing here never moves a body the caller still holds.
    if (inputPos_ > 0) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputPos_));
        inputPos_ = 0;
    }
    input_.insert(input_.end(), data, data + size);
}

// Example: a 3,000,000-byte message with maxKeptBody 1 << 20 keeps 1,048,576 bytes and reads
// through the rest.
std::size_t RtmpChunkReader::KeptLength(const ChunkStream& stream) const {
    return std::min<std::size_t>(stream.length, limits_.maxKeptBody);
}

std::size_t RtmpChunkReader::BodyCapacity() const {
    std::size_t total = 0;
    for (const auto& [id, stream] : streams_)
        total += stream.body.capacity();
    return total;
}

// Dropping the input and the current chunk makes the fault final: Next checks fault_ first and
// returns Error from then on.
RtmpChunkReader::Status RtmpChunkReader::Fail(Fault fault) {
    fault_ = fault;
    input_.clear();
    inputPos_ = 0;
    current_ = nullptr;
    return Status::Error;
}

RtmpChunkReader::Status RtmpChunkReader::Next(RtmpMessage& message) {
    if (fault_ != Fault::None)
        return Status::Error;
    while (true) {
        if (current_ == nullptr) {
            Status status = Status::NeedMore;
            if (!ReadHeader(status))
                return status;
            // chunkLeft_ is 0 right after a header only when the message's remaining length is 0,
            // which means a zero-length message.
            if (chunkLeft_ == 0) {  // an empty message is whole with its header
                ChunkStream& stream = *current_;
                current_ = nullptr;
                Complete(stream, message);
                return ApplyControl(message);
            }
        }
        const std::size_t available = input_.size() - inputPos_;
        // Everything given so far has been used, so the buffer is emptied rather than kept with a
        // consumed prefix.
        if (available == 0) {
            input_.clear();
            inputPos_ = 0;
            return Status::NeedMore;
        }
        ChunkStream& stream = *current_;
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(available, chunkLeft_));
        // The body grows as its bytes come: a header alone costs nothing, whatever length it claims.
        const std::size_t kept = KeptLength(stream);
        // Only the kept prefix is stored, but received counts every byte. Example: with 1,048,500
        // bytes received of 1,048,576 kept and n = 128, 76 bytes are copied.
        if (stream.received < kept) {
            const std::uint8_t* from = input_.data() + inputPos_;
            stream.body.insert(stream.body.end(), from,
                               from + std::min<std::size_t>(n, kept - stream.received));
        }
        stream.received += n;
        chunkLeft_ -= n;
        inputPos_ += n;
        // The chunk still lacks bytes; the next pass finds no input and returns NeedMore with
        // current_ kept.
        if (chunkLeft_ > 0)
            continue;
        // A finished chunk with the message still short means the next chunk needs a new header,
        // which may belong to another chunk stream.
        current_ = nullptr;
        if (stream.received == stream.length) {
            Complete(stream, message);
            return ApplyControl(message);
        }
    }
}

bool RtmpChunkReader::ReadHeader(Status& status) {
    const std::uint8_t* p = input_.data() + inputPos_;
    const std::size_t available = input_.size() - inputPos_;
    status = Status::NeedMore;
    if (available < 1)
        return false;
    // The top two bits give the header type (0 to 3). Low-bit ids 0 and 1 mark the 2- and 3-byte
    // forms: id 0 with p[1] = 10 is stream 74, and id 1 with 0x10, 0x01 is 64 + 16 + 256 = 336.
    const int type = p[0] >> 6;
    std::uint32_t id = p[0] & 0x3F;
    std::size_t pos = 1;
    if (id == 0) {
        if (available < 2)
            return false;
        id = 64u + p[1];
        pos = 2;
    } else if (id == 1) {
        if (available < 3)
            return false;
        id = 64u + p[1] + 256u * p[2];
        pos = 3;
    }
    auto found = streams_.find(id);
    if (found == streams_.end()) {
        // Only types 0 and 1 carry a length and a message type, so only they may open a chunk
        // stream not seen before.
        if (type >= 2) {
            status = Fail(Fault::NoPreviousHeader);
            return false;
        }
        if (streams_.size() >= limits_.maxChunkStreams) {
            status = Fail(Fault::TooManyChunkStreams);
            return false;
        }
    }
    ChunkStream* stream = found == streams_.end() ? nullptr : &found->second;
    // Nothing is consumed until the whole header is present. A partial header is parsed again from
    // the same inputPos_ on the next call.
    if (available < pos + kMessageHeader[type])
        return false;
    const std::uint8_t* h = p + pos;
    std::uint32_t field = 0;
    bool extended = false;
    if (type < 3) {
        field = BigEndian(h, 3);
        extended = field == kExtendedTimestamp;
    } else {
        // A type-3 header has no time field but still carries the 4-byte extended stamp when the
        // stream's last header did. Only type 0 or 1 can create a stream, so stream is not null
        // here.
        extended = stream->extended;
    }
    const std::size_t total = pos + kMessageHeader[type] + (extended ? 4 : 0);
    if (available < total)
        return false;
    if (extended)
        field = BigEndian(p + pos + kMessageHeader[type], 4);

    // The map entry is created only once the whole header is in.
    if (stream == nullptr)
        stream = &streams_[id];
    if (stream->open) {
        // Only a continuation may come while a message is half read; a new header would have the
        // body kept so far reused for another length.
        if (type != 3) {
            status = Fail(Fault::HeaderInsideMessage);
            return false;
        }
    } else {
        if (type == 3 && !stream->hasHeader) {
            status = Fail(Fault::NoPreviousHeader);
            return false;
        }
        if (openMessages_ >= limits_.maxOpenMessages) {
            status = Fail(Fault::TooManyOpenMessages);
            return false;
        }
        if (type == 0) {
            // The message stream id is the one little-endian field, in bytes 7 to 10 of a type-0
            // header.
            stream->streamId = static_cast<std::uint32_t>(h[7]) | static_cast<std::uint32_t>(h[8]) << 8 |
                               static_cast<std::uint32_t>(h[9]) << 16 |
                               static_cast<std::uint32_t>(h[10]) << 24;
        }
        // Type 2 keeps the previous length and message type; type 3 also keeps the previous time
        // field.
        if (type <= 1) {
            stream->length = BigEndian(h + 3, 3);
            stream->type = h[6];
        }
        // A type-3 header that starts a message repeats the last time stamp field (the delta, or
        // after a full header its absolute value), as librtmp reads it.
        if (type < 3 || extended) {
            stream->timestampField = field;
            stream->extended = extended;
        }
        stream->absolute = type == 0;
        stream->hasHeader = true;
        stream->open = true;
        stream->received = 0;
        ++openMessages_;
        // A large body is freed when the new message needs less than a quarter of it. Example: 1
        // MiB of capacity and a 100 KiB message gives 100 KiB < 256 KiB, so it is freed.
        if (stream->body.capacity() > kKeepCapacity && KeptLength(*stream) < stream->body.capacity() / 4)
            std::vector<std::uint8_t>().swap(stream->body);
        else
            stream->body.clear();  // the room stays for the next message
    }
    inputPos_ += total;
    current_ = stream;
    currentId_ = id;
    // Example: with length 300, 256 received and a chunk size of 128, this chunk carries 44 bytes.
    chunkLeft_ = std::min(chunkSize_, stream->length - stream->received);
    return true;
}

void RtmpChunkReader::Complete(ChunkStream& stream, RtmpMessage& message) {
    // A delta adds to the previous whole message's stamp, wrapping at 32 bits. Example: 1000 + 40
    // gives 1040.
    stream.timestamp = stream.absolute ? stream.timestampField : stream.timestamp + stream.timestampField;
    stream.open = false;
    --openMessages_;
    message.type = stream.type;
    message.timestamp = stream.timestamp;
    message.streamId = stream.streamId;
    // currentId_ still names this stream, because the last header read was for it.
    message.chunkStream = currentId_;
    message.length = stream.length;
    message.body = stream.body.data();
    message.size = stream.body.size();
    message.truncated = stream.length > stream.body.size();
}

RtmpChunkReader::Status RtmpChunkReader::ApplyControl(const RtmpMessage& message) {
    // The new size takes effect from the next chunk header. Sizes above kMaxChunkSize, which is
    // any value with the top bit set, are refused.
    if (message.type == kSetChunkSize) {
        if (message.size < 4)
            return Fail(Fault::BadChunkSize);
        const std::uint32_t size = BigEndian(message.body, 4);
        if (size == 0 || size > kMaxChunkSize)
            return Fail(Fault::BadChunkSize);
        chunkSize_ = size;
    } else if (message.type == kAbortMessage && message.size >= 4) {
        auto found = streams_.find(BigEndian(message.body, 4));
        if (found != streams_.end() && found->second.open) {
            found->second.open = false;
            found->second.received = 0;
            found->second.body.clear();
            --openMessages_;
        }
    }
    // Control messages are still returned to the caller, which may act on them too.
    return Status::Message;
}
