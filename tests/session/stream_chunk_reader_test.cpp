// The chunk-stream reader, byte for byte: headers of every type, time stamps as librtmp computes
// them, chunk sizes, interleaved chunk streams and everything a hostile server may send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/RtmpChunkReader.h"

using Bytes = std::vector<std::uint8_t>;
using Fault = RtmpChunkReader::Fault;
using Status = RtmpChunkReader::Status;

namespace {

struct Seen {
    std::uint8_t type;
    std::uint32_t timestamp;
    std::uint32_t streamId;
    std::uint32_t chunkStream;
    Bytes body;
    bool truncated;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{type " << int(s.type) << " ts " << s.timestamp << " stream " << s.streamId << " cs "
               << s.chunkStream << " " << s.body.size() << " bytes" << (s.truncated ? " truncated" : "")
               << "}";
}

// Feeds the bytes in pieces of `step` and collects every message; the fault, if any, at the end.
struct Outcome {
    std::vector<Seen> messages;
    Fault fault = Fault::None;
};
Outcome Read(const Bytes& bytes, std::size_t step = 1 << 20, RtmpChunkLimits limits = {}) {
    RtmpChunkReader reader(limits);
    Outcome out;
    for (std::size_t at = 0; at < bytes.size() && out.fault == Fault::None; at += step) {
        reader.Append(bytes.data() + at, std::min(step, bytes.size() - at));
        RtmpMessage m;
        Status status;
        while ((status = reader.Next(m)) == Status::Message)
            out.messages.push_back({m.type, m.timestamp, m.streamId, m.chunkStream,
                                    Bytes(m.body, m.body + m.size), m.truncated});
        if (status == Status::Error)
            out.fault = reader.GetFault();
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Fill(std::size_t n, std::uint8_t first) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}
Bytes Part(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + n));
}
// A SetChunkSize message on chunk stream 2.
Bytes SetChunkSize(std::uint32_t size) {
    return {0x02,
            0,
            0,
            0,
            0,
            0,
            4,
            0x01,
            0,
            0,
            0,
            0,
            std::uint8_t(size >> 24),
            std::uint8_t(size >> 16),
            std::uint8_t(size >> 8),
            std::uint8_t(size)};
}

const Bytes kBody5 = {'h', 'e', 'l', 'l', 'o'};

TEST(StreamChunkReader, HeadersOfEveryType) {
    const Bytes body300 = Fill(300, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Seen> expected;
    } cases[] = {
        {"full header: time stamp, length, type, little-endian stream id",
         Cat({{0x06, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x05, 0x09, 0x01, 0x00, 0x00, 0x00}, kBody5}),
         {{9, 1000, 1, 6, kBody5, false}}},
        {"three chunks of 128, 128 and 44 bytes",
         Cat({{0x04, 0, 0, 0, 0x00, 0x01, 0x2C, 0x09, 0x01, 0, 0, 0},
              Part(body300, 0, 128),
              {0xC4},
              Part(body300, 128, 128),
              {0xC4},
              Part(body300, 256, 44)}),
         {{9, 0, 1, 4, body300, false}}},
        {"2-byte basic header (chunk stream 64 + 36)",
         Cat({{0x00, 36, 0, 0, 7, 0, 0, 5, 0x14, 0, 0, 0, 0}, kBody5}),
         {{20, 7, 0, 100, kBody5, false}}},
        {"3-byte basic header (chunk stream 64 + 1 + 2 * 256)",
         Cat({{0x01, 1, 2, 0, 0, 7, 0, 0, 5, 0x14, 0, 0, 0, 0}, kBody5}),
         {{20, 7, 0, 64 + 1 + 512, kBody5, false}}},
        {"empty message", {0x03, 0, 0, 0, 0, 0, 0, 0x14, 0, 0, 0, 0}, {{20, 0, 0, 3, {}, false}}},
        {"type 1 on a fresh chunk stream: stream id 0",
         Cat({{0x43, 0, 0, 9, 0, 0, 5, 0x04}, kBody5}),
         {{4, 9, 0, 3, kBody5, false}}},
        // Time stamps: a full header's is absolute, types 1 and 2 carry a delta, a type-3 header
        // that starts a message repeats the last field (after a full header: its absolute value).
        {"deltas",
         Cat({{0x06, 0, 0x03, 0xE8, 0, 0, 5, 0x09, 1, 0, 0, 0},
              kBody5,
              {0x46, 0, 0, 33, 0, 0, 5, 0x09},
              kBody5,
              {0x86, 0, 0, 34},
              kBody5,
              {0xC6},
              kBody5}),
         {{9, 1000, 1, 6, kBody5, false},
          {9, 1033, 1, 6, kBody5, false},
          {9, 1067, 1, 6, kBody5, false},
          {9, 1101, 1, 6, kBody5, false}}},
        {"type 3 after a full header",
         Cat({{0x06, 0, 0x03, 0xE8, 0, 0, 5, 0x09, 1, 0, 0, 0}, kBody5, {0xC6}, kBody5}),
         {{9, 1000, 1, 6, kBody5, false}, {9, 2000, 1, 6, kBody5, false}}},
        // Extended time stamps: 4 bytes after the header, also in the type-3 chunks that follow.
        {"extended absolute, carried by the continuation",
         Cat({{0x06, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x82, 0x09, 1, 0, 0, 0, 0x01, 0x00, 0x00, 0x00},
              Part(body300, 0, 128),
              {0xC6, 0x01, 0x00, 0x00, 0x00},
              Part(body300, 128, 2)}),
         {{9, 0x01000000, 1, 6, Part(body300, 0, 130), false}}},
        {"extended delta, repeated by a type-3 message",
         Cat({{0x06, 0, 0, 10, 0, 0, 5, 0x09, 1, 0, 0, 0},
              kBody5,
              {0x86, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00},
              kBody5,
              {0xC6, 0x01, 0x00, 0x00, 0x00},
              kBody5}),
         {{9, 10, 1, 6, kBody5, false},
          {9, 10 + 0x01000000u, 1, 6, kBody5, false},
          {9, 10 + 0x02000000u, 1, 6, kBody5, false}}},
        {"time stamps wrap at 2^32",
         Cat({{0x06, 0xFF, 0xFF, 0xFF, 0, 0, 5, 0x09, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0},
              kBody5,
              {0x86, 0, 0, 0x20},
              kBody5}),
         {{9, 0xFFFFFFF0u, 1, 6, kBody5, false}, {9, 0x10, 1, 6, kBody5, false}}},
        // Chunk streams interleave: each message comes out when its last chunk is in.
        {"interleaved chunk streams",
         Cat({{0x07, 0, 0, 40, 0, 0x01, 0x2C, 0x09, 1, 0, 0, 0},
              Part(body300, 0, 128),
              {0x05, 0, 0, 0, 0, 0, 5, 0x14, 1, 0, 0, 0},
              kBody5,
              {0xC7},
              Part(body300, 128, 128),
              {0x06, 0, 0, 41, 0, 0, 5, 0x08, 1, 0, 0, 0},
              kBody5,
              {0xC7},
              Part(body300, 256, 44)}),
         {{20, 0, 1, 5, kBody5, false}, {8, 41, 1, 6, kBody5, false}, {9, 40, 1, 7, body300, false}}},
        // Chunk sizes: any from 1 to 2^31 - 1 is the protocol's; the new size counts from the next chunk.
        {"chunk size 1",
         Cat({SetChunkSize(1), {0x04, 0, 0, 0, 0, 0, 3, 0x09, 1, 0, 0, 0, 'a', 0xC4, 'b', 0xC4, 'c'}}),
         {{1, 0, 0, 2, {0, 0, 0, 1}, false}, {9, 0, 1, 4, {'a', 'b', 'c'}, false}}},
        {"chunk size 2^31 - 1: whole messages",
         Cat({SetChunkSize(0x7FFFFFFF), {0x04, 0, 0, 0, 0, 0x01, 0x2C, 0x09, 1, 0, 0, 0}, body300}),
         {{1, 0, 0, 2, {0x7F, 0xFF, 0xFF, 0xFF}, false}, {9, 0, 1, 4, body300, false}}},
        {"abort drops the half-read message",
         Cat({{0x04, 0, 0, 0, 0, 0x01, 0x2C, 0x09, 1, 0, 0, 0},
              Part(body300, 0, 128),
              {0x02, 0, 0, 0, 0, 0, 4, 0x02, 0, 0, 0, 0, 0, 0, 0, 4},
              {0x04, 0, 0, 0, 0, 0, 5, 0x09, 1, 0, 0, 0},
              kBody5}),
         {{2, 0, 0, 2, {0, 0, 0, 4}, false}, {9, 0, 1, 4, kBody5, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = Read(c.bytes);
        EXPECT_EQ(whole.fault, Fault::None);
        EXPECT_EQ(whole.messages, c.expected);
        // One byte at a time gives the same: headers and bodies split anywhere.
        const Outcome trickled = Read(c.bytes, 1);
        EXPECT_EQ(trickled.fault, Fault::None);
        EXPECT_EQ(trickled.messages, c.expected);
    }
}

TEST(StreamChunkReader, ProtocolFaultsStopTheReader) {
    RtmpChunkLimits few;
    few.maxChunkStreams = 3;
    few.maxOpenMessages = 2;
    auto open = [](std::uint8_t cs) {  // the first chunk of a 300-byte message on chunk stream cs
        return Cat({{cs, 0, 0, 0, 0, 0x01, 0x2C, 0x09, 1, 0, 0, 0}, Bytes(128, 0)});
    };
    auto whole = [](std::uint8_t cs) { return Cat({{cs, 0, 0, 0, 0, 0, 5, 0x14, 0, 0, 0, 0}, kBody5}); };
    struct Case {
        const char* name;
        Bytes bytes;
        RtmpChunkLimits limits;
        std::size_t messagesBefore;
        Fault fault;
    } cases[] = {
        {"chunk size 0", SetChunkSize(0), {}, 0, Fault::BadChunkSize},
        {"chunk size 2^31", SetChunkSize(0x80000000u), {}, 0, Fault::BadChunkSize},
        {"chunk size 2^32 - 1", SetChunkSize(0xFFFFFFFFu), {}, 0, Fault::BadChunkSize},
        {"SetChunkSize shorter than its value",
         {0x02, 0, 0, 0, 0, 0, 3, 0x01, 0, 0, 0, 0, 0, 0x10, 0},
         {},
         0,
         Fault::BadChunkSize},
        // The new header would make librtmp write 16 MiB into the 300-byte body it kept.
        {"a type-1 header claiming 0xFFFFFF after half a message",
         Cat({open(4), {0x44, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x09}, Bytes(64, 0)}),
         {},
         0,
         Fault::HeaderInsideMessage},
        {"a full header after half a message", Cat({open(4), whole(4)}), {}, 0, Fault::HeaderInsideMessage},
        {"type 3 first", {0xC4, 0}, {}, 0, Fault::NoPreviousHeader},
        {"type 2 first", {0x84, 0, 0, 1, 0}, {}, 0, Fault::NoPreviousHeader},
        {"more chunk streams than allowed", Cat({whole(3), whole(4), whole(5), whole(6)}), few, 3,
         Fault::TooManyChunkStreams},
        {"more half-read messages than allowed", Cat({open(3), open(4), open(5)}), few, 0,
         Fault::TooManyOpenMessages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t step : {std::size_t{1} << 20, std::size_t{1}}) {
            const Outcome out = Read(c.bytes, step, c.limits);
            EXPECT_EQ(out.fault, c.fault);
            EXPECT_EQ(out.messages.size(), c.messagesBefore);
        }
    }
    // Once broken, the reader stays broken.
    RtmpChunkReader reader;
    const Bytes zero = SetChunkSize(0);
    reader.Append(zero.data(), zero.size());
    RtmpMessage m;
    EXPECT_EQ(reader.Next(m), Status::Error);
    const Bytes fine = whole(3);
    reader.Append(fine.data(), fine.size());
    EXPECT_EQ(reader.Next(m), Status::Error);
}

// A long message is read through with only its start kept, and the stream goes on after it.
TEST(StreamChunkReader, LongMessagesKeepOnlyTheirStart) {
    RtmpChunkLimits small;
    small.maxKeptBody = 16;
    const Bytes body = Fill(300, 1);
    const Bytes bytes = Cat({{0x04, 0, 0, 0, 0, 0x01, 0x2C, 0x09, 1, 0, 0, 0},
                             Part(body, 0, 128),
                             {0xC4},
                             Part(body, 128, 128),
                             {0xC4},
                             Part(body, 256, 44),
                             {0x05, 0, 0, 0, 0, 0, 5, 0x14, 1, 0, 0, 0},
                             kBody5});
    const Outcome out = Read(bytes, 7, small);
    EXPECT_EQ(out.fault, Fault::None);
    EXPECT_EQ(out.messages,
              (std::vector<Seen>{{9, 0, 1, 4, Part(body, 0, 16), true}, {20, 0, 1, 5, kBody5, false}}));

    // The longest length the header can say (16 MiB - 1) at the default limits: 1 MiB is kept.
    RtmpChunkReader reader;
    const Bytes header = Cat({SetChunkSize(0x7FFFFFFF), {0x06, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x09, 1, 0, 0, 0}});
    reader.Append(header.data(), header.size());
    RtmpMessage m;
    ASSERT_EQ(reader.Next(m), Status::Message);
    EXPECT_EQ(m.type, 1);
    const Bytes chunk(1 << 16, 0xAB);
    std::size_t left = 0xFFFFFF;
    Status status = reader.Next(m);
    while (left > 0 && status == Status::NeedMore) {
        const std::size_t n = std::min(left, chunk.size());
        reader.Append(chunk.data(), n);
        left -= n;
        status = reader.Next(m);
        EXPECT_LE(reader.Pending(), 18u);
    }
    ASSERT_EQ(status, Status::Message);
    EXPECT_EQ(m.length, 0xFFFFFFu);
    EXPECT_EQ(m.size, std::size_t{1} << 20);
    EXPECT_TRUE(m.truncated);
    EXPECT_FALSE(reader.InsideMessage());
}

}  // namespace

// A body takes memory only as its bytes arrive: a server that announces the longest message and
// aborts it after a byte, again and again, costs the reader no more than those bytes. A long message
// that does arrive keeps its room for the next one.
TEST(StreamChunkReader, BodiesGrowAsTheirBytesCome) {
    // At chunk size 1 every byte after a header's first needs a type-3 header of its own.
    auto chunked = [](Bytes header, const Bytes& body) {
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (i > 0)
                header.push_back(static_cast<std::uint8_t>(0xC0 | (header[0] & 0x3F)));
            header.push_back(body[i]);
        }
        return header;
    };
    const Bytes empty = {0x06, 0, 0, 0, 0, 0, 0, 0x09, 1, 0, 0, 0};
    const Bytes announce = chunked({0x46, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x09}, {0x17});
    const Bytes abort = chunked({0x02, 0, 0, 0, 0, 0, 4, 0x02, 0, 0, 0, 0}, {0, 0, 0, 6});
    RtmpChunkReader reader;
    const Bytes size1 = SetChunkSize(1);
    reader.Append(size1.data(), size1.size());
    RtmpMessage m;
    ASSERT_EQ(reader.Next(m), Status::Message);
    for (int round = 0; round < 1000; ++round) {
        const Bytes bytes = Cat({empty, announce, abort});
        reader.Append(bytes.data(), bytes.size());
        ASSERT_EQ(reader.Next(m), Status::Message) << round;
        EXPECT_EQ(m.size, 0u);
        ASSERT_EQ(reader.Next(m), Status::Message) << round;
        EXPECT_EQ(m.type, 2);
        ASSERT_EQ(reader.Next(m), Status::NeedMore);
        EXPECT_FALSE(reader.InsideMessage());
        // Before: every announcing header zeroed 1 MiB for a body of which one byte came.
        ASSERT_LT(reader.BodyCapacity(), 4096u) << round;
    }

    // A long message grows to the kept limit and no further; the next one on its chunk stream reuses it.
    const Bytes header = Cat({SetChunkSize(0x7FFFFFFF), {0x06, 0, 0, 0, 0x1F, 0xFF, 0xFF, 0x09, 1, 0, 0, 0}});
    const Bytes body = Fill(0x1FFFFF, 3);
    RtmpChunkReader big;
    std::size_t capacity = 0;
    for (int message = 0; message < 2; ++message) {
        const Bytes& first = message == 0 ? header : Part(header, 16, 12);
        big.Append(first.data(), first.size());
        Status status = big.Next(m);
        if (message == 0) {
            ASSERT_EQ(status, Status::Message);  // the chunk size
            status = big.Next(m);
        }
        for (std::size_t at = 0; at < body.size() && status == Status::NeedMore; at += 70000) {
            big.Append(body.data() + at, std::min<std::size_t>(70000, body.size() - at));
            status = big.Next(m);
        }
        ASSERT_EQ(status, Status::Message);
        EXPECT_EQ(Bytes(m.body, m.body + m.size), Part(body, 0, std::size_t{1} << 20));
        EXPECT_TRUE(m.truncated);
        if (message == 0)
            capacity = big.BodyCapacity();
        EXPECT_EQ(big.BodyCapacity(), capacity);
    }
    EXPECT_GE(capacity, std::size_t{1} << 20);
    EXPECT_LT(capacity, std::size_t{3} << 20);
}
