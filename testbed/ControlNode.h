// The simulated control node: a TCP server on a loopback address that speaks the control link's
// frames on its own (a 48-byte login, then 40-byte frames both ways). It records what it receives and
// is scripted by tests: answers to the pad selection, frames sent whole, split or joined, closing after
// a number of frames, refusing connections, reading slowly, staying silent.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

constexpr std::size_t kNodeLoginSize = 48;
constexpr std::size_t kNodeFrameSize = 40;

// Frame types and pad states as the node uses them.
enum : std::uint32_t {
    kNodeHeartbeat = 0x00000000,
    kNodeSession = 0x00000001,
    kNodeLogin = 0x00010000,
    kNodeSelectPad = 0x00010001,
    kNodeSetQuality = 0x80000002,
    kNodePointerDown = 0x80200001,
    kNodePointerUp = 0x80200002,
    kNodePointerMove = 0x80200003,
    kNodeKeyDown = 0x80300001,
    kNodeKeyUp = 0x80300002,
    kNodeStartVideo = 0xFF000001,
    kNodeVideoServerFault = 0xFF000002,
};

using NodeBytes = std::vector<std::uint8_t>;

// One 40-byte frame the node received.
struct NodeFrame {
    int connection = 0;  // 0, 1, ... in the order the node accepted the connections
    std::uint32_t type = 0;
    std::uint32_t tick = 0;
    std::array<std::uint8_t, 32> payload{};
    std::chrono::steady_clock::time_point arrival;

    std::int32_t First() const;   // i32 at offset 8 (x, key code, quality)
    std::int32_t Second() const;  // i32 at offset 12 (y, key argument)
    std::string Text() const;     // the payload up to its first zero byte (the pad code)
};

// The 48-byte login of a connection.
struct NodeLogin {
    int connection = 0;
    std::array<std::uint8_t, kNodeLoginSize> bytes{};
    std::chrono::steady_clock::time_point arrival;

    std::string Magic() const;
    std::uint32_t Type() const;
    std::string Session() const;  // bytes 16-47 up to the first zero byte
};

// A node-to-client frame: type, code (offset 8), queue length (12), queue minutes (16).
NodeBytes NodeFrameBytes(std::uint32_t type, std::uint32_t code = 0, std::uint32_t queueLength = 0,
                         std::uint32_t queueMinutes = 0);
// Several frames joined into one buffer.
NodeBytes JoinFrames(const std::vector<NodeBytes>& frames);

class ControlNode {
public:
    ControlNode();
    ~ControlNode();  // stops
    ControlNode(const ControlNode&) = delete;
    ControlNode& operator=(const ControlNode&) = delete;

    // Listens on a loopback address (127.x.y.z); port 0 takes a free one. False when it cannot.
    bool Start(const std::string& address, std::uint16_t port = 0);
    void Stop();
    const std::string& Address() const { return address_; }
    std::uint16_t Port() const { return port_; }

    // Sent whole (one write) on the connection after every CMD_SELECT_PAD it receives; none by default.
    // Replaces a select handler.
    void SetSelectAnswer(std::vector<NodeBytes> frames);
    // The answer to each CMD_SELECT_PAD chosen by its pad code, as a live node decides by the pad's
    // state; called on the node's thread with the node's lock held (it must not call the node).
    // Replaces a fixed answer; an empty function restores none.
    void SetSelectHandler(std::function<std::vector<NodeBytes>(const std::string& padCode)> handler);
    // Answer each heartbeat with a frame of no effect (on by default, as a real node keeps an idle link
    // alive); off, the node stays silent and the client's read time-out ends the connection.
    void SetAnswerHeartbeats(bool answer);
    // Close every connection once it has brought this many frames after its login; -1 (default) never.
    void SetCloseAfterFrames(int frames);
    // Refuse connections (the listening socket is closed until refusing ends). Takes effect at once.
    void SetRefuse(bool refuse);
    // Read slowly: at most bytesPerRead at a time, a pause after each read, and a small receive
    // buffer, so the client's writes back up. 0 / 0 / 0: normal reading; a receive buffer given
    // (> 0) applies to the open connections as well as to those accepted from now on.
    void SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause, int receiveBuffer);
    // Called on the node's thread for every frame received, after it has been recorded.
    void SetFrameObserver(std::function<void(const NodeFrame&)> observer);

    // Sends bytes on the newest open connection: in writes of chunk bytes (0: one write) with a short
    // pause between them, so that each arrives in a read of its own. False without a connection or
    // when the connection broke.
    bool Send(const NodeBytes& bytes, std::size_t chunk = 0);
    // Closes every open connection (the client sees the end of the stream).
    void CloseConnections();

    std::vector<NodeLogin> Logins() const;
    std::vector<NodeFrame> Frames() const;
    std::vector<NodeFrame> FramesOfType(std::uint32_t type) const;
    int AcceptedConnections() const;
    int OpenConnections() const;
    void ClearRecords();
    // Waits until done() holds (checked after every event and every 10 ms) or the time is up.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

private:
    struct Connection;

    void Run();
    bool OpenListener();
    void CloseListener();
    void Accept();
    void ReadFrom(const std::shared_ptr<Connection>& connection);
    void HandleBytes(const std::shared_ptr<Connection>& connection);
    bool SendOn(const std::shared_ptr<Connection>& connection, const NodeBytes& bytes, std::size_t chunk);
    void BeginClose(const std::shared_ptr<Connection>& connection);
    void Wake();
    void Notify();

    std::string address_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<NodeLogin> logins_;
    std::vector<NodeFrame> frames_;
    std::vector<NodeBytes> selectAnswer_;
    std::function<std::vector<NodeBytes>(const std::string&)> selectHandler_;
    std::function<void(const NodeFrame&)> observer_;
    bool answerHeartbeats_ = true;
    int closeAfterFrames_ = -1;
    bool refuse_ = false;
    bool listening_ = false;
    std::size_t bytesPerRead_ = 0;
    std::chrono::milliseconds readPause_{0};
    int receiveBuffer_ = 0;
    int accepted_ = 0;
};

}  // namespace testbed
