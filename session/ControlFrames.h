// The control link's wire frames: building the client's frames and reading the node's, with no socket
// in sight. All integers are little-endian; texts are single bytes, cut to their field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kLoginFrameSize = 48;
constexpr std::size_t kLinkFrameSize = 40;
constexpr std::size_t kFrameTextSize = 32;

using LoginFrame = std::array<std::uint8_t, kLoginFrameSize>;
using LinkFrame = std::array<std::uint8_t, kLinkFrameSize>;

// Frame types.
enum : std::uint32_t {
    CMD_HEARTBEAT = 0x00000000,
    CMD_SESSION = 0x00000001,
    CMD_LOGIN = 0x00010000,
    CMD_SELECT_PAD = 0x00010001,
    CMD_SET_QUALITY = 0x80000002,
    CMD_POINTER_DOWN = 0x80200001,
    CMD_POINTER_UP = 0x80200002,
    CMD_POINTER_MOVE = 0x80200003,
    CMD_KEY_DOWN = 0x80300001,
    CMD_KEY_UP = 0x80300002,
    CMD_START_VIDEO = 0xFF000001,
    CMD_VIDEO_SERVER_FAULT = 0xFF000002,
};

// Pad states in the code of the node's CMD_SELECT_PAD frame.
enum : std::uint32_t {
    PAD_STATE_OFFLINE = 1,
    PAD_STATE_DISCONNECTED = 2,
    PAD_STATE_TAKEN_OVER = 3,
    PAD_STATE_IDLE_TIMEOUT = 4,
    PAD_STATE_QUEUED = 5,
    PAD_STATE_TIME_EXHAUSTED = 6,
    PAD_STATE_NOT_CONTROLLABLE = 7,
};

// Pointer actions of SendPointer, and the one key the client sends.
enum : int { POINTER_DOWN = 4, POINTER_MOVE = 8, POINTER_UP = 16 };
constexpr int KEY_BACK = 158;

// "QVPC", CMD_LOGIN, tick, zero, the session text (at most 32 bytes, no terminator when it fills them).
LoginFrame BuildLoginFrame(std::uint32_t tick, const std::string& session);
// A frame of the type with two i32 payload fields at offsets 8 and 12 (zero for the heartbeat).
LinkFrame BuildLinkFrame(std::uint32_t type, std::uint32_t tick, std::int32_t first = 0,
                         std::int32_t second = 0);
// CMD_SELECT_PAD with the pad code in bytes 8-39.
LinkFrame BuildSelectPadFrame(std::uint32_t tick, const std::string& padCode);

// The fields of a node frame that the client reads.
struct LinkFrameFields {
    std::uint32_t type = 0;
    std::uint32_t code = 0;          // offset 8
    std::uint32_t queueLength = 0;   // offset 12
    std::uint32_t queueMinutes = 0;  // offset 16
};
LinkFrameFields ReadLinkFrame(const std::uint8_t* frame);  // exactly kLinkFrameSize bytes

// Wire quality of CMD_SET_QUALITY for a VideoSpeedMode: 1-4 for 0-3, 3 for anything else.
int QualityToWireValue(int mode);

// True when text (its first 65 characters) is a numeric address of the family (2 IPv4: four bytes to
// out; 23 IPv6: sixteen bytes to out).
bool ParseNumericAddress(int family, const std::string& text, void* out);
