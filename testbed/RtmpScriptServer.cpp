/*
 * Runs a scripted RTMP server on librtmp. Each accepted socket gets librtmp's server handshake,
 * then a loop that answers the client's connect, createStream and play and records its
 * user-control messages. Once play has been answered with a start, the loop runs posted actions
 * one at a time through an RtmpScriptPeer. Actions and reads all run on the connection's thread,
 * while Post and UserControl reach the shared queue and records from other threads under lock_. A
 * peer marked closed ends the loop, and librtmp then closes the socket.
 */
#include "testbed/RtmpScriptServer.h"

#include <arpa/inet.h>
#include <librtmp/rtmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "testbed/ListenSocket.h"
#include "testbed/RtmpSend.h"

namespace testbed {

namespace {

constexpr int kStreamId = 1;

// An AMF0 string without its type marker: a two-byte big-endian length, then the bytes. Object
// keys use this bare form, and values put 0x02 before it.
void PutString(std::vector<std::uint8_t>& b, const std::string& s) {
    b.push_back(static_cast<std::uint8_t>(s.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Marker 0x00, then the double's IEEE bits big-endian, so 1.0 becomes 00 3F F0 00 00 00 00 00 00.
void PutNumber(std::vector<std::uint8_t>& b, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    b.push_back(0x00);
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// {level: "status", code: code}
void PutStatusObject(std::vector<std::uint8_t>& b, const std::string& code) {
    // Object marker, then pairs whose keys carry no marker; the closing 0, 0, 9 is an empty key
    // followed by the object-end marker.
    b.push_back(0x03);
    PutString(b, "level");
    b.push_back(0x02);
    PutString(b, "status");
    PutString(b, "code");
    b.push_back(0x02);
    PutString(b, code);
    b.insert(b.end(), {0, 0, 9});
}

}  // namespace

// Needs a string marker and room for the name plus nine bytes: for "connect" that means at least
// 19 bytes, with the transaction read from bytes 11 to 18. The byte between them is skipped
// unchecked, and on false neither output is touched.
bool ParseCommandHead(const std::vector<std::uint8_t>& body, std::string& name, double& transaction) {
    if (body.size() < 3 || body[0] != 0x02)
        return false;
    const std::size_t nameLength = (body[1] << 8) | body[2];
    if (body.size() < 3 + nameLength + 9)
        return false;
    name.assign(body.begin() + 3, body.begin() + 3 + static_cast<std::ptrdiff_t>(nameLength));
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | body[3 + nameLength + 1 + i];
    std::memcpy(&transaction, &bits, sizeof(transaction));
    return true;
}

std::vector<std::uint8_t> ResultCommandBody(double transaction, bool withStreamId, const std::string& code) {
    std::vector<std::uint8_t> b = {0x02};
    PutString(b, "_result");
    PutNumber(b, transaction);
    b.push_back(0x05);
    // createStream's answer carries the stream id and ignores code.
    if (withStreamId) {
        PutNumber(b, kStreamId);
        return b;
    }
    PutStatusObject(b, code);
    return b;
}

std::vector<std::uint8_t> StatusCommandBody(const std::string& name, const std::string& code) {
    std::vector<std::uint8_t> b = {0x02};
    PutString(b, name);
    PutNumber(b, 0);
    b.push_back(0x05);
    PutStatusObject(b, code);
    return b;
}

std::vector<std::uint8_t> StatusCommandWithCode(const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> b = {0x02};
    PutString(b, "onStatus");
    PutNumber(b, 0);
    b.push_back(0x05);
    // The caller's bytes follow the key unchanged, so they must hold the value's own type marker.
    b.push_back(0x03);
    PutString(b, "code");
    for (const std::uint8_t v : value)
        b.push_back(v);
    b.insert(b.end(), {0, 0, 9});
    return b;
}

std::vector<std::uint8_t> NestedCommandBody(int depth) {
    std::vector<std::uint8_t> b = {0x02};
    PutString(b, "onStatus");
    PutNumber(b, 0);
    b.push_back(0x05);
    // Each level is an object whose only key "a" holds the next; the innermost value is null and
    // depth end markers close them all, so depth 2 gives 03 00 01 61 03 00 01 61 05 00 00 09 00 00
    // 09.
    for (int i = 0; i < depth; ++i) {
        b.push_back(0x03);
        PutString(b, "a");
    }
    b.push_back(0x05);
    for (int i = 0; i < depth; ++i)
        b.insert(b.end(), {0, 0, 9});
    return b;
}

RtmpScriptServer::RtmpScriptServer(std::string ip, int port) : ip_(std::move(ip)), port_(port) {}

RtmpScriptServer::~RtmpScriptServer() {
    Stop();
}

std::string RtmpScriptServer::BaseUrl() const {
    return "rtmp://" + ip_ + ":" + std::to_string(port_) + "/live/";
}

bool RtmpScriptServer::Start() {
    // playing_ is cleared after each connection so Playing() reports nothing from a finished
    // client.
    return loop_.Start(ip_, port_, 4, [this](int fd) {
        ++connections_;
        Serve(fd);
        playing_.store(false);
    });
}

void RtmpScriptServer::Stop() {
    loop_.Stop();
}

void RtmpScriptServer::Post(Action action) {
    std::lock_guard<std::mutex> guard(lock_);
    actions_.push_back(std::move(action));
}

std::vector<RtmpScriptServer::Received> RtmpScriptServer::UserControl() const {
    std::lock_guard<std::mutex> guard(lock_);
    return userControl_;
}

void RtmpScriptServer::Record(const Received& message) {
    std::lock_guard<std::mutex> guard(lock_);
    userControl_.push_back(message);
}

void RtmpScriptServer::Serve(int fd) {
    // Cleared first so actions posted earlier stay queued until this client's own play is
    // answered.
    playing_.store(false);
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    r->m_sb.sb_socket = fd;
    // Bounds librtmp's blocking reads, in the handshake and in a message's later chunks, to five
    // seconds.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    RtmpScriptPeer peer(*this, r);
    // RTMP_Serve does the server side of the handshake; on failure the loop is skipped and the
    // socket closed.
    if (!RTMP_Serve(r)) {
        peer.closed_ = true;
    }
    // Keep-alives are timed from the previous keep-alive or from here, not from an action's sends.
    auto lastSent = std::chrono::steady_clock::now();
    // Each turn runs the next action, or sends a due keep-alive, or reads for up to 20 ms; those
    // reads answer play and so first set playing_.
    while (!peer.closed_ && !loop_.Stopping()) {
        Action action;
        if (playing_.load()) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!actions_.empty()) {
                action = std::move(actions_.front());
                actions_.pop_front();
            }
        }
        if (action) {
            action(peer);
        } else if (playing_.load() && keepAliveMs_.load() > 0 &&
                   std::chrono::steady_clock::now() - lastSent >
                       std::chrono::milliseconds(keepAliveMs_.load())) {
            peer.SendStatus("NetStream.Info.Alive");
            lastSent = std::chrono::steady_clock::now();
        } else {
            peer.ReadOne(20);
        }
    }
    RTMP_Close(r);  // closes fd
    RTMP_Free(r);
}

bool RtmpScriptPeer::ReadOne(int timeoutMs) {
    if (closed_)
        return false;
    // librtmp may hold bytes already read ahead, which poll would not see, so it waits only on an
    // empty buffer. A timeout returns false and leaves the connection open.
    if (r_->m_sb.sb_size == 0) {
        pollfd fd{r_->m_sb.sb_socket, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return false;
    }
    RTMPPacket packet;
    std::memset(&packet, 0, sizeof(packet));
    // RTMP_ReadPacket takes one chunk; a failure or dropped connection marks the peer closed,
    // ending Serve's loop.
    if (!RTMP_ReadPacket(r_, &packet) || !RTMP_IsConnected(r_)) {
        RTMPPacket_Free(&packet);
        closed_ = true;
        return false;
    }
    // Only a message whose last chunk has come is handled; a partial one still returns true.
    if (RTMPPacket_IsReady(&packet)) {
        const auto* body = reinterpret_cast<const std::uint8_t*>(packet.m_body);
        std::vector<std::uint8_t> bytes(body, body + packet.m_nBodySize);
        if (packet.m_packetType == RTMP_PACKET_TYPE_CONTROL) {
            constexpr std::uint8_t kPingResponse = 7;
            // A ping response: event type 7 in the first two bytes, then the four-byte value
            // RoundTrip waits for.
            if (bytes.size() == 6 && bytes[0] == 0 && bytes[1] == kPingResponse)
                lastPong_ = (std::uint32_t{bytes[2]} << 24) | (bytes[3] << 16) | (bytes[4] << 8) | bytes[5];
            server_.Record({packet.m_nChannel, packet.m_headerType, packet.m_packetType, bytes});
        } else if (packet.m_packetType == RTMP_PACKET_TYPE_INVOKE) {
            HandleCommand(bytes);
        } else if (packet.m_packetType == RTMP_PACKET_TYPE_CHUNK_SIZE && bytes.size() >= 4) {
            // Later chunks from the client are split at this size, so librtmp must know it to join
            // them.
            r_->m_inChunkSize =
                static_cast<int>((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
        }
        RTMPPacket_Free(&packet);
    }
    return true;
}

void RtmpScriptPeer::HandleCommand(const std::vector<std::uint8_t>& body) {
    std::string name;
    double transaction = 0;
    if (!ParseCommandHead(body, name, transaction))
        return;
    // Any other command, or a body without a name and number up front, gets no reply.
    if (name == "connect") {
        SendRtmpMessage(r_, 3, RTMP_PACKET_TYPE_INVOKE, 0, 0,
                        ResultCommandBody(transaction, false, "NetConnection.Connect.Success"));
    } else if (name == "createStream") {
        SendRtmpMessage(r_, 3, RTMP_PACKET_TYPE_INVOKE, 0, 0, ResultCommandBody(transaction, true, ""));
    } else if (name == "play" && server_.refusePlay_.load()) {
        // A refused play leaves playing_ false, so posted actions never run on this connection.
        SendRtmpMessage(r_, 5, RTMP_PACKET_TYPE_INVOKE, 0, kStreamId,
                        StatusCommandBody("onStatus", "NetStream.Play.StreamNotFound"));
    } else if (name == "play") {
        SendRtmpMessage(r_, 5, RTMP_PACKET_TYPE_INVOKE, 0, kStreamId,
                        StatusCommandBody("onStatus", "NetStream.Play.Start"));
        // Set after the start status went out, so the first action's messages follow it.
        server_.playing_.store(true);
    }
}

void RtmpScriptPeer::SendStatus(const std::string& code) {
    SendCommand(StatusCommandBody("onStatus", code));
}

void RtmpScriptPeer::SendCommand(const std::vector<std::uint8_t>& amf) {
    // After Close or a failed send nothing more goes out, and the failure ends Serve's loop.
    if (!closed_ && !SendRtmpMessage(r_, 5, RTMP_PACKET_TYPE_INVOKE, 0, kStreamId, amf))
        closed_ = true;
}

void RtmpScriptPeer::SendVideo(std::uint32_t timestamp, const std::vector<std::uint8_t>& tag) {
    SendMedia(RTMP_PACKET_TYPE_VIDEO, timestamp, tag);
}

void RtmpScriptPeer::SendMedia(std::uint8_t type, std::uint32_t timestamp,
                               const std::vector<std::uint8_t>& body) {
    if (!closed_ && !SendRtmpMessage(r_, 6, type, timestamp, kStreamId, body))
        closed_ = true;
}

// Header: format 0 on chunk stream 7, timestamp 0, only the low 24 bits of announced as length,
// video type, and the stream id little-endian.
void RtmpScriptPeer::SendCutShort(std::uint32_t announced, std::uint32_t sent) {
    // A type-0 chunk header on chunk stream 7, then part of the body.
    std::vector<std::uint8_t> raw = {0x07,
                                     0,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(announced >> 16),
                                     static_cast<std::uint8_t>(announced >> 8),
                                     static_cast<std::uint8_t>(announced),
                                     RTMP_PACKET_TYPE_VIDEO,
                                     kStreamId,
                                     0,
                                     0,
                                     0};
    // Split at m_outChunkSize, as SendChunkSize keeps it. With 128 and sent 300: bytes 0 to 127,
    // 0xC7 (format 3 on chunk stream 7), bytes 128 to 255, 0xC7, bytes 256 to 299.
    const std::uint32_t chunk = static_cast<std::uint32_t>(r_->m_outChunkSize);
    for (std::uint32_t i = 0; i < sent; ++i) {
        if (i > 0 && i % chunk == 0)
            raw.push_back(0xC7);  // next chunk of the same message
        // The body starts like an AVC key-frame tag and is zero after it.
        raw.push_back(i == 0 ? 0x17 : 0x00);
    }
    // Written around librtmp; MSG_NOSIGNAL makes a closed client an error instead of SIGPIPE, and
    // a short write counts as closed.
    if (send(r_->m_sb.sb_socket, raw.data(), raw.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(raw.size()))
        closed_ = true;
}

void RtmpScriptPeer::Listen(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_ && std::chrono::steady_clock::now() < end && !server_.loop_.Stopping())
        ReadOne(10);
}

bool RtmpScriptPeer::RoundTrip(int timeoutMs) {
    // Pre-incremented so the first value is 1, unlike lastPong_'s initial 0, and each call waits
    // for its own answer, not an older one.
    const std::uint32_t value = ++pings_;
    // User-control event 6 with the value, sent on chunk stream 2 and message stream 0.
    const std::vector<std::uint8_t> ping = {0,
                                            6,  // ping request
                                            static_cast<std::uint8_t>(value >> 24),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value)};
    if (closed_ || !SendRtmpMessage(r_, 2, RTMP_PACKET_TYPE_CONTROL, 0, 0, ping))
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (lastPong_ != value && !closed_ && std::chrono::steady_clock::now() < end &&
           !server_.loop_.Stopping())
        ReadOne(10);
    return lastPong_ == value;
}

// Only marks the peer; Serve's loop ends once the running action returns, and librtmp then closes
// the socket.
void RtmpScriptPeer::Close() {
    closed_ = true;
}

}  // namespace testbed
