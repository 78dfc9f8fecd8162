/*
 * Writes the client's control-link frames into zeroed fixed-size arrays and reads the node's
 * frames back, all integers little-endian. It also turns a numeric address text into its raw
 * bytes.
 */
#include "session/ControlFrames.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// The caller's family codes, mapped below to the system's AF_INET and AF_INET6 rather than
// compared with them.
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 23;
constexpr std::size_t kAddressTextLimit = 65;

// Least significant byte first: CMD_LOGIN 0x00010000 becomes 00 00 01 00.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Copies at most the field's size; a text that fills the field gets no terminator.
void PutText(std::uint8_t* at, const std::string& text) {
    std::memcpy(at, text.data(), std::min(text.size(), kFrameTextSize));
}

}  // namespace

LoginFrame BuildLoginFrame(std::uint32_t tick, const std::string& session) {
    // Value-initialised, so bytes 12-15 and any text bytes past the session stay zero.
    LoginFrame frame{};
    std::memcpy(frame.data(), "QVPC", 4);
    PutU32(frame.data() + 4, CMD_LOGIN);
    PutU32(frame.data() + 8, tick);
    PutText(frame.data() + 16, session);
    return frame;
}

LinkFrame BuildLinkFrame(std::uint32_t type, std::uint32_t tick, std::int32_t first, std::int32_t second) {
    LinkFrame frame{};
    PutU32(frame.data(), type);
    PutU32(frame.data() + 4, tick);
    PutU32(frame.data() + 8, static_cast<std::uint32_t>(first));
    PutU32(frame.data() + 12, static_cast<std::uint32_t>(second));
    return frame;
}

LinkFrame BuildSelectPadFrame(std::uint32_t tick, const std::string& padCode) {
    LinkFrame frame = BuildLinkFrame(CMD_SELECT_PAD, tick);
    // The pad code overwrites both zero payload fields, filling up to 32 bytes from offset 8 to
    // the frame's end at 39.
    PutText(frame.data() + 8, padCode);
    return frame;
}

LinkFrameFields ReadLinkFrame(const std::uint8_t* frame) {
    LinkFrameFields fields;
    // The tick at offset 4 is not read.
    fields.type = GetU32(frame);
    fields.code = GetU32(frame + 8);
    fields.queueLength = GetU32(frame + 12);
    fields.queueMinutes = GetU32(frame + 16);
    return fields;
}

int QualityToWireValue(int mode) {
    // Mode 2 gives 3; out-of-range modes such as -1 or 7 also give 3.
    return mode >= 0 && mode <= 3 ? mode + 1 : 3;
}

bool ParseNumericAddress(int family, const std::string& text, void* out) {
    int af;
    if (family == kFamilyIpv4) {
        af = AF_INET;
    } else if (family == kFamilyIpv6) {
        af = AF_INET6;
    } else {
        return false;
    }
    // Strict numeric forms only (dotted quad, RFC 4291 text); a name is never looked up here.
    const std::string considered = text.substr(0, kAddressTextLimit);
    // Sized for either family; only 4 or 16 bytes reach out, and only on success.
    unsigned char bytes[16];
    if (inet_pton(af, considered.c_str(), bytes) != 1)
        return false;
    std::memcpy(out, bytes, af == AF_INET ? 4 : 16);
    return true;
}
