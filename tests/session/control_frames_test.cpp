/*
 * Checks the control link's frames byte for byte against hand-built buffers: the login frame, the
 * client command frames, how node frames are read back, numeric address parsing and the error text
 * table. The helpers at the top build expected bytes piece by piece: little-endian words,
 * zero-padded text fields and concatenation. Each expected value then reads as the frame's fields
 * in order. Every test is table-driven and streams the row's label or input into the failure
 * message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/ControlFrames.h"
#include "session/ControlLink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a fixed-size frame into a vector so EXPECT_EQ can compare it with the vectors built by
// Concat and print both sides on a mismatch. N comes from the frame type, so one helper serves
// both login frames and link frames.
template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& frame) {
    return Bytes(frame.begin(), frame.end());
}

// Writes the low byte first; for example 0x00010001 becomes 01 00 01 00. Each cast keeps only the
// low 8 bits of the shifted value.
Bytes Le(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// Joins the parts in the order given. An empty part adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a fixed-width text field: field zero bytes with the text copied over the start and cut at
// field bytes. A text of exactly field bytes leaves no terminating zero, which the 32-byte rows
// rely on.
Bytes Text(const std::string& text, std::size_t field) {
    Bytes out(field, 0);
    std::memcpy(out.data(), text.data(), std::min(text.size(), field));
    return out;
}

// Fills a 32-byte field exactly, with no room for a terminating zero.
const std::string k32(32, 'S');
// Eight bytes longer than the field, so a correct cut keeps only the 'L' run and none of the tail.
const std::string k40 = std::string(32, 'L') + "OVERFLOW";

// The login frame is four magic bytes, a type word, the id little-endian, four zero bytes and a
// 32-byte session field: 48 bytes in all. The session field follows the same cut-and-pad rule as
// Text.
TEST(ControlFrames, LoginFrameLayout) {
    struct {
        const char* label;
        std::string session;
        Bytes field;
    } cases[] = {
        {"empty", "", Bytes(32, 0)},
        {"short", "abc", Text("abc", 32)},
        {"exactly 32 fills the field without a zero", k32, Bytes(k32.begin(), k32.end())},
        {"longer is cut to 32", k40, Bytes(k40.begin(), k40.begin() + 32)},
    };
    for (const auto& c : cases) {
        const Bytes expected =
            Concat({{'Q', 'V', 'P', 'C'}, {0x00, 0x00, 0x01, 0x00}, Le(0xA1B2C3D4), Bytes(4, 0), c.field});
        EXPECT_EQ(ToBytes(BuildLoginFrame(0xA1B2C3D4, c.session)), expected) << c.label;
    }
}

// Every client frame is a type word, the tick and a 32-byte payload. Numeric arguments fill the
// payload's first two words and the rest stays zero. A negative argument is written in two's
// complement: -1 gives FF FF FF FF and -200 (0xFFFFFF38) gives 38 FF FF FF.
TEST(ControlFrames, ClientFrameLayouts) {
    // Four distinct bytes, so any byte-order mistake in the tick shows up.
    const std::uint32_t tick = 0x01020304;
    struct {
        const char* label;
        LinkFrame frame;
        Bytes expected;
    } cases[] = {
        {"heartbeat", BuildLinkFrame(CMD_HEARTBEAT, tick), Concat({Le(0), Le(tick), Bytes(32, 0)})},
        {"select, short code", BuildSelectPadFrame(tick, "PAD-1"),
         Concat({Le(0x00010001), Le(tick), Text("PAD-1", 32)})},
        {"select, empty code", BuildSelectPadFrame(tick, ""),
         Concat({Le(0x00010001), Le(tick), Bytes(32, 0)})},
        {"select, 32-byte code", BuildSelectPadFrame(tick, k32),
         Concat({Le(0x00010001), Le(tick), Bytes(k32.begin(), k32.end())})},
        {"select, longer code", BuildSelectPadFrame(tick, k40),
         Concat({Le(0x00010001), Le(tick), Bytes(k40.begin(), k40.begin() + 32)})},
        {"quality for mode 2 carries 3",
         BuildLinkFrame(CMD_SET_QUALITY, tick, CControlLink::QualityToWire(2)),
         Concat({Le(0x80000002), Le(tick), Le(3), Bytes(28, 0)})},
        {"pointer left of and above the picture", BuildLinkFrame(CMD_POINTER_MOVE, tick, -1, -200),
         Concat(
             {Le(0x80200003), Le(tick), {0xFF, 0xFF, 0xFF, 0xFF}, {0x38, 0xFF, 0xFF, 0xFF}, Bytes(24, 0)})},
        {"pointer down", BuildLinkFrame(CMD_POINTER_DOWN, tick, 1280, 720),
         Concat({Le(0x80200001), Le(tick), Le(1280), Le(720), Bytes(24, 0)})},
        {"pointer up", BuildLinkFrame(CMD_POINTER_UP, tick, 0, 0),
         Concat({Le(0x80200002), Le(tick), Bytes(32, 0)})},
        {"back key down", BuildLinkFrame(CMD_KEY_DOWN, tick, KEY_BACK, 0),
         Concat({Le(0x80300001), Le(tick), Le(158), Bytes(28, 0)})},
        {"back key up", BuildLinkFrame(CMD_KEY_UP, tick, KEY_BACK, 0),
         Concat({Le(0x80300002), Le(tick), Le(158), Bytes(28, 0)})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToBytes(c.frame), c.expected) << c.label;
}

// Modes 0 to 3 map to wire values 1 to 4. Any other mode, whether negative, too large or
// INT32_MIN, maps to 3, the same value as mode 2.
TEST(ControlFrames, QualityToWire) {
    const std::pair<int, int> cases[] = {{0, 1},  {1, 2}, {2, 3},   {3, 4},
                                         {-1, 3}, {4, 3}, {100, 3}, {INT32_MIN, 3}};
    for (const auto& [mode, wire] : cases)
        EXPECT_EQ(CControlLink::QualityToWire(mode), wire) << mode;
}

// ReadLinkFrame takes the type from the first word, skips the tick, and takes code, queueLength
// and queueMinutes from the next three words. The remaining bytes are ignored, as the 0xEE filler
// in the queued row shows. A type it does not know is returned as read, not rejected.
TEST(ControlFrames, ReadsNodeFrames) {
    struct {
        const char* label;
        Bytes bytes;
        LinkFrameFields expected;
    } cases[] = {
        {"queued",
         Concat({Le(0x00010001), Le(0xFFFFFFFF), Le(5), Le(12), Le(30), Bytes(20, 0xEE)}),
         {CMD_SELECT_PAD, 5, 12, 30}},
        {"start video", Concat({Le(0xFF000001), Le(7), Le(2), Bytes(28, 0)}), {CMD_START_VIDEO, 2, 0, 0}},
        {"session", Concat({Le(1), Le(0), Le(1), Bytes(28, 0)}), {CMD_SESSION, 1, 0, 0}},
        {"pad state 0", Concat({Le(0x00010001), Le(0), Le(0), Bytes(28, 0)}), {CMD_SELECT_PAD, 0, 0, 0}},
        {"pad state 8", Concat({Le(0x00010001), Le(0), Le(8), Bytes(28, 0)}), {CMD_SELECT_PAD, 8, 0, 0}},
        {"server fault",
         Concat({Le(0xFF000002), Bytes(36, 0xFF)}),
         {CMD_VIDEO_SERVER_FAULT, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"unknown type",
         Concat({Le(0x12345678), Bytes(36, 0x5A)}),
         {0x12345678, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A}},
    };
    for (const auto& c : cases) {
        // ReadLinkFrame takes only a pointer, so each row must hold exactly one frame's worth of
        // bytes.
        ASSERT_EQ(c.bytes.size(), kLinkFrameSize) << c.label;
        const LinkFrameFields f = ReadLinkFrame(c.bytes.data());
        EXPECT_EQ(f.type, c.expected.type) << c.label;
        EXPECT_EQ(f.code, c.expected.code) << c.label;
        EXPECT_EQ(f.queueLength, c.expected.queueLength) << c.label;
        EXPECT_EQ(f.queueMinutes, c.expected.queueMinutes) << c.label;
    }
}

// Family 2 accepts only whole dotted quads into 4 bytes, and family 23 accepts the colon form,
// including an embedded quad, into 16 bytes. Families 0 and 10 are refused even for text that
// family 23 accepts. Trailing spaces or letters, names, empty text and out-of-range parts all
// fail.
TEST(ControlFrames, ParsesNumericAddresses) {
    struct {
        int family;
        std::string text;
        bool ok;
        Bytes bytes;
    } cases[] = {
        {2, "10.1.2.3", true, {10, 1, 2, 3}},
        {2, "127.0.0.1", true, {127, 0, 0, 1}},
        {2, "255.255.255.255", true, {255, 255, 255, 255}},
        {2, "256.1.2.3", false, {}},
        {2, "10.1.2", false, {}},
        {2, "10.1.2.3 ", false, {}},
        {2, "node.example", false, {}},
        {2, "", false, {}},
        {2, "::1", false, {}},
        {23, "::1", true, Concat({Bytes(15, 0), {1}})},
        {23, "fe80::1:2", true, Concat({{0xFE, 0x80}, Bytes(10, 0), {0, 1, 0, 2}})},
        {23, "::ffff:10.1.2.3", true, Concat({Bytes(10, 0), {0xFF, 0xFF, 10, 1, 2, 3}})},
        {23, "10.1.2.3", false, {}},
        {23, "1:2:3:4:5:6:7:8:9", false, {}},
        {0, "10.1.2.3", false, {}},
        {10, "::1", false, {}},
        {2, std::string(5000, '1'), false, {}},
        {2, "10.1.2.3" + std::string(100, 'x'), false, {}},
    };
    for (const auto& c : cases) {
        std::uint8_t out[16];
        // Pre-filled with 0xCC, so any byte the parser did not write is still recognisable.
        std::memset(out, 0xCC, sizeof(out));
        // The substr keeps the 5000-character row's failure message readable.
        ASSERT_EQ(ParseNumericAddress(c.family, c.text, out), c.ok)
            << c.family << " " << c.text.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(Bytes(out, out + c.bytes.size()), c.bytes) << c.text;
            // Nothing is written beyond the family's address size.
            if (c.bytes.size() == 4) {
                EXPECT_EQ(out[4], 0xCC);
            }
        }
    }
}

// Four codes have texts of their own. Zero and the code just past the table both get the same
// fallback text.
TEST(ControlFrames, ErrorTexts) {
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0x80002001, L"找不到PAD信息"},
        {0x80002002, L"找不到控制节点"},
        {0x80002003, L"连接服务器失败"},
        {0x80002004, L"域名解析错误"},
        {0, L"未知错误"},
        {0x80002005, L"未知错误"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(GetControlLinkErrorText(code), text) << std::hex << code;
}

}  // namespace
