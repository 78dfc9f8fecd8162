// The pure pieces of the video path: SPS size, exp-Golomb readers, FLV video tags, AMF status packets
// and the 0x1F user-control body.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <librtmp/log.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "session/AggregateMessage.h"
#include "session/AmfStatus.h"
#include "session/QualityRules.h"
#include "session/RtmpAutoQuality.h"
#include "session/SpsParser.h"
#include "session/VideoDecoder.h"
#include "session/VideoPacket.h"
#include "session/VideoTag.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits written most significant first, from a text of '0' and '1'.
Bytes FromBits(const std::string& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1')
            out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return out;
}

// Each row holds a bit string, whether it forms a complete code, and the unsigned and signed
// values it stands for. A code with n leading zeros, a one and n more bits x has the value 2^n - 1
// + x. For example, "00101" has n = 2 and x = 1, so it reads as 3 + 1 = 4.
TEST(StreamExpGolomb, PartCasesAndBounds) {
    // The signed column maps an odd unsigned k to (k + 1) / 2 and an even k to -k / 2. So 3 gives
    // 2, 4 gives -2, and the 31-zero code 2147483647 gives 1073741824.
    struct Case {
        const char* bits;
        bool ok;
        std::int64_t ue;
        std::int32_t se;
    } cases[] = {
        {"1", true, 0, 0},
        {"010", true, 1, 1},
        {"011", true, 2, -1},
        {"00100", true, 3, 2},
        {"00101", true, 4, -2},
        {"0001000", true, 7, 4},
        {"000", false, 0, 0},
        {"00000001", false, 0, 0},
        {"", false, 0, 0},
        // 31 zeros is the most a valid code has; 32 is refused instead of overflowing.
        {"0000000000000000000000000000000"
         "1"
         "0000000000000000000000000000000",
         true, 2147483647, 1073741824},
        {"00000000000000000000000000000000"
         "1"
         "00000000000000000000000000000000",
         false, 0, 0},
    };
    // Both readers get the same bits, each starting from position 0 with ok set.
    for (const Case& c : cases) {
        const Bytes data = FromBits(c.bits);
        std::uint64_t pos = 0;
        bool ok = true;
        // The unsigned result is compared as a 32-bit value, so the widest valid code, 2^31 - 1,
        // must fit without wrapping.
        const std::uint32_t ue = ReadExpGolomb(data.data(), data.size(), pos, ok);
        EXPECT_EQ(ok, c.ok) << c.bits;
        if (c.ok) {
            EXPECT_EQ(ue, static_cast<std::uint32_t>(c.ue)) << c.bits;
        } else {
            // A refused code must leave pos where it was, so a failed read consumes no bits.
            EXPECT_EQ(pos, 0u) << c.bits;
        }
        // Resetting pos and ok keeps the signed read from depending on how the unsigned read
        // ended.
        pos = 0;
        ok = true;
        const std::int32_t se = ReadSignedExpGolomb(data.data(), data.size(), pos, ok);
        // The signed value is checked only for valid codes, because the rows give no signed value
        // for refused ones.
        if (c.ok) {
            EXPECT_EQ(se, c.se) << c.bits;
        }
    }
    // 0xA5 is 10100101. The first 3 bits, 101, give 5 and the next 5 bits, 00101, give 5, which
    // uses up the byte.
    const Bytes two = {0xA5};
    std::uint64_t pos = 0;
    bool ok = true;
    EXPECT_EQ(ReadBits(3, two.data(), two.size(), pos, ok), 5u);
    EXPECT_EQ(ReadBits(5, two.data(), two.size(), pos, ok), 5u);
    // Reading a ninth bit from one byte clears ok and returns 0. The next check shows that pos
    // stays at 8, the end of the data.
    EXPECT_EQ(ReadBits(1, two.data(), two.size(), pos, ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(pos, 8u);
}

// Real SPS units from libx264 through libavcodec.
Bytes EncoderSps(int width, int height, const char* profile, AVPixelFormat format, const char* params) {
    // The last argument is the number of pictures to encode; 0 asks only for the parameter sets,
    // and only the SPS is kept.
    return streamtest::EncodeClip(width, height, profile, format, params, 0).sps;
}

// The expected sizes are whole macroblocks, because ParseSpsSize applies no cropping. A height of
// 1080 becomes 68 rows of 16, which is 1088, and 540 becomes 34 rows, which is 544. Heights that
// are already multiples of 16, such as 720 and 144, come back unchanged.
TEST(StreamSps, SizesOfRealEncoderOutput) {
    struct Case {
        int width, height;
        const char* profile;
        AVPixelFormat format;
        const char* params;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {1280, 720, "baseline", AV_PIX_FMT_YUV420P, nullptr, 1280, 720},
        {1920, 1080, "main", AV_PIX_FMT_YUV420P, nullptr, 1920, 1088},
        {1920, 1080, "high", AV_PIX_FMT_YUV420P, nullptr, 1920, 1088},
        {960, 540, "high", AV_PIX_FMT_YUV420P, nullptr, 960, 544},
        {1280, 720, "high422", AV_PIX_FMT_YUV422P, nullptr, 1280, 720},
        {1280, 720, "high444", AV_PIX_FMT_YUV444P, nullptr, 1280, 720},
        // Scaling lists in the SPS: their delta_scale values must be read past.
        {1280, 720, "high", AV_PIX_FMT_YUV420P, "cqm=jvt", 1280, 720},
        {1920, 1080, "high444", AV_PIX_FMT_YUV444P, "cqm=jvt", 1920, 1088},
        {176, 144, "baseline", AV_PIX_FMT_YUV420P, nullptr, 176, 144},
        {1920, 1080, "high", AV_PIX_FMT_YUV420P, "interlaced=1", 1920, 1088},
    };
    for (const Case& c : cases) {
        // The label names the profile, the requested width and whether extra encoder parameters
        // were given, so a failing row can be found.
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.width) + (c.params ? " cqm" : ""));
        const Bytes sps = EncoderSps(c.width, c.height, c.profile, c.format, c.params);
        ASSERT_FALSE(sps.empty());
        int width = 0, height = 0;
        // The full unit must parse before its prefixes are tried; ASSERT stops this row if it does
        // not.
        ASSERT_TRUE(ParseSpsSize(sps.data(), sps.size(), width, height));
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
        // Every cut-short copy fails (or still reads the size) without reading past its end.
        for (std::size_t n = 0; n < sps.size(); ++n) {
            // n runs from 0 to size - 1, so every proper prefix is tried, the empty one included.
            const Bytes cut(sps.begin(), sps.begin() + static_cast<std::ptrdiff_t>(n));
            int w = -1, h = -1;
            // The -1 sentinels show that a refused parse writes neither output. A prefix that
            // already holds the size fields may still succeed.
            if (!ParseSpsSize(cut.data(), cut.size(), w, h)) {
                EXPECT_EQ(w, -1);
                EXPECT_EQ(h, -1);
            }
        }
    }
}

// The crafted units start with NAL header 0x67 (type 7, an SPS), profile 0x42 (66, baseline),
// constraint byte 0 and level 0x1F. Then come the ue fields traced in the strings below, and a
// final bit for frame_mbs_only_flag.
TEST(StreamSps, CraftedAndGarbageInput) {
    // 0x67 0x42 0x00 0x1F, then ue: id 0, log2_max_frame_num 0, poc type 2, max refs 1, gaps 0,
    // width-1 79, height-1 44 (1280 x 720); and 68 map units for 1920 x 1088.
    const std::string head =
        "01100111"
        "01000010"
        "00000000"
        "00011111"
        "1"
        "1"
        "011";
    // A ue value of 1 for max_num_ref_frames, followed by gaps_in_frame_num_allowed_flag set to 0.
    const std::string refs =
        "010"
        "0";
    // Six zeros, a one, then 010000 = 16, so 63 + 16 = 79. That gives 80 macroblocks of 16, which
    // is 1280.
    const std::string w79 = "0000001010000";   // ue 79
    // Five zeros, a one, then 01101 = 13, so 31 + 13 = 44. That gives 45 rows of 16, which is 720.
    const std::string h44 = "00000101101";     // ue 44
    // Six zeros, a one, then 111000 = 56, so 63 + 56 = 119. That gives 120 macroblocks, which is
    // 1920.
    const std::string w119 = "0000001111000";  // ue 119
    // Six zeros, a one, then 000100 = 4, so 63 + 4 = 67. That gives 68 map units, which is 1088
    // when frame_mbs_only_flag is 1.
    const std::string h67 = "0000001000100";   // ue 67
    // Five zeros, a one, then 00010 = 2, so 31 + 2 = 33. That gives 34 map units, which doubles to
    // 68 rows, or 1088, when frame_mbs_only_flag is 0.
    const std::string h33 = "00000100010";     // ue 33
    // Level 0 and seq_parameter_set_id 79: the bytes 00 00 02 that the encoder escapes as 00 00 03 02.
    const std::string zerosHead =
        "01100111"
        "01000010"
        "00000000"
        "00000000"
        "0000001010000"
        "1"
        "011";
    // Bytes 2 and 3 are the zero constraint and level bytes. The first eight bits of ue 79 are
    // 00000010, so byte 4 is 0x02.
    Bytes escaped = FromBits(zerosHead + refs + w79 + h44 + "1");
    // This checks that the pattern 00 00 02 really sits at index 2 to 4 before the escape byte
    // goes in.
    ASSERT_EQ(escaped[4], 0x02);
    // After the insert the unit reads 00 00 03 02. The parser must drop the 0x03 to reach the same
    // 1280 x 720 as the plain unit.
    escaped.insert(escaped.begin() + 4, 0x03);
    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        int width, height;
    } cases[] = {
        {"720p", FromBits(head + refs + w79 + h44 + "1"), true, 1280, 720},
        {"1080 as 68 map units", FromBits(head + refs + w119 + h67 + "1"), true, 1920, 1088},
        // frame_mbs_only_flag 0: a map unit is a pair of macroblock rows.
        {"interlaced 1080 as 34 map units", FromBits(head + refs + w119 + h33 + "0"), true, 1920, 1088},
        {"emulation-prevention byte among the fields", escaped, true, 1280, 720},
        {"not an SPS", FromBits("01101000" + head.substr(8) + refs + w79 + h44), false, 0, 0},
        {"cut before the height", FromBits(head + refs + w79), false, 0, 0},
        {"width beyond 8192", FromBits(head + refs + "000000000010000000000" + h44 + "1"), false, 0, 0},
        {"all ones", Bytes(40, 0xFF), false, 0, 0},
        {"zeros after the header", Bytes{0x67, 0x64, 0, 0x28, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        {"empty", Bytes{}, false, 0, 0},
    };
    // On success both sizes are compared. On refusal only width is checked, and its -1 sentinel
    // shows it was left untouched.
    for (const Case& c : cases) {
        int width = -1, height = -1;
        EXPECT_EQ(ParseSpsSize(c.data.data(), c.data.size(), width, height), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.name;
            EXPECT_EQ(height, c.height) << c.name;
        } else {
            EXPECT_EQ(width, -1) << c.name;
        }
    }
}

// Builds an FLV video tag body for a sequence header. It starts with 0x17 (frame type 1, key;
// codec 7, AVC), AVCPacketType 0 and a zero 24-bit composition time. An
// AVCDecoderConfigurationRecord follows. Its lengthByte carries the NAL length size minus one in
// its low two bits, so 0xFF means 4 bytes and 0xFD means 2. The 0xE1 byte carries the SPS count,
// 1, in its low five bits.
Bytes SequenceHeader(std::uint8_t version, std::uint8_t lengthByte, const Bytes& sps, const Bytes& pps) {
    Bytes tag = {0x17,
                 0x00,
                 0,
                 0,
                 0,
                 version,
                 0x42,
                 0,
                 0x1F,
                 lengthByte,
                 0xE1,
                 static_cast<std::uint8_t>(sps.size() >> 8),
                 static_cast<std::uint8_t>(sps.size())};
    tag.insert(tag.end(), sps.begin(), sps.end());
    // The PPS count, one, followed by the PPS's 16-bit big-endian size and its bytes.
    tag.push_back(1);
    tag.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    tag.push_back(static_cast<std::uint8_t>(pps.size()));
    tag.insert(tag.end(), pps.begin(), pps.end());
    return tag;
}

// Builds a NAL-unit tag: AVCPacketType 1 and composition time 0, then a 32-bit big-endian first
// NAL length. After that come `actual` filler bytes of 0xAB. The claimed length and the real byte
// count may differ on purpose, to probe the bounds checks.
Bytes Frame(std::uint8_t first, std::uint32_t length, std::size_t actual) {
    Bytes tag = {first,
                 0x01,
                 0,
                 0,
                 0,
                 static_cast<std::uint8_t>(length >> 24),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
    tag.resize(tag.size() + actual, 0xAB);
    return tag;
}

TEST(StreamVideoTag, Kinds) {
    const Bytes sps = {0x67, 0x42, 0, 0x1F, 0xAA};
    const Bytes pps = {0x68, 0xCE};
    using K = VideoTag::Kind;
    // Removing the last PPS byte leaves a record that claims one byte more than it holds.
    Bytes cutHeader = SequenceHeader(1, 0xFF, sps, pps);
    cutHeader.pop_back();
    // A key frame with AVCPacketType 2 is neither a header nor NAL units, and the table expects
    // Skip for it.
    Bytes otherPacketType = Frame(0x17, 4, 4);
    otherPacketType[1] = 2;
    struct Case {
        const char* name;
        Bytes body;
        K kind;
        std::size_t nalLength;
        bool hasNal;
    } cases[] = {
        {"sequence header", SequenceHeader(1, 0xFF, sps, pps), K::SequenceHeader, 0, false},
        {"configurationVersion 2", SequenceHeader(2, 0xFF, sps, pps), K::BadSequenceHeader, 0, false},
        {"2-byte NAL lengths", SequenceHeader(1, 0xFD, sps, pps), K::BadSequenceHeader, 0, false},
        {"record cut short", cutHeader, K::BadSequenceHeader, 0, false},
        {"key frame", Frame(0x17, 6, 6), K::KeyFrame, 6, true},
        {"key frame, NAL length past the body", Frame(0x17, 7, 6), K::KeyFrame, 0, false},
        {"key frame, no room for the length", Bytes{0x17, 0x01, 0, 0, 0, 0}, K::KeyFrame, 0, false},
        {"inter frame", Frame(0x27, 3, 5), K::InterFrame, 3, true},
        {"inter frame with any packet type byte",
         [] {
             // Inter frames are classified without looking at the packet type byte, so 9 still
             // yields a usable NAL.
             Bytes b = Frame(0x27, 2, 2);
             b[1] = 9;
             return b;
         }(),
         K::InterFrame, 2, true},
        {"inter frame, huge length", Frame(0x27, 0xFFFFFFFF, 10), K::InterFrame, 0, false},
        {"another codec", Frame(0x12, 4, 4), K::Skip, 0, false},
        {"another frame type", Frame(0x37, 4, 4), K::Skip, 0, false},
        {"key frame, other AVC packet type", otherPacketType, K::Skip, 0, false},
        {"one byte key frame", Bytes{0x17}, K::Skip, 0, false},
        {"one byte inter frame", Bytes{0x27}, K::InterFrame, 0, false},
        {"empty", Bytes{}, K::Skip, 0, false},
    };
    for (const Case& c : cases) {
        // An empty body is passed as a null pointer with size 0, which ParseVideoTag must accept.
        const VideoTag tag = ParseVideoTag(c.body.empty() ? nullptr : c.body.data(), c.body.size());
        EXPECT_EQ(tag.kind, c.kind) << c.name;
        // nal is set only when the whole claimed first unit lies inside the body. A claimed 7
        // bytes over 6, or 0xFFFFFFFF over 10, gives no NAL and a length of 0.
        EXPECT_EQ(tag.nal != nullptr, c.hasNal) << c.name;
        EXPECT_EQ(tag.nalLength, c.nalLength) << c.name;
    }
    // For a good header, the SPS and PPS pointer/length pairs must span exactly the bytes that
    // went in.
    const Bytes good = SequenceHeader(1, 0xFF, sps, pps);
    const VideoTag tag = ParseVideoTag(good.data(), good.size());
    EXPECT_EQ(Bytes(tag.sps, tag.sps + tag.spsLength), sps);
    EXPECT_EQ(Bytes(tag.pps, tag.pps + tag.ppsLength), pps);
}

// The assembled header is a start code, the SPS, a start code and the PPS, which adds 8 bytes. So
// 88 + 4 + 8 = 100 fits, 89 + 4 + 8 = 101 is refused, and empty sets give just the 8 bytes.
TEST(StreamVideoTag, ParameterHeaderHoldsAtMost100Bytes) {
    struct Case {
        std::size_t spsLength, ppsLength;
        bool fits;
    } cases[] = {{5, 2, true}, {88, 4, true}, {89, 4, false}, {0, 0, true}};
    for (const Case& c : cases) {
        Bytes sps(c.spsLength, 0x67), pps(c.ppsLength, 0x68);
        const Bytes body = SequenceHeader(1, 0xFF, sps, pps);
        const VideoTag tag = ParseVideoTag(body.data(), body.size());
        std::uint8_t header[kMaxParameterHeader];
        // The 12345 sentinel shows that a refused build leaves length unchanged.
        std::size_t length = 12345;
        EXPECT_EQ(BuildParameterHeader(tag, header, length), c.fits) << c.spsLength;
        if (c.fits) {
            ASSERT_EQ(length, 8 + c.spsLength + c.ppsLength);
            // Start codes must sit at offset 0 and directly after the SPS.
            EXPECT_EQ(Bytes(header, header + 4), (Bytes{0, 0, 0, 1}));
            EXPECT_EQ(Bytes(header + 4 + c.spsLength, header + 8 + c.spsLength), (Bytes{0, 0, 0, 1}));
        } else {
            EXPECT_EQ(length, 12345u);
        }
    }
}

// Takes a by value so the result can be built in place and returned.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A video tag whose first NAL length covers data.
Bytes FrameWith(std::uint8_t first, const Bytes& data) {
    // Frame with actual 0 gives only the 9-byte head, whose length field equals data.size(), so
    // the appended data is exactly the first unit.
    Bytes tag = Frame(first, static_cast<std::uint32_t>(data.size()), 0);
    return Concat(tag, data);
}

// Packet assembly: the parameter header goes in front of the first key frame after a sequence header
// only; inter frames never carry it.
TEST(StreamVideoPacket, HeaderInFrontOfTheFirstKeyFrameOnly) {
    const Bytes sps = {0x67, 0x42}, pps = {0x68};
    // This is what BuildParameterHeader yields for these sets: 00 00 00 01 SPS 00 00 00 01 PPS, 11
    // bytes in all.
    const Bytes header = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68};
    // These payloads already begin with a 4-byte start code, and the expected packets show them
    // copied unchanged.
    const Bytes nal = {0, 0, 0, 1, 0x65, 0xAA};
    const Bytes inter = {0, 0, 0, 1, 0x41, 0xBB};
    const Bytes key = FrameWith(0x17, nal);
    const Bytes next = FrameWith(0x27, inter);
    const Bytes empty = FrameWith(0x27, {});
    const Bytes sequence = SequenceHeader(1, 0xFF, sps, pps);
    const Bytes badSequence = SequenceHeader(2, 0xFF, sps, pps);
    struct Step {
        const char* name;
        const Bytes& body;
        bool packet;
        Bytes expected;
    } steps[] = {
        {"key frame before any header", key, true, nal},
        {"sequence header", sequence, false, {}},
        {"inter frame: no header", next, true, inter},
        {"first key frame: header in front", key, true, Concat(header, nal)},
        {"second key frame: none", key, true, nal},
        {"empty inter frame: no packet", empty, false, {}},
        {"unusable sequence header: the kept one is pending again", badSequence, false, {}},
        {"key frame after it", key, true, Concat(header, nal)},
    };
    // One state runs through all steps, because the pending header carries over from one tag to
    // the next.
    ParameterHeader state;
    std::vector<std::uint8_t> out(64);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const VideoTag tag = ParseVideoTag(step.body.data(), step.body.size());
        // ApplySequenceHeader is called for every tag. The steps show that frames leave the state
        // alone, while any sequence header, usable or not, makes the kept header pending.
        ApplySequenceHeader(tag, state);
        std::size_t size = 0;
        // out holds 64 bytes, more than any step needs, so only the rules decide whether a packet
        // comes out.
        ASSERT_EQ(AssembleVideoPacket(tag, state, out.data(), out.size(), size), step.packet);
        if (step.packet) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(size)), step.expected);
        }
    }
    // More than the buffer holds: no packet, and the header stays pending.
    ApplySequenceHeader(ParseVideoTag(sequence.data(), sequence.size()), state);
    const VideoTag tag = ParseVideoTag(key.data(), key.size());
    std::size_t size = 0;
    // The capacity is 11 + 6 - 1 = 16 bytes against the 17 needed.
    EXPECT_FALSE(AssembleVideoPacket(tag, state, out.data(), header.size() + nal.size() - 1, size));
    // Because pending survives a refused assembly, the next key frame that fits still gets the
    // header.
    EXPECT_TRUE(state.pending);
}

// The layout of other publishers: every NAL unit behind a length of its own, no start codes. Each whole
// unit reaches the decoder behind a start code; the composition time is signed.
TEST(StreamVideoPacket, LengthPrefixedUnitsGetStartCodes) {
    const Bytes start = {0, 0, 0, 1};
    const Bytes sei = {0x06, 0x05, 0x01, 0xAA}, slice = {0x65, 0x88, 0x84}, inter = {0x41, 0x9A};
    // Prefixes a unit with a 4-byte big-endian length in which only the low byte is set, so every
    // unit here stays under 256 bytes.
    auto unit = [](const Bytes& nal) {
        return Concat(Bytes{0, 0, 0, static_cast<std::uint8_t>(nal.size())}, nal);
    };
    // A tag holds the first byte, AVCPacketType 1 and a 24-bit big-endian composition time,
    // followed by the units.
    auto tag = [](std::uint8_t first, std::uint32_t composition, const Bytes& units) {
        return Concat(
            Bytes{first, 0x01, static_cast<std::uint8_t>(composition >> 16),
                  static_cast<std::uint8_t>(composition >> 8), static_cast<std::uint8_t>(composition)},
            units);
    };
    const Bytes header = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68};
    // Composition times are signed 24-bit values: 0x000043 is 67, and 0xFFFFDF - 0x1000000 is -33.
    struct Case {
        const char* name;
        Bytes body;
        Bytes expected;  // after the pending header, for key frames
        std::int32_t composition;
    } cases[] = {
        {"key frame of two units", tag(0x17, 0x000043, Concat(unit(sei), unit(slice))),
         Concat(Concat(start, sei), Concat(start, slice)), 67},
        {"inter frame, negative composition time", tag(0x27, 0xFFFFDF, unit(inter)), Concat(start, inter),
         -33},
        {"an empty unit is left out",
         tag(0x27, 0, Concat(unit(inter), Concat(Bytes{0, 0, 0, 0}, unit(inter)))),
         Concat(Concat(start, inter), Concat(start, inter)), 0},
        {"a unit cut by the end of the tag ends the units",
         tag(0x27, 0, Concat(unit(inter), Bytes{0, 0, 0, 9, 0x41, 0x01})), Concat(start, inter), 0},
        {"three bytes after the last unit", tag(0x17, 0, Concat(unit(slice), Bytes{0, 0, 0})),
         Concat(start, slice), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh state with the header bytes preloaded. The expected output puts
        // that header in front of key frames only.
        ParameterHeader state;
        std::memcpy(state.bytes, header.data(), header.size());
        state.length = header.size();
        const VideoTag parsed = ParseVideoTag(c.body.data(), c.body.size());
        // None of these bodies starts with a start code, and all of them are expected to count as
        // length-prefixed.
        EXPECT_TRUE(HasLengthPrefixedUnits(parsed));
        EXPECT_EQ(parsed.compositionTime, c.composition);
        std::vector<std::uint8_t> out(64);
        std::size_t size = 0;
        ASSERT_TRUE(AssembleVideoPacket(parsed, state, out.data(), out.size(), size));
        // Key frames expect the preloaded header first, followed by their units, each behind 00 00
        // 00 01.
        const Bytes expected =
            parsed.kind == VideoTag::Kind::KeyFrame ? Concat(header, c.expected) : c.expected;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(size)), expected);
    }
    // An inter frame whose only unit is empty gives no packet: an empty one would end the decoder's stream.
    const Bytes emptyUnit = tag(0x27, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
    ParameterHeader state;
    const VideoTag parsed = ParseVideoTag(emptyUnit.data(), emptyUnit.size());
    std::vector<std::uint8_t> out(64);
    std::size_t size = 0;
    // No unit has data, so no packet is built and size is not checked.
    EXPECT_FALSE(AssembleVideoPacket(parsed, state, out.data(), out.size(), size));
}

// The size from an SPS that travels inside a packet: before the first slice only, with either start code.
TEST(StreamVideoPacket, SpsInsideAPacketGivesTheSize) {
    // A real main-profile SPS for 1280 x 720, so every hit must report exactly that size.
    const Bytes sps = EncoderSps(1280, 720, "main", AV_PIX_FMT_YUV420P, nullptr);
    ASSERT_FALSE(sps.empty());
    // Units may follow either the 4-byte or the 3-byte start code, and the scan must accept both.
    const Bytes four = {0, 0, 0, 1}, three = {0, 0, 1};
    // The low five bits of the first byte give the H.264 NAL type: 0x68 is 8 (PPS), 0x65 is 5 (an
    // IDR slice) and 0x09 is 9 (an access unit delimiter).
    const Bytes pps = {0x68, 0xEE, 0x3C, 0x80}, idr = {0x65, 0x88, 0x84, 0x00, 0x21}, aud = {0x09, 0xF0};
    // Joins the pieces in order into one packet.
    auto units = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out = Concat(out, part);
        return out;
    };
    struct Case {
        const char* name;
        Bytes packet;
        bool found;
    } cases[] = {
        {"parameter sets in front", units({four, sps, four, pps, four, idr}), true},
        {"after a delimiter, short start codes", units({three, aud, three, sps, three, pps, three, idr}),
         true},
        {"at the end of the packet", units({four, aud, four, sps}), true},
        {"after the first slice", units({four, idr, four, sps}), false},
        {"no start code", sps, false},
        {"an SPS that cannot be read", units({four, Bytes{0x67, 0x42}, four, idr}), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        int width = -1, height = -1;
        // The SPS is looked for only between start codes and only before the first slice. Two
        // bytes of SPS cannot be read and give no size.
        EXPECT_EQ(PacketSpsSize(c.packet.data(), c.packet.size(), width, height), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(width, 1280) << c.name;
            EXPECT_EQ(height, 720) << c.name;
        }
    }
}

// Aggregate messages: whole tags in order, their time stamps moved to the message's; a tag the message
// cuts short ends them.
TEST(StreamAggregate, WholeTagsInOrderWithTheMessagesTime) {
    // Time stamps are 32 bits with the high byte set: 0x01000064 has the low 24 bits 100 and the
    // high byte 1. The first tag takes the message's 1000, and later tags keep their distance from
    // it, so +100 gives 1100 and +200 gives 1200.
    const Bytes video = testbed::FlvTag(9, 0x01000064, {0x17, 1});  // time stamp with its high byte
    const Bytes sound = testbed::FlvTag(8, 0x010000C8, {0xAF});
    const Bytes empty = testbed::FlvTag(18, 0x0100012C, {});
    // The video tag without its trailing 4-byte size, which the reader accepts when it is the last
    // tag.
    const Bytes noBackPointer(video.begin(), video.end() - 4);
    struct Seen {
        std::uint8_t type;
        std::uint32_t timestamp;
        std::size_t size;
        // Defaulted comparison, so whole sequences of seen tags can be compared at once.
        bool operator==(const Seen&) const = default;
    };
    // In the second case the sound tag comes first and sets the base at 1000. The video tag's time
    // stamp is 100 lower, so it reads as 900.
    struct Case {
        const char* name;
        Bytes message;
        std::vector<Seen> tags;
    } cases[] = {
        {"three tags", Concat(Concat(video, sound), empty), {{9, 1000, 2}, {8, 1100, 1}, {18, 1200, 0}}},
        {"the last without its size", Concat(sound, noBackPointer), {{8, 1000, 1}, {9, 900, 2}}},
        {"a header cut short", Concat(video, Bytes(sound.begin(), sound.begin() + 10)), {{9, 1000, 2}}},
        {"a body past the end", Concat(video, Bytes(sound.begin(), sound.end() - 6)), {{9, 1000, 2}}},
        {"nothing", Bytes{}, {}},
    };
    for (const Case& c : cases) {
        // The third argument is the message's time stamp. An empty message is passed as a null
        // pointer with size 0.
        CAggregateReader reader(c.message.empty() ? nullptr : c.message.data(), c.message.size(), 1000);
        std::vector<Seen> seen;
        AggregatedTag tag;
        while (reader.Next(tag)) {
            // Every returned body must lie inside the message, so a tag cut short by the message
            // is never handed out.
            EXPECT_GE(tag.body, c.message.data()) << c.name;
            EXPECT_LE(tag.body + tag.size, c.message.data() + c.message.size()) << c.name;
            seen.push_back({tag.type, tag.timestamp, tag.size});
        }
        EXPECT_TRUE(seen == c.tags) << c.name;
    }
}

// The decode rule: a picture-less decode asks for a step down; without a step, one warning until a
// picture comes again.
TEST(StreamQualityRules, DecodeWithoutPicture) {
    using R = CVideoDecoder::Result;
    // A test double that counts step-down requests and warnings. StepDown reports whatever allow
    // says.
    struct Steps : IQualitySteps {
        bool allow = false;
        int lowers = 0, warnings = 0;
        bool StepDown() override {
            ++lowers;
            return allow;
        }
        void WarnLowBandwidth() override { ++warnings; }
    };
    struct Case {
        const char* name;
        std::vector<R> results;
        bool stepAllowed;
        int lowers, warnings;
    } cases[] = {
        {"pictures only", {R::Picture, R::Picture}, false, 0, 0},
        {"errors do nothing", {R::Error, R::Error}, false, 0, 0},
        {"no picture three times: one warning", {R::NoPicture, R::NoPicture, R::NoPicture}, false, 3, 1},
        {"a picture in between warns again", {R::NoPicture, R::Picture, R::NoPicture}, false, 2, 2},
        {"a step taken: no warning", {R::NoPicture, R::NoPicture}, true, 2, 0},
        // Pictures kept back for reordering are no loss, and leave the warning state as it was.
        {"held pictures do nothing", {R::Held, R::Held, R::Picture}, true, 0, 0},
        {"held after a loss: no second warning", {R::NoPicture, R::Held, R::NoPicture}, false, 2, 1},
    };
    for (const Case& c : cases) {
        Steps steps;
        steps.allow = c.stepAllowed;
        // A new rule for each case, because the warned-or-not state lives in the rule.
        CDecodeQualityRule rule;
        for (R result : c.results)
            rule.OnDecoded(result, steps);
        EXPECT_EQ(steps.lowers, c.lowers) << c.name;
        EXPECT_EQ(steps.warnings, c.warnings) << c.name;
    }
    // The limits are: 46 or more packets gives quality 0, 25 to 45 gives 1, and 24 or fewer gives
    // 2. A very high count such as 1000 still gives 0.
    struct Rate {
        std::int32_t packets, quality;
    } rates[] = {{46, 0}, {45, 1}, {25, 1}, {24, 2}, {0, 2}, {1000, 0}};
    for (const Rate& r : rates)
        EXPECT_EQ(LinkQualityFromPackets(r.packets), r.quality) << r.packets;
}

// The decoder fed recorded libx264 output: a picture per packet once the parameter sets came in
// front of the first one; garbage gives no picture.
TEST(StreamVideoDecoder, RecordedPacketsInPicturesOut) {
    // Five pictures at 176 x 144 in baseline profile, which has no B slices. Without reordering,
    // each packet can give its own picture straight away.
    const streamtest::EncodedClip clip =
        streamtest::EncodeClip(176, 144, "baseline", AV_PIX_FMT_YUV420P, nullptr, 5);
    ASSERT_EQ(clip.pictures.size(), 5u);
    CVideoDecoder decoder;
    // The codec that FindCodec returns must open, or nothing after this can run.
    ASSERT_TRUE(decoder.Open(CVideoDecoder::FindCodec()));
    const Bytes start = {0, 0, 0, 1};
    std::vector<std::uint8_t> data;
    // Copies the packet and adds kPadding extra bytes of 0xEE. Only packet.size() is passed as the
    // data length, so the padding lies past the end FFmpeg is told about. The callback counts
    // pictures.
    auto decode = [&](const Bytes& packet, int& pictures) {
        data.assign(packet.begin(), packet.end());
        data.resize(packet.size() + CVideoDecoder::kPadding, 0xEE);
        return decoder.Decode(data.data(), packet.size(), 0,
                              [&](const AVFrame&, std::int64_t) { ++pictures; });
    };
    int pictures = 0;
    // Bytes that are not H.264 must not count as a picture, and the count must stay at 0.
    EXPECT_NE(decode(Bytes(2000, 0x5A), pictures), CVideoDecoder::Result::Picture);
    EXPECT_EQ(pictures, 0);
    // Parameter sets alone: FFmpeg keeps them and refuses the packet, which has no picture in it.
    const Bytes sets = Concat(Concat(start, clip.sps), Concat(start, clip.pps));
    EXPECT_EQ(decode(sets, pictures), CVideoDecoder::Result::Error);
    // An inter picture before any key picture was due and gave none.
    EXPECT_EQ(decode(clip.pictures[1], pictures), CVideoDecoder::Result::NoPicture);
    // The first key picture, with the sets in front, is the first packet that yields a picture.
    EXPECT_EQ(decode(Concat(sets, clip.pictures[0]), pictures), CVideoDecoder::Result::Picture);
    for (std::size_t i = 1; i < clip.pictures.size(); ++i)
        EXPECT_EQ(decode(clip.pictures[i], pictures), CVideoDecoder::Result::Picture) << i;
    // The sets and the early inter picture gave none, so the 5 pictures are exactly pictures[0] to
    // pictures[4], one each.
    EXPECT_EQ(pictures, 5);
}

// The client logs nothing: after the start-up's codec set-up, neither the decoder nor librtmp writes to
// the standard error, broken data and failed reads included.
TEST(StreamPlayerStartUp, TheLibrariesWriteNothing) {
    // The test expects the codec set-up done here to keep both FFmpeg and librtmp from writing to
    // the standard error.
    CStreamPlayer::RegisterCodecs();
    streamtest::TempDir dir;
    const std::string file = dir.Path() + "/stderr";
    // Flushing first sends anything already buffered for the standard error to the real stream,
    // not to the file.
    std::fflush(stderr);
    // A duplicate of descriptor 2, kept so the original standard error can be put back afterwards.
    const int saved = ::dup(2);
    // The file is truncated, so any byte found in it afterwards was written during this test.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(out, 0);
    ::dup2(out, 2);
    ::close(out);
    {
        CVideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(CVideoDecoder::FindCodec()));
        // An IDR unit header followed by junk, and then a 2-byte SPS that cannot be read, to make
        // the decoder hit its error paths.
        std::vector<std::uint8_t> broken = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0x67, 0x01};
        const std::size_t size = broken.size();
        broken.resize(size + CVideoDecoder::kPadding);
        // No callback is passed, and the result is ignored: only what gets logged matters here.
        decoder.Decode(broken.data(), size, 0, nullptr);
        // A direct error-level librtmp log call, the case a failed read would take.
        RTMP_Log(RTMP_LOGERROR, "%s", "a failed read");
    }
    // Flushing before the restore makes any buffered text land in the file, where the check will
    // see it.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The captured file must be empty.
    EXPECT_EQ(e2e::ReadTextFile(file), "");
}

using testbed::NestedCommandBody;
using testbed::StatusCommandBody;
using testbed::StatusCommandWithCode;

// ParseStatusCommand returns 1 when it reads the body, 0 when it refuses it and -1 for a null
// body. dropped becomes true only when an onStatus command, message type 20, carries exactly this
// code. One character more or less, another command name or type 18 all give false.
TEST(StreamAmfStatus, DataDropedStatusOnly) {
    struct Case {
        const char* name;
        std::uint8_t type;
        Bytes body;
        int result;
        bool dropped;
    } cases[] = {
        {"the status", 20, StatusCommandBody("onStatus", "NetStream.DataDroped.Notify"), 1, true},
        {"one character off", 20, StatusCommandBody("onStatus", "NetStream.DataDropped.Notify"), 1, false},
        {"shorter", 20, StatusCommandBody("onStatus", "NetStream.DataDroped.Notif"), 1, false},
        {"longer", 20, StatusCommandBody("onStatus", "NetStream.DataDroped.Notify2"), 1, false},
        {"another name", 20, StatusCommandBody("_result", "NetStream.DataDroped.Notify"), 1, false},
        {"another status", 20, StatusCommandBody("onStatus", "NetStream.Play.Start"), 1, false},
        {"not a command", 18, StatusCommandBody("onStatus", "NetStream.DataDroped.Notify"), 1, false},
        {"no string first", 20, Bytes{0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
        {"cut short", 20, Bytes{0x02, 0, 8, 'o', 'n'}, 0, false},
        {"too deep", 20, NestedCommandBody(kMaxAmfDepth + 1), 0, false},
        {"deep enough", 20, NestedCommandBody(kMaxAmfDepth), 1, false},
        // Within the limits, but librtmp decodes no typed object: what it had decoded is freed.
        {"a typed object", 20, Bytes{0x02, 0, 8, 'o', 'n', 'S', 't',  'a',  't', 'u', 's', 0x00, 0, 0,
                                     0,    0, 0, 0,   0,   0,   0x05, 0x10, 0,   1,   'x', 0,    0, 9},
         0, false},
        {"a reference for the code (no leak under the sanitizer)", 20,
         StatusCommandWithCode({0x07, 0x00, 0x00}), 0, false},
    };
    for (const Case& c : cases) {
        // dropped starts as true, so each expected false shows that the call wrote it.
        bool dropped = true;
        EXPECT_EQ(ParseStatusCommand(c.type, c.body.data(), c.body.size(), dropped), c.result) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
    bool dropped = true;
    // A null body with size 0 gives -1.
    EXPECT_EQ(ParseStatusCommand(20, nullptr, 0, dropped), -1);
}

// AmfMessageSafe decides, by message type and body, whether a message may be handed to librtmp's
// decoder. It refuses bodies that are too deep, too large, cut short or use markers that librtmp
// mishandles.
TEST(StreamAmfStatus, MessagesCheckedBeforeLibrtmpDecodesThem) {
    // An AMF3 command, type 17, carries one leading byte before its AMF0 values. This body is that
    // byte followed by 100000 levels of nesting.
    Bytes flex = {0x00};
    const Bytes deep = NestedCommandBody(100000);
    flex.insert(flex.end(), deep.begin(), deep.end());
    // An 11-byte FLV tag header of type 18. Its bytes 1 to 3 hold the 24-bit big-endian data size,
    // and the time stamp and stream id stay zero. The nested body and a 4-byte back pointer
    // follow.
    Bytes aggregate = {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes inner = NestedCommandBody(40);
    aggregate[1] = static_cast<std::uint8_t>(inner.size() >> 16);
    aggregate[2] = static_cast<std::uint8_t>(inner.size() >> 8);
    aggregate[3] = static_cast<std::uint8_t>(inner.size());
    aggregate.insert(aggregate.end(), inner.begin(), inner.end());
    aggregate.insert(aggregate.end(), {0, 0, 0, 0});
    // The strict array marker 0x0A, an element count of 0xFFFFFFFF and a single element byte, so
    // the count runs far past the data.
    Bytes strictArray = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    struct Case {
        const char* name;
        std::uint8_t type;
        Bytes body;
        bool safe;
    } cases[] = {
        {"status", 20, StatusCommandBody("onStatus", "x"), true},
        {"deep command", 20, NestedCommandBody(5000), false},
        {"oversized command", 20, Bytes(kMaxAmfMessage + 1, 0x05), false},
        {"deep AMF3 command", 17, flex, false},
        {"deep script data in an aggregate", 22, aggregate, false},
        {"strict array counting past the data", 20, strictArray, false},
        {"a reference, which librtmp cannot decode", 20, Bytes{0x0A, 0, 0, 0, 1, 0x07, 0, 0}, false},
        {"video is not AMF", 9, Bytes(10, 0xFF), true},
        // librtmp's decoder refuses these after allocating, and frees nothing.
        {"reference in onStatus", 20, StatusCommandWithCode({0x07, 0x00, 0x01}), false},
        {"typed object in onStatus", 20, StatusCommandWithCode({0x10, 0x00, 0x01, 'T', 0x00, 0x00, 0x09}),
         false},
        {"unsupported marker", 20, StatusCommandWithCode({0x0D}), true},
        // librtmp reads these bodies without checking their length.
        {"window acknowledgement size", 5, Bytes{0, 0x4C, 0x4B, 0x40}, true},
        {"short window acknowledgement size", 5, Bytes{0, 0x4C, 0x4B}, false},
        {"peer bandwidth", 6, Bytes{0, 0x4C, 0x4B, 0x40, 2}, true},
        {"short peer bandwidth", 6, Bytes{0}, false},
        {"1-byte flex message", 17, Bytes{0x00}, false},
        {"empty command", 20, Bytes{}, false},
    };
    // Only the verdict is checked, since the point is to judge each message before librtmp sees
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(AmfMessageSafe(c.type, c.body.data(), c.body.size()), c.safe) << c.name;
}

// The user control body is a 16-bit event type, 0x001F, followed by the two arguments as 32-bit
// big-endian values.
TEST(StreamAutoQuality, BodyLayout) {
    const auto on = BuildAutoQualityBody(1, 1);
    EXPECT_EQ(Bytes(on.begin(), on.end()), (Bytes{0x00, 0x1F, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The first argument fills bytes 2 to 5 in big-endian order, so 0x01020304 appears as 01 02 03
    // 04. A second argument of 0 gives four zero bytes.
    const auto off = BuildAutoQualityBody(0x01020304, 0);
    EXPECT_EQ(Bytes(off.begin(), off.end()), (Bytes{0x00, 0x1F, 1, 2, 3, 4, 0, 0, 0, 0}));
}

}  // namespace
