// AMF0 command messages from the video server: a bounded check before librtmp's decoder sees them,
// and the status test for "NetStream.DataDroped.Notify". Pure: no session, socket or thread.
#pragma once

#include <cstddef>
#include <cstdint>

// librtmp's AMF decoder recurses once per nested object and has no limit, and RTMP_ClientPacket runs
// the same decoder, so messages that would reach it are checked first.
constexpr int kMaxAmfDepth = 16;
constexpr std::size_t kMaxAmfMessage = 64 * 1024;

// True when data is a sequence of well-formed AMF0 values nested at most maxDepth deep, of the kinds
// librtmp's decoder takes (no references, no typed objects).
bool AmfWithinLimits(const std::uint8_t* data, std::size_t size, int maxDepth = kMaxAmfDepth);

// Whether librtmp's own message handling may see the message: for types 15, 17, 20 and 22 (whose
// bodies carry AMF) the body is short enough and every AMF part of it passes AmfWithinLimits; types 5
// and 6 carry their 4-byte value and type 17 its first AMF byte. Other types: true.
bool AmfMessageSafe(std::uint8_t messageType, const std::uint8_t* body, std::size_t size);

// The result of HandleStatusPacket for a message of the given type: -1 no body, 1 not an AMF0
// command or a decoded command, 0 a command that cannot be decoded. dataDropped is set when the
// command is "onStatus" with the information object's code "NetStream.DataDroped.Notify".
int ParseStatusCommand(std::uint8_t messageType, const std::uint8_t* body, std::size_t size,
                       bool& dataDropped);
