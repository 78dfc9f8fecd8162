// The read stage of the video path: one whole RTMP message from a librtmp session.
#pragma once

#include <atomic>

struct RTMP;
struct RTMPPacket;

enum class RtmpReadResult {
    Message,  // packet holds a whole message
    Stopped,  // running went false
    Failed,   // a read failed or nothing came for timeoutSeconds (the packet may hold part of a message)
};

struct RtmpReadOptions {
    int timeoutSeconds = 3;
    // nginx never sets TCP_NODELAY; with delayed acknowledgements on this side about one picture in
    // five arrives 40 ms late. TCP_QUICKACK before each read removes that.
    bool quickAck = true;
};

// Waits for data in slices of 100 ms, so a cleared running is seen soon, and sends a pending 0x1F value
// (>= 0, taken from pendingAutoQuality) between reads: librtmp's reads write acknowledgements on the
// same session, so this thread is its only writer while it reads.
RtmpReadResult ReadRtmpMessage(RTMP* r, RTMPPacket& packet, const std::atomic<bool>& running,
                               std::atomic<int>& pendingAutoQuality, const RtmpReadOptions& options = {});

// Frees what a read left in the packet, also after a read that failed inside a message.
void ReleaseRtmpPacket(RTMP* r, RTMPPacket& packet);
