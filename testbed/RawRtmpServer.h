// An RTMP server written from the protocol for the video server's faults: it does the handshake
// itself, answers the client's commands as a server does, and then sends whatever bytes a script
// gives it, well-formed or not. One client at a time; each connection runs the script on the server's
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/ListenSocket.h"

namespace testbed {

using RtmpBytes = std::vector<std::uint8_t>;

// A whole message as chunks of chunkSize: a full header on chunkStream, then type-3 headers (with the
// extended time stamp again when the first header had one).
RtmpBytes RtmpChunks(std::uint32_t chunkStream, std::uint8_t type, std::uint32_t timestamp,
                     std::uint32_t streamId, const RtmpBytes& body, std::uint32_t chunkSize = 128);
// Protocol control and user control messages on chunk stream 2.
RtmpBytes RtmpSetChunkSize(std::uint32_t size);
RtmpBytes RtmpPing(std::uint32_t value);

class RawRtmpPeer {
public:
    static constexpr std::uint32_t kStreamId = 1;

    // Reads the client's commands and answers connect and createStream; answers play with
    // "NetStream.Play.Start" and returns once the client's 0x1F message came (it has opened) when
    // startPlay, else returns once play came. False when the client went away or said nothing for
    // timeoutMs.
    bool AnswerUntilPlay(bool startPlay = true, int timeoutMs = 5000);
    // Reads the client's messages until connect came (and answers nothing).
    bool ReadUntilCommand(const std::string& name, int timeoutMs = 5000);
    bool Send(const RtmpBytes& bytes);
    // A whole message, chunked at the size this server told the client (128 until SetChunkSize).
    bool SendMessage(std::uint32_t chunkStream, std::uint8_t type, std::uint32_t timestamp,
                     const RtmpBytes& body);
    void SetChunkSize(std::uint32_t size) { chunkSize_ = size; }
    // Flow as servers bound it: with a window, at most window bytes go out beyond the client's last
    // acknowledgement, and a send waits (reading the client's messages) until one makes room; 0 for
    // none. The window is this side's alone: the client learns one only from a message the script sends.
    // WaitForClose drops the client's bytes unread, acknowledgements among them: end the window first.
    void SetWindow(std::uint32_t window) { window_ = window; }
    // Sends at a steady bytesPerSecond from now on (0: as fast as the connection takes them).
    void SetRate(std::size_t bytesPerSecond);
    // Every byte this side sent, the handshake's included, modulo 2^32 as acknowledgements count.
    std::uint32_t BytesSent() const { return static_cast<std::uint32_t>(sent_); }
    // The client's acknowledgements read so far: the sequence number and what had been sent by then.
    struct Acknowledgement {
        std::uint32_t sequence;
        std::uint32_t sent;
    };
    const std::vector<Acknowledgement>& Acknowledgements() const { return acknowledgements_; }
    // Reads and drops what the client sends until it closes the connection: true when it did
    // within timeoutMs.
    bool WaitForClose(int timeoutMs);
    // Ends the connection with a reset instead of a close.
    void Reset();
    bool Closed() const { return closed_; }

private:
    friend class RawRtmpServer;
    explicit RawRtmpPeer(int fd) : fd_(fd) {}
    bool Handshake(const RtmpBytes& greeting, int trickleMs);
    bool ReadExact(std::uint8_t* data, std::size_t size, int timeoutMs);
    // One whole message from the client; false when the connection ended or nothing came.
    bool ReadMessage(std::uint8_t& type, RtmpBytes& body, int timeoutMs);
    // Reads the client's messages that have come (a whole message once its first byte is in), or
    // waits for one up to timeoutMs; false when the connection ended or nothing came in time.
    bool ReadWaiting(int timeoutMs);

    struct Incoming {
        std::uint32_t length = 0;
        std::uint8_t type = 0;
        RtmpBytes body;
    };
    int fd_;
    bool closed_ = false;
    std::uint32_t chunkSize_ = 128;
    std::uint32_t clientChunkSize_ = 128;
    std::map<std::uint32_t, Incoming> incoming_;
    std::uint64_t sent_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t acknowledged_ = 0;
    std::vector<Acknowledgement> acknowledgements_;
    std::size_t rate_ = 0;
    std::chrono::steady_clock::time_point paceStart_;
    std::uint64_t paced_ = 0;
};

class RawRtmpServer {
public:
    using Script = std::function<void(RawRtmpPeer&)>;

    RawRtmpServer(std::string ip, int port);
    ~RawRtmpServer();
    RawRtmpServer(const RawRtmpServer&) = delete;
    RawRtmpServer& operator=(const RawRtmpServer&) = delete;

    bool Start();
    void Stop();
    std::string BaseUrl() const;
    // Runs for every connection after the handshake; the connection is closed when it returns.
    void SetScript(Script script);
    // Bytes sent in the same write as the handshake's answer, before the client's C2 came.
    void SetGreeting(RtmpBytes bytes);
    // Sends the handshake's answer one byte every ms (0: at once).
    void SetHandshakeTrickle(int ms) { handshakeTrickleMs_.store(ms); }
    int Connections() const { return connections_.load(); }
    // Connections whose script has returned.
    int Finished() const { return finished_.load(); }

private:
    void Serve(int fd);

    std::string ip_;
    int port_;
    std::atomic<int> connections_{0};
    std::atomic<int> finished_{0};
    std::atomic<int> handshakeTrickleMs_{0};
    mutable std::mutex lock_;
    Script script_;
    RtmpBytes greeting_;  // Last: its thread uses the members above.
    AcceptLoop loop_;
};

}  // namespace testbed
