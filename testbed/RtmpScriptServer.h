// A small scripted RTMP server for what the real video server will not do on demand: it records the
// client's user-control messages byte for byte, and sends statuses, stalls, messages cut short, bad
// video tags and deeply nested AMF. One client at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RTMP;

#include "testbed/ListenSocket.h"

namespace testbed {

class RtmpScriptPeer;

class RtmpScriptServer {
public:
    // A message from the client as it arrived.
    struct Received {
        int channel = 0;
        int headerType = 0;
        std::uint8_t type = 0;
        std::vector<std::uint8_t> body;
    };
    using Action = std::function<void(RtmpScriptPeer&)>;

    RtmpScriptServer(std::string ip, int port);
    ~RtmpScriptServer();
    RtmpScriptServer(const RtmpScriptServer&) = delete;
    RtmpScriptServer& operator=(const RtmpScriptServer&) = delete;

    bool Start();
    void Stop();
    std::string BaseUrl() const;

    // Runs on the server's thread once the client plays (or at once when it already does).
    void Post(Action action);
    // Every user-control message (type 4) the client sent.
    std::vector<Received> UserControl() const;
    bool Playing() const { return playing_.load(); }
    // While playing and idle, an "onStatus" "NetStream.Info.Alive" every ms (0: never), so the client's
    // reads do not time out.
    void SetKeepAlive(int ms) { keepAliveMs_.store(ms); }
    // Answers "play" with "NetStream.Play.StreamNotFound" instead of starting the stream.
    void SetRefusePlay(bool refuse) { refusePlay_.store(refuse); }
    int Connections() const { return connections_.load(); }

private:
    friend class RtmpScriptPeer;
    void Serve(int fd);
    void Record(const Received& message);

    std::string ip_;
    int port_;
    std::atomic<bool> playing_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> keepAliveMs_{0};
    std::atomic<bool> refusePlay_{false};
    mutable std::mutex lock_;
    std::deque<Action> actions_;
    std::vector<Received> userControl_;  // Last: its thread uses the members above.
    AcceptLoop loop_;
};

// What an action can do with the connected client.
class RtmpScriptPeer {
public:
    void SendStatus(const std::string& code);
    void SendCommand(const std::vector<std::uint8_t>& amf);  // a type-20 message with that body
    void SendVideo(std::uint32_t timestamp, const std::vector<std::uint8_t>& tag);
    // A media message of any type on the video's chunk stream (an aggregate, say).
    void SendMedia(std::uint8_t type, std::uint32_t timestamp, const std::vector<std::uint8_t>& body);
    // A video message whose header announces `announced` bytes of which only `sent` follow; the rest never
    // comes (the connection stays open).
    void SendCutShort(std::uint32_t announced, std::uint32_t sent);
    // Reads and records the client's messages for ms, sending nothing.
    void Listen(int ms);
    // Sends a ping request and reads until the client answers it: the client has then read and handled
    // everything sent before. False when the connection closed or no answer came within timeoutMs.
    bool RoundTrip(int timeoutMs);
    // Closes the connection.
    void Close();

private:
    friend class RtmpScriptServer;
    RtmpScriptPeer(RtmpScriptServer& server, RTMP* r) : server_(server), r_(r) {}
    bool ReadOne(int timeoutMs);
    void HandleCommand(const std::vector<std::uint8_t>& body);

    RtmpScriptServer& server_;
    RTMP* r_;
    bool closed_ = false;
    std::uint32_t pings_ = 0;
    std::uint32_t lastPong_ = 0;
};

// The command name and transaction id at the start of an AMF0 command body.
bool ParseCommandHead(const std::vector<std::uint8_t>& body, std::string& name, double& transaction);
// "_result" for a transaction: null, then the stream id 1 (createStream) or a status object {level, code}.
std::vector<std::uint8_t> ResultCommandBody(double transaction, bool withStreamId, const std::string& code);
// An AMF0 command body: the name, transaction id 0, null, an object {level, code}.
std::vector<std::uint8_t> StatusCommandBody(const std::string& name, const std::string& code);
// An "onStatus" command whose information object is {code: v}, v given as its AMF bytes (any bytes).
std::vector<std::uint8_t> StatusCommandWithCode(const std::vector<std::uint8_t>& value);
// An "onStatus" command whose information object is nested depth objects deep.
std::vector<std::uint8_t> NestedCommandBody(int depth);

}  // namespace testbed
