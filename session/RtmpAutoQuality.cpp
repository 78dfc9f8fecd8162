/*
 * Builds the 10-byte auto-quality user-control body and sends it through librtmp's packet writer.
 * BuildAutoQualityBody lays out the bytes; RTMP_SendAutoQuality copies them behind header room in
 * a stack buffer and sends without queueing, so nothing outlives the call.
 */
#include "session/RtmpAutoQuality.h"

#include <librtmp/rtmp.h>

#include <cstring>

std::array<std::uint8_t, 10> BuildAutoQualityBody(std::uint32_t streamId, std::uint32_t value) {
    // The event type is a big-endian u16 whose high byte is 0, because 0x1F fits in one byte.
    // Example: stream 1, value 1 gives 00 1F 00 00 00 01 00 00 00 01.
    return {0,
            static_cast<std::uint8_t>(kAutoQualityEvent),
            static_cast<std::uint8_t>(streamId >> 24),
            static_cast<std::uint8_t>(streamId >> 16),
            static_cast<std::uint8_t>(streamId >> 8),
            static_cast<std::uint8_t>(streamId),
            static_cast<std::uint8_t>(value >> 24),
            static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

int RTMP_SendAutoQuality(RTMP* r, int value) {
    if (r == nullptr)
        return FALSE;
    // RTMP_SendPacket writes the chunk header into the room before the body.
    char buffer[RTMP_MAX_HEADER_SIZE + 10];
    // Any nonzero value is sent as 1.
    const auto body = BuildAutoQualityBody(static_cast<std::uint32_t>(r->m_stream_id), value ? 1u : 0u);
    std::memcpy(buffer + RTMP_MAX_HEADER_SIZE, body.data(), body.size());
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    packet.m_nChannel = 0x02;
    packet.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    packet.m_packetType = RTMP_PACKET_TYPE_CONTROL;
    packet.m_nTimeStamp = 0;
    packet.m_nInfoField2 = 0;
    packet.m_hasAbsTimestamp = 0;
    packet.m_body = buffer + RTMP_MAX_HEADER_SIZE;
    packet.m_nBodySize = static_cast<std::uint32_t>(body.size());
    return RTMP_SendPacket(r, &packet, FALSE);
}
