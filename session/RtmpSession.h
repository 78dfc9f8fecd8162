// One RTMP session to the video server: the connect, the play, the reads with their deadline and stop
// check, the writes queued for the reading thread, and the close.
//
// librtmp does the handshake, writes every command and handles the non-media messages; the chunk
// stream from the server is read by RtmpChunkReader, since librtmp's own reader is not safe against a
// misbehaving server (see RtmpChunkReader.h).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "session/RtmpAckCounter.h"
#include "session/RtmpChunkReader.h"
#include "session/RtmpReadProgress.h"

struct RTMP;
struct RTMPPacket;

// librtmp writes with a plain send(): a video server that closed the connection would end the whole
// program with SIGPIPE instead of failing the write.
void IgnoreBrokenPipes();

class CRtmpSession {
public:
    struct Options {
        // The connect and the whole play negotiation end within this time; a message read ends when
        // nothing came for this time, or when its message comes slower than floorBytesPerSecond
        // over a window of this time (RtmpReadProgress).
        int timeoutSeconds = 3;
        std::size_t floorBytesPerSecond = RtmpReadProgress::Limits{}.floorBytesPerSecond;
        // nginx never sets TCP_NODELAY; with delayed acknowledgements on this side about one picture
        // in five arrives 40 ms late. TCP_QUICKACK before each read removes that.
        bool quickAck = true;
        RtmpChunkLimits limits;
    };
    enum class OpenResult { Opened, Rejected, ConnectFailed, PlayFailed };
    enum class ReadResult {
        Message,  // the packet holds a whole message
        Stopped,  // running went false
        Failed,   // the connection ended, the server broke the protocol, or the deadline passed
    };

    CRtmpSession();
    explicit CRtmpSession(Options options);
    ~CRtmpSession();
    CRtmpSession(const CRtmpSession&) = delete;
    CRtmpSession& operator=(const CRtmpSession&) = delete;

    // Connects to the address (rtmp:// only), plays it live from 0 and sends the 0x1F value. When
    // proceed is given and goes false, the open ends within a poll slice (ConnectFailed or PlayFailed).
    OpenResult Open(const std::string& address, int autoQuality, const std::atomic<bool>* proceed = nullptr);

    // One whole message, waiting as long as the server makes progress (see Options). While it waits
    // it sends a pending 0x1F value (>= 0, taken from pendingAutoQuality) and checks running every
    // 100 ms: this session writes acknowledgements and librtmp its answers, so the reading thread is
    // the only writer. The packet's body stays valid until the next read; it is not librtmp's and is
    // never freed by the caller.
    ReadResult Read(RTMPPacket& packet, const std::atomic<bool>& running,
                    std::atomic<int>& pendingAutoQuality);

    // Gives a non-media message to librtmp's own handling (pings, acknowledgement sizes, command
    // results) once it passes the checks librtmp lacks; chunk sizes are the reader's.
    void ClientPacket(RTMPPacket& packet);

    bool Connected() const;
    // The last failed read ended with a message half read on a connection still open.
    bool CutShort() const { return cutShort_; }
    void Close();

private:
    using Clock = std::chrono::steady_clock;
    bool Connect(Clock::time_point deadline, const std::atomic<bool>* proceed);
    bool Play(const std::atomic<bool>* proceed);
    ReadResult ReadUntil(Clock::time_point deadline, RTMPPacket& packet, const std::atomic<bool>* running,
                         std::atomic<int>* pendingAutoQuality);
    void Received(std::size_t size);
    void SendAcknowledgement(std::uint32_t sequence);

    Options options_;
    RTMP* r_ = nullptr;
    // RTMP_SetupURL keeps pointers into the address: this copy lives as long as the session.
    std::unique_ptr<char[]> url_;
    RtmpChunkReader reader_;
    RtmpAckCounter acks_;
    RtmpReadProgress progress_;
    bool cutShort_ = false;
    std::array<std::uint8_t, 16 * 1024> buffer_{};
};
