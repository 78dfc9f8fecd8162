#include "session/RtmpSession.h"

#include <fcntl.h>
#include <librtmp/rtmp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "session/AmfStatus.h"
#include "session/HostResolver.h"
#include "session/RtmpAutoQuality.h"

namespace {

constexpr int kPollSliceMs = 100;

RtmpReadProgress::Limits ProgressLimits(const CRtmpSession::Options& options) {
    RtmpReadProgress::Limits limits;
    limits.silence = std::chrono::seconds(options.timeoutSeconds);
    limits.window = std::chrono::seconds(options.timeoutSeconds);
    limits.floorBytesPerSecond = options.floorBytesPerSecond;
    return limits;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

void SetTimeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// A non-blocking connect bounded by the deadline: a full listen queue or a black-holed address
// would otherwise leave the kernel retrying SYNs for minutes.
int ConnectBounded(const sockaddr_in& address, std::chrono::steady_clock::time_point deadline,
                   const std::atomic<bool>* proceed) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        while (true) {
            pollfd p{fd, POLLOUT, 0};
            const int left = MillisecondsLeft(deadline);
            const int ready = left > 0 ? poll(&p, 1, std::min(left, kPollSliceMs)) : 0;
            if (ready > 0)
                break;
            const bool goOn = (ready < 0 && errno == EINTR) || (ready == 0 && left > 0);
            if (!goOn || (proceed != nullptr && !proceed->load())) {
                close(fd);
                return -1;
            }
        }
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}

class HandshakeDeadline {
public:
    HandshakeDeadline(int fd, std::chrono::steady_clock::time_point deadline,
                      const std::atomic<bool>* proceed)
        : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
        if (fd_ < 0)
            return;
        thread_ = std::thread([this, deadline, proceed] {
            std::unique_lock<std::mutex> lock(lock_);
            // Looks at proceed once a poll slice, so a cancelled open ends as promptly as a read.
            while (!done_) {
                const auto slice = std::min(
                    deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollSliceMs));
                if (wake_.wait_until(lock, slice, [this] { return done_; }))
                    return;
                if (std::chrono::steady_clock::now() >= deadline ||
                    (proceed != nullptr && !proceed->load())) {
                    shutdown(fd_, SHUT_RDWR);
                    return;
                }
            }
        });
    }
    ~HandshakeDeadline() {
        if (fd_ < 0)
            return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
        close(fd_);
    }
    HandshakeDeadline(const HandshakeDeadline&) = delete;
    HandshakeDeadline& operator=(const HandshakeDeadline&) = delete;

private:
    int fd_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

CRtmpSession::CRtmpSession() : CRtmpSession(Options{}) {}

CRtmpSession::CRtmpSession(Options options)
    : options_(options), reader_(options.limits), progress_(ProgressLimits(options)) {}

CRtmpSession::~CRtmpSession() {
    Close();
}

bool CRtmpSession::Connected() const {
    return r_ != nullptr && RTMP_IsConnected(r_);
}

void CRtmpSession::Close() {
    if (r_ == nullptr)
        return;
    // RTMP_Close writes deleteStream; a server that stopped reading must not hold the close up.
    if (RTMP_IsConnected(r_))
        SetTimeouts(RTMP_Socket(r_), std::chrono::milliseconds(200));
    RTMP_Close(r_);  // also frees what RTMP_SetupURL and the commands allocated
    RTMP_Free(r_);
    r_ = nullptr;
}

CRtmpSession::OpenResult CRtmpSession::Open(const std::string& address, int autoQuality,
                                            const std::atomic<bool>* proceed) {
    Close();
    reader_ = RtmpChunkReader(options_.limits);
    progress_ = RtmpReadProgress(ProgressLimits(options_));
    cutShort_ = false;
    IgnoreBrokenPipes();
    r_ = RTMP_Alloc();
    if (r_ == nullptr)
        return OpenResult::Rejected;
    RTMP_Init(r_);
    r_->Link.timeout = options_.timeoutSeconds;
    url_ = std::make_unique<char[]>(address.size() + 1);
    std::memcpy(url_.get(), address.c_str(), address.size() + 1);
    if (!RTMP_SetupURL(r_, url_.get()))
        return OpenResult::Rejected;
    // The chunk stream is read here from the plain socket: tunnelled, encrypted and proxied links
    // would need librtmp's own reader.
    if (r_->Link.protocol != RTMP_PROTOCOL_RTMP || r_->Link.socksport != 0)
        return OpenResult::Rejected;
    r_->Link.lFlags |= RTMP_LF_LIVE;
    RTMP_SetBufferMS(r_, 100);
    const auto deadline = Clock::now() + std::chrono::seconds(options_.timeoutSeconds);
    if (!Connect(deadline, proceed))
        return OpenResult::ConnectFailed;
    if (!Play(proceed)) {
        Close();
        return OpenResult::PlayFailed;
    }
    RTMP_SendAutoQuality(r_, autoQuality);
    return OpenResult::Opened;
}

bool CRtmpSession::Connect(Clock::time_point deadline, const std::atomic<bool>* proceed) {
    const std::string host(r_->Link.hostname.av_val, static_cast<std::size_t>(r_->Link.hostname.av_len));
    sockaddr_in address{};
    if (!ResolveHostBounded(host, deadline, proceed, address))
        return false;
    address.sin_port = htons(r_->Link.port != 0 ? r_->Link.port : 1935);
    const int fd = ConnectBounded(address, deadline, proceed);
    if (fd < 0)
        return false;
    // What RTMP_Connect0 does after its own (unbounded) connect; then librtmp's handshake and connect
    // command on the socket handed over.
    SetTimeouts(fd, std::chrono::seconds(options_.timeoutSeconds));
    r_->m_sb.sb_socket = fd;
    r_->m_bSendCounter = TRUE;
    bool connected = false;
    {
        // librtmp's handshake waits up to the time-out for every read: a server that trickles its
        // answer would hold it up for hours. The socket is shut down at the deadline, which ends
        // the handshake's read; the guard holds its own descriptor, as librtmp closes the socket.
        HandshakeDeadline guard(fd, deadline, proceed);
        connected = RTMP_Connect1(r_, nullptr);
    }
    if (!connected)
        return false;  // RTMP_Connect1 has closed the socket
    // Counting goes on from the handshake's bytes, which librtmp counted as it read them.
    acks_ = RtmpAckCounter(static_cast<std::uint32_t>(r_->m_nBytesIn));
    // The handshake reads through librtmp's buffer, which may already hold the server's first chunks.
    if (r_->m_sb.sb_size > 0) {
        const auto size = static_cast<std::size_t>(r_->m_sb.sb_size);
        reader_.Append(reinterpret_cast<const std::uint8_t*>(r_->m_sb.sb_start), size);
        r_->m_sb.sb_size = 0;
        Received(size);
    }
    return true;
}

// In place of RTMP_ConnectStream, whose loop reads with librtmp's reader and ends only when the
// server starts the stream: here the whole negotiation has one deadline.
bool CRtmpSession::Play(const std::atomic<bool>* proceed) {
    r_->m_mediaChannel = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(options_.timeoutSeconds);
    while (!r_->m_bPlaying) {
        RTMPPacket packet;
        std::memset(&packet, 0, sizeof(packet));
        if (ReadUntil(deadline, packet, proceed, nullptr) != ReadResult::Message)
            return false;
        // Media before the stream started is dropped, as librtmp drops it.
        if (packet.m_nBodySize == 0 || packet.m_packetType == RTMP_PACKET_TYPE_AUDIO ||
            packet.m_packetType == RTMP_PACKET_TYPE_VIDEO || packet.m_packetType == RTMP_PACKET_TYPE_INFO)
            continue;
        ClientPacket(packet);
        if (!Connected())
            return false;  // refused: librtmp closed the session (StreamNotFound, close, ...)
    }
    return true;
}

CRtmpSession::ReadResult CRtmpSession::Read(RTMPPacket& packet, const std::atomic<bool>& running,
                                            std::atomic<int>& pendingAutoQuality) {
    return ReadUntil(Clock::time_point::max(), packet, &running, &pendingAutoQuality);
}

CRtmpSession::ReadResult CRtmpSession::ReadUntil(Clock::time_point deadline, RTMPPacket& packet,
                                                 const std::atomic<bool>* running,
                                                 std::atomic<int>* pendingAutoQuality) {
    cutShort_ = false;
    progress_.Begin(Clock::now());
    while (true) {
        if (pendingAutoQuality != nullptr && Connected()) {
            const int pending = pendingAutoQuality->exchange(-1);
            if (pending >= 0)
                RTMP_SendAutoQuality(r_, pending);
        }
        if (!Connected())
            return ReadResult::Failed;
        RtmpMessage message;
        const RtmpChunkReader::Status status = reader_.Next(message);
        if (status == RtmpChunkReader::Status::Error) {
            Close();
            return ReadResult::Failed;
        }
        if (status == RtmpChunkReader::Status::Message) {
            // Only a video tag is any use cut to its start (its first NAL unit is all the player
            // takes from it); AMF, control and audio messages that long are dropped.
            if (message.truncated && message.type != RTMP_PACKET_TYPE_VIDEO)
                continue;
            std::memset(&packet, 0, sizeof(packet));
            packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
            packet.m_packetType = message.type;
            packet.m_nChannel = static_cast<int>(message.chunkStream);
            packet.m_nTimeStamp = message.timestamp;
            packet.m_nInfoField2 = static_cast<std::int32_t>(message.streamId);
            packet.m_nBodySize = static_cast<std::uint32_t>(message.size);
            packet.m_nBytesRead = packet.m_nBodySize;
            packet.m_hasAbsTimestamp = TRUE;
            // librtmp's handlers take a non-const body and only read it.
            packet.m_body = reinterpret_cast<char*>(const_cast<std::uint8_t*>(message.body));
            return ReadResult::Message;
        }
        if (running != nullptr && !running->load())
            return ReadResult::Stopped;
        // A slow link that keeps sending goes on; silence or a trickle ends the read.
        const int left = MillisecondsLeft(deadline);
        const bool inMessage = reader_.InsideMessage() || reader_.Pending() > 0;
        if (left <= 0 || progress_.Check(Clock::now(), inMessage) != RtmpReadProgress::Verdict::Going) {
            cutShort_ = reader_.InsideMessage();
            return ReadResult::Failed;
        }
        const int fd = RTMP_Socket(r_);
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, std::min(left, kPollSliceMs));
        if (ready < 0 && errno != EINTR) {
            Close();
            return ReadResult::Failed;
        }
        if (ready <= 0)
            continue;
        if (options_.quickAck) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
        }
        const ssize_t n = recv(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (n > 0) {
            reader_.Append(buffer_.data(), static_cast<std::size_t>(n));
            progress_.Received(Clock::now(), static_cast<std::size_t>(n));
            Received(static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            Close();  // end of stream or a reset
            return ReadResult::Failed;
        }
    }
}

void CRtmpSession::ClientPacket(RTMPPacket& packet) {
    if (!Connected())
        return;
    if (packet.m_packetType == RTMP_PACKET_TYPE_CHUNK_SIZE) {
        r_->m_inChunkSize = static_cast<int>(reader_.ChunkSize());
        return;
    }
    if (packet.m_packetType == RTMP_PACKET_TYPE_SERVER_BW && packet.m_nBodySize >= 4) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(packet.m_body);
        acks_.SetWindow(static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                        static_cast<std::uint32_t>(b[2]) << 8 | b[3]);
    }
    // librtmp reads fixed-size bodies without checking their length and decodes AMF with no limits.
    if (!AmfMessageSafe(packet.m_packetType, reinterpret_cast<const std::uint8_t*>(packet.m_body),
                        packet.m_nBodySize))
        return;
    RTMP_ClientPacket(r_, &packet);
}

void CRtmpSession::Received(std::size_t size) {
    if (acks_.Received(size) && r_->m_bSendCounter)
        SendAcknowledgement(acks_.Sequence());
}

void CRtmpSession::SendAcknowledgement(std::uint32_t sequence) {
    // RTMP_SendPacket writes the chunk header into the room before the body.
    char buffer[RTMP_MAX_HEADER_SIZE + 4];
    char* body = buffer + RTMP_MAX_HEADER_SIZE;
    body[0] = static_cast<char>(sequence >> 24);
    body[1] = static_cast<char>(sequence >> 16);
    body[2] = static_cast<char>(sequence >> 8);
    body[3] = static_cast<char>(sequence);
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    packet.m_nChannel = 0x02;
    packet.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    packet.m_packetType = RTMP_PACKET_TYPE_BYTES_READ_REPORT;
    packet.m_body = body;
    packet.m_nBodySize = 4;
    RTMP_SendPacket(r_, &packet, FALSE);
}
