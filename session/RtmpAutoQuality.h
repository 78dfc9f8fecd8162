// The client's own RTMP user-control message (event 0x1F) that tells the video server whether
// automatic picture quality is on. Lives beside librtmp's user-control senders.
#pragma once

#include <array>
#include <cstdint>

struct RTMP;

constexpr std::uint16_t kAutoQualityEvent = 0x1F;

// Event type (u16), stream id (u32), value (u32), all big-endian.
std::array<std::uint8_t, 10> BuildAutoQualityBody(std::uint32_t streamId, std::uint32_t value);

// Sends the message at once on chunk stream 2 (medium header, type 4, time stamp 0) with the session's
// stream id. librtmp's RTMP_SendCtrl knows no 0x1F and would send a 6-byte body without the value.
// Returns librtmp's result (TRUE on success).
int RTMP_SendAutoQuality(RTMP* r, int value);
