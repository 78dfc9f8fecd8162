/*
 * Reads one whole message through librtmp's own reader. WaitForData sends any pending auto-quality
 * value, then waits in 100 ms slices until data, a stop or the deadline. ReadRtmpMessage loops
 * over chunk reads until librtmp reports a complete packet.
 */
#include "session/RtmpReader.h"

#include <librtmp/rtmp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "session/RtmpAutoQuality.h"

namespace {

enum class WaitResult { Ready, Stopped, TimedOut };

WaitResult WaitForData(RTMP* r, const std::atomic<bool>& running, std::atomic<int>& pendingAutoQuality,
                       int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (true) {
        // exchange(-1) takes the pending value and clears it in one step, so each value is sent
        // once.
        const int pending = pendingAutoQuality.exchange(-1);
        if (pending >= 0)
            RTMP_SendAutoQuality(r, pending);
        if (!running.load())
            return WaitResult::Stopped;
        // librtmp may already hold buffered bytes that poll on the socket would not report.
        if (r->m_sb.sb_size > 0)
            return WaitResult::Ready;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return WaitResult::TimedOut;
        pollfd fd{r->m_sb.sb_socket, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return WaitResult::Ready;  // a fault is left for the read to report
    }
}

}  // namespace

RtmpReadResult ReadRtmpMessage(RTMP* r, RTMPPacket& packet, const std::atomic<bool>& running,
                               std::atomic<int>& pendingAutoQuality, const RtmpReadOptions& options) {
    while (RTMP_IsConnected(r)) {
        // Each call starts a new deadline, so the time-out counts from the last chunk rather than
        // from the start of the message.
        const WaitResult wait = WaitForData(r, running, pendingAutoQuality, options.timeoutSeconds);
        if (wait == WaitResult::Stopped)
            return RtmpReadResult::Stopped;
        if (wait == WaitResult::TimedOut)
            return RtmpReadResult::Failed;
        if (options.quickAck) {
            const int one = 1;
            setsockopt(r->m_sb.sb_socket, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
        }
        if (!RTMP_ReadPacket(r, &packet))
            return RtmpReadResult::Failed;
        // RTMP_ReadPacket returns after each chunk; the packet is ready only when the message's
        // last chunk has arrived.
        if (RTMPPacket_IsReady(&packet))
            return RtmpReadResult::Message;
    }
    return RtmpReadResult::Failed;
}

void ReleaseRtmpPacket(RTMP* r, RTMPPacket& packet) {
    // After a read that failed inside a message, the packet's body is also the one librtmp keeps for
    // that chunk stream, which RTMP_Close frees: it is taken from there first.
    if (packet.m_body != nullptr && packet.m_nChannel >= 0 && packet.m_nChannel < r->m_channelsAllocatedIn) {
        RTMPPacket* kept = r->m_vecChannelsIn[packet.m_nChannel];
        // Only the kept packet whose body is this same body is detached; its byte count is reset
        // along with it.
        if (kept && kept->m_body == packet.m_body) {
            kept->m_body = nullptr;
            kept->m_nBytesRead = 0;
        }
    }
    RTMPPacket_Free(&packet);
}
