/*
 * Sends RTMP messages through librtmp and builds the FLV and AVC payloads that go in them.
 * SendChunkSize sends through SendRtmpMessage and then updates the outgoing chunk size that later
 * sends split by; the tag builders only build bytes.
 */
#include "testbed/RtmpSend.h"

#include <librtmp/rtmp.h>

#include <cstring>

namespace testbed {

// Copies body into a packet with a full type-0 header, so no earlier header on that chunk stream
// is relied on; m_nInfoField2 is the message stream id, and FALSE keeps librtmp from queueing it
// as a call awaiting a result.
bool SendRtmpMessage(RTMP* r, int channel, std::uint8_t type, std::uint32_t timestamp, std::int32_t streamId,
                     const std::vector<std::uint8_t>& body) {
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    if (!RTMPPacket_Alloc(&packet, static_cast<std::uint32_t>(body.size())))
        return false;
    packet.m_nChannel = channel;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = type;
    packet.m_nTimeStamp = timestamp;
    packet.m_hasAbsTimestamp = 1;
    packet.m_nInfoField2 = streamId;
    packet.m_nBodySize = static_cast<std::uint32_t>(body.size());
    if (!body.empty())
        std::memcpy(packet.m_body, body.data(), body.size());
    const bool ok = RTMP_SendPacket(r, &packet, FALSE) != 0;
    RTMPPacket_Free(&packet);
    return ok;
}

bool SendChunkSize(RTMP* r, int size) {
    const std::vector<std::uint8_t> body = {
        static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    // m_outChunkSize, which later sends and SendCutShort read, changes only once the message went
    // out.
    if (!SendRtmpMessage(r, 2, RTMP_PACKET_TYPE_CHUNK_SIZE, 0, 0, body))
        return false;
    r->m_outChunkSize = size;
    return true;
}

std::vector<std::uint8_t> SequenceHeaderTag(const std::vector<std::uint8_t>& sps,
                                            const std::vector<std::uint8_t>& pps) {
    // An AVC sequence-header tag: key frame with codec 7, packet type 0, zero composition time,
    // configuration version 1.
    std::vector<std::uint8_t> tag = {0x17, 0x00, 0, 0, 0, 0x01};
    // Profile, compatibility and level follow the SPS's one-byte NAL header; a shorter SPS gives
    // zeros.
    tag.push_back(sps.size() > 1 ? sps[1] : 0);
    tag.push_back(sps.size() > 2 ? sps[2] : 0);
    tag.push_back(sps.size() > 3 ? sps[3] : 0);
    // 0xFF sets four-byte NAL lengths, as FrameTag writes; 0xE1 announces one SPS.
    tag.push_back(0xFF);
    tag.push_back(0xE1);
    tag.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    tag.push_back(static_cast<std::uint8_t>(sps.size()));
    tag.insert(tag.end(), sps.begin(), sps.end());
    tag.push_back(0x01);
    tag.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    tag.push_back(static_cast<std::uint8_t>(pps.size()));
    tag.insert(tag.end(), pps.begin(), pps.end());
    return tag;
}

std::vector<std::uint8_t> FrameTag(bool key, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> tag(9 + size);
    // 0x17 key frame or 0x27 inter frame; bytes 2 to 4 stay zero as composition time.
    tag[0] = key ? 0x17 : 0x27;
    tag[1] = 0x01;  // NAL unit; composition time 0
    // Four-byte big-endian NAL length: size 300 gives 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        tag[5 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    if (size)
        std::memcpy(tag.data() + 9, data, size);
    return tag;
}

std::vector<std::uint8_t> FlvTag(std::uint8_t type, std::uint32_t timestamp,
                                 const std::vector<std::uint8_t>& body) {
    const std::size_t size = body.size();
    // FLV tag header: type, 24-bit size, timestamp low 24 bits then top byte, zero stream id.
    std::vector<std::uint8_t> tag = {type,
                                     static_cast<std::uint8_t>(size >> 16),
                                     static_cast<std::uint8_t>(size >> 8),
                                     static_cast<std::uint8_t>(size),
                                     static_cast<std::uint8_t>(timestamp >> 16),
                                     static_cast<std::uint8_t>(timestamp >> 8),
                                     static_cast<std::uint8_t>(timestamp),
                                     static_cast<std::uint8_t>(timestamp >> 24),
                                     0,
                                     0,
                                     0};
    tag.insert(tag.end(), body.begin(), body.end());
    const std::size_t total = tag.size();
    // Previous-tag size counts header and body: a 100-byte body gives 111.
    for (int shift : {24, 16, 8, 0})
        tag.push_back(static_cast<std::uint8_t>(total >> shift));
    return tag;
}

}  // namespace testbed
