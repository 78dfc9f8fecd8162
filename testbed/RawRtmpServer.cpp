/*
 * Serves RTMP by hand so that tests can script what a server does. Each accepted socket gets a
 * RawRtmpPeer, which does the handshake (optionally one byte at a time) and then runs the server's
 * script, which drives the peer's reads and writes. The peer reassembles incoming chunks into
 * messages per chunk stream and follows the client's chunk size and acknowledgements. It sends
 * messages cut by RtmpChunks, held back by an optional acknowledgement window and byte rate.
 * Script and greeting are copied under lock as each connection starts, so later changes apply only
 * to later connections.
 */
#include "testbed/RawRtmpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "testbed/ListenSocket.h"
#include "testbed/RtmpScriptServer.h"

namespace testbed {

namespace {

// The size of the C1, S1, S2 and C2 handshake blocks, and the RTMP message type of AMF0 commands.
constexpr std::size_t kSignature = 1536;
constexpr std::uint8_t kCommand = 20;

void Put24(RtmpBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(RtmpBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 24));
    Put24(b, v);
}
// Ids below 64 fit in the first byte. Ids 64..319 take a second byte holding id-64. Larger ids set
// the low bits to 1 and add two bytes of id-64, low byte first. For example, 300 gives 0x00 then
// 236; the format sits in the top two bits.
void PutBasicHeader(RtmpBytes& b, int type, std::uint32_t chunkStream) {
    const auto fmt = static_cast<std::uint8_t>(type << 6);
    if (chunkStream < 64) {
        b.push_back(static_cast<std::uint8_t>(fmt | chunkStream));
    } else if (chunkStream < 320) {
        b.push_back(fmt);
        b.push_back(static_cast<std::uint8_t>(chunkStream - 64));
    } else {
        b.push_back(static_cast<std::uint8_t>(fmt | 1));
        b.push_back(static_cast<std::uint8_t>((chunkStream - 64) & 0xFF));
        b.push_back(static_cast<std::uint8_t>((chunkStream - 64) >> 8));
    }
}
// Big-endian value of n bytes.
std::uint32_t Get(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}
// Clamped at 0 because poll waits forever on a negative timeout. A passed deadline makes it return
// at once instead.
int MsLeft(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// One full type-0 header, then a one-byte type-3 header before each further chunkSize bytes. A
// body of 10000 at 4096 goes out as 4096, 4096 and 1808. A timestamp of 0xFFFFFF or more is sent
// as 0xFFFFFF plus four extended bytes, repeated after each type-3 header.
RtmpBytes RtmpChunks(std::uint32_t chunkStream, std::uint8_t type, std::uint32_t timestamp,
                     std::uint32_t streamId, const RtmpBytes& body, std::uint32_t chunkSize) {
    RtmpBytes out;
    const bool extended = timestamp >= 0xFFFFFF;
    PutBasicHeader(out, 0, chunkStream);
    Put24(out, extended ? 0xFFFFFF : timestamp);
    Put24(out, static_cast<std::uint32_t>(body.size()));
    out.push_back(type);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(streamId >> (8 * i)));  // little-endian
    if (extended)
        Put32(out, timestamp);
    // at == 0 lets an empty body still emit its header once; the break stops that case after one
    // pass.
    for (std::size_t at = 0; at < body.size() || at == 0; at += chunkSize) {
        if (at > 0) {
            PutBasicHeader(out, 3, chunkStream);
            if (extended)
                Put32(out, timestamp);
        }
        const std::size_t n = std::min<std::size_t>(chunkSize, body.size() - at);
        out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                   body.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (body.empty())
            break;
    }
    return out;
}

// Message type 1 on chunk stream 2 of stream 0: the client's chunk size from then on.
RtmpBytes RtmpSetChunkSize(std::uint32_t size) {
    RtmpBytes body;
    Put32(body, size);
    return RtmpChunks(2, 1, 0, 0, body);
}

// User control (type 4), event 6, a ping request with its 32-bit value.
RtmpBytes RtmpPing(std::uint32_t value) {
    RtmpBytes body = {0, 6};
    Put32(body, value);
    return RtmpChunks(2, 4, 0, 0, body);
}

// Runs out of time or a poll error return false and leave the socket open. A recv of 0 or less
// marks the peer closed, and so does every later read.
bool RawRtmpPeer::ReadExact(std::uint8_t* data, std::size_t size, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    while (got < size && !closed_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            return false;
        const ssize_t n = recv(fd_, data + got, size - got, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return got == size;
}

// S0 is version 3 and S1 bytes 1..8 stay zero. The rest comes from a fixed seed, so it is the same
// on every run. S2 echoes C1, and the greeting follows at once, before C2 is read.
bool RawRtmpPeer::Handshake(const RtmpBytes& greeting, int trickleMs) {
    // C0 and C1 in; S0, S1 and S2 (C1 echoed) out; C2 in.
    RtmpBytes c0c1(1 + kSignature);
    if (!ReadExact(c0c1.data(), c0c1.size(), 5000) || c0c1[0] != 3)
        return false;
    RtmpBytes out = {3};
    out.resize(1 + kSignature, 0);
    std::mt19937 random(42);
    for (std::size_t i = 9; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(random());
    out.insert(out.end(), c0c1.begin() + 1, c0c1.end());
    out.insert(out.end(), greeting.begin(), greeting.end());
    // Trickled bytes go one per send with a wait between. If the client closes during a wait,
    // WaitForClose returns true and the handshake fails.
    if (trickleMs > 0) {
        for (const std::uint8_t byte : out) {
            if (!Send({byte}) || WaitForClose(trickleMs))
                return false;
        }
    } else if (!Send(out)) {
        return false;
    }
    RtmpBytes c2(kSignature);
    return ReadExact(c2.data(), c2.size(), 5000);
}

// Reads one chunk at a time until some chunk stream completes a message. Partial bodies wait in
// incoming_ per stream, so interleaved streams reassemble apart. Formats 0 and 1 set length and
// type; formats 2 and 3 reuse the stream's last ones. Timestamps are read and dropped.
bool RawRtmpPeer::ReadMessage(std::uint8_t& type, RtmpBytes& body, int timeoutMs) {
    static const int kHeader[] = {11, 7, 3, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_) {
        std::uint8_t h[16];
        if (!ReadExact(h, 1, MsLeft(end)))
            return false;
        const int fmt = h[0] >> 6;
        std::uint32_t id = h[0] & 0x3F;
        if (id < 2) {
            std::uint8_t more[2];
            if (!ReadExact(more, id == 0 ? 1 : 2, MsLeft(end)))
                return false;
            // Id 0 adds one byte to 64; id 1 adds two, the second worth 256.
            id = 64 + more[0] + (id == 1 ? 256u * more[1] : 0u);
        }
        if (!ReadExact(h, static_cast<std::size_t>(kHeader[fmt]), MsLeft(end)))
            return false;
        Incoming& in = incoming_[id];
        if (fmt <= 1) {
            in.length = Get(h + 3, 3);
            in.type = h[6];
        }
        if (fmt < 3 && Get(h, 3) == 0xFFFFFF && !ReadExact(h, 4, MsLeft(end)))
            return false;
        // A chunk carries at most the client's chunk size of what is left; a zero-length message
        // completes without reading.
        const std::size_t n = std::min<std::size_t>(clientChunkSize_, in.length - in.body.size());
        const std::size_t at = in.body.size();
        in.body.resize(at + n);
        if (n > 0 && !ReadExact(in.body.data() + at, n, MsLeft(end)))
            return false;
        if (in.body.size() == in.length) {
            type = in.type;
            body.swap(in.body);
            in.body.clear();
            // A set-chunk-size message changes how the following chunks are cut. An
            // acknowledgement is logged with the bytes sent so far, for scripts to compare.
            if (type == 1 && body.size() >= 4)
                clientChunkSize_ = Get(body.data(), 4);
            if (type == 3 && body.size() >= 4) {
                acknowledged_ = Get(body.data(), 4);
                acknowledgements_.push_back({acknowledged_, BytesSent()});
            }
            return true;
        }
    }
    return false;
}

// Drops every message until the named command arrives; false on timeout or close.
bool RawRtmpPeer::ReadUntilCommand(const std::string& wanted, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t type = 0;
    RtmpBytes body;
    while (ReadMessage(type, body, MsLeft(end))) {
        std::string name;
        double transaction = 0;
        if (type == kCommand && ParseCommandHead(body, name, transaction) && name == wanted)
            return true;
    }
    return false;
}

// Answers connect and createStream on chunk stream 3 and ignores other commands. With startPlay
// false it returns at play without answering, so the script can answer play itself.
bool RawRtmpPeer::AnswerUntilPlay(bool startPlay, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t type = 0;
    RtmpBytes body;
    while (ReadMessage(type, body, MsLeft(end))) {
        std::string name;
        double transaction = 0;
        if (type != kCommand || !ParseCommandHead(body, name, transaction))
            continue;
        if (name == "connect") {
            SendMessage(3, kCommand, 0,
                        ResultCommandBody(transaction, false, "NetConnection.Connect.Success"));
        } else if (name == "createStream") {
            SendMessage(3, kCommand, 0, ResultCommandBody(transaction, true, ""));
        } else if (name == "play") {
            if (!startPlay)
                return !closed_;
            // Chunk stream 5 is above 3, so SendMessage puts the onStatus on kStreamId.
            SendMessage(5, kCommand, 0, StatusCommandBody("onStatus", "NetStream.Play.Start"));
            // The client's last step of opening is its 0x1F user-control message; what is sent
            // from then on (a reset among it) cannot cut its open short.
            while (ReadMessage(type, body, MsLeft(end))) {
                if (type == 4 && body.size() >= 2 && body[0] == 0 && body[1] == 0x1F)
                    return true;
            }
            return false;
        }
    }
    return false;
}

// Restarts the pacing clock, so bytes sent earlier do not count against the new rate; 0 turns
// pacing off.
void RawRtmpPeer::SetRate(std::size_t bytesPerSecond) {
    rate_ = bytesPerSecond;
    paceStart_ = std::chrono::steady_clock::now();
    paced_ = 0;
}

// Waits up to timeoutMs for data, then reads messages while more is waiting at once. Each message
// can move acknowledged_ or the client's chunk size.
bool RawRtmpPeer::ReadWaiting(int timeoutMs) {
    std::uint8_t type = 0;
    RtmpBytes body;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    if (!ReadMessage(type, body, 5000))
        return false;
    while (!closed_ && poll(&p, 1, 0) > 0) {
        if (!ReadMessage(type, body, 5000))
            return false;
    }
    return true;
}

bool RawRtmpPeer::Send(const RtmpBytes& bytes) {
    if (closed_)
        return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        std::size_t n = bytes.size() - sent;
        if (window_ > 0) {
            // The client's acknowledgements that have come, then a wait while the window is full.
            if (!ReadWaiting(0) && closed_)
                return false;
            // Both counts are 32 bits, as RTMP acknowledgements are, so the difference stays right
            // after they wrap. With window 2500000, 2600000 sent and 500000 acknowledged, 400000
            // bytes may go.
            while (static_cast<std::uint32_t>(sent_) - acknowledged_ >= window_) {
                if (!ReadWaiting(30000))
                    return false;
            }
            n = std::min<std::size_t>(n, window_ - (static_cast<std::uint32_t>(sent_) - acknowledged_));
        }
        if (rate_ > 0) {
            // 10 ms of the rate at a time, each when the rate says it is due.
            n = std::min(n, std::max<std::size_t>(rate_ / 100, 1));
            // At 100000 bytes/s the pieces are 1000 bytes, and the one after 4000 paced bytes
            // waits until 40 ms after SetRate.
            std::this_thread::sleep_until(paceStart_ + std::chrono::microseconds(paced_ * 1000000 / rate_));
        }
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE. A
        // partial write counts only what went.
        const ssize_t w = send(fd_, bytes.data() + sent, n, MSG_NOSIGNAL);
        if (w <= 0) {
            closed_ = true;
            return false;
        }
        sent += static_cast<std::size_t>(w);
        sent_ += static_cast<std::uint64_t>(w);
        paced_ += static_cast<std::uint64_t>(w);
    }
    return true;
}

bool RawRtmpPeer::SendMessage(std::uint32_t chunkStream, std::uint8_t type, std::uint32_t timestamp,
                              const RtmpBytes& body) {
    // Chunk streams up to 3 carry stream 0 messages (control, connect, createStream); the rest
    // carry the play stream.
    const std::uint32_t streamId = chunkStream <= 3 ? 0 : kStreamId;
    return Send(RtmpChunks(chunkStream, type, timestamp, streamId, body, chunkSize_));
}

// Discards what arrives. True once the client has closed; false if it has not by the timeout.
bool RawRtmpPeer::WaitForClose(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t drop[4096];
    while (!closed_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0)
            return false;
        if (recv(fd_, drop, sizeof(drop), 0) <= 0)
            closed_ = true;
    }
    return true;
}

void RawRtmpPeer::Reset() {
    // Linger on with a zero timeout makes the close in Serve send a reset instead of a normal
    // close. Marking the peer closed makes later sends fail.
    const linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    closed_ = true;
}

RawRtmpServer::RawRtmpServer(std::string ip, int port) : ip_(std::move(ip)), port_(port) {}

RawRtmpServer::~RawRtmpServer() {
    Stop();
}

std::string RawRtmpServer::BaseUrl() const {
    return "rtmp://" + ip_ + ":" + std::to_string(port_) + "/live/";
}

void RawRtmpServer::SetGreeting(RtmpBytes bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    greeting_ = std::move(bytes);
}

void RawRtmpServer::SetScript(Script script) {
    std::lock_guard<std::mutex> guard(lock_);
    script_ = std::move(script);
}

bool RawRtmpServer::Start() {
    return loop_.Start(ip_, port_, 8, [this](int fd) { Serve(fd); });
}

void RawRtmpServer::Stop() {
    loop_.Stop();
}

// The fd is closed here after the script returns, whatever the outcome. finished_ also counts
// connections whose handshake failed, and a failed handshake never runs the script.
void RawRtmpServer::Serve(int fd) {
    ++connections_;
    RawRtmpPeer peer(fd);
    Script script;
    RtmpBytes greeting;
    {
        std::lock_guard<std::mutex> guard(lock_);
        script = script_;
        greeting = greeting_;
    }
    if (peer.Handshake(greeting, handshakeTrickleMs_.load()) && script)
        script(peer);
    close(fd);
    ++finished_;
}

}  // namespace testbed
