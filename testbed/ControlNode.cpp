/*
 * Runs a loopback TCP server for tests that plays a control node: one background thread (Run)
 * polls a wake pipe, the listening socket and every connection, and reads what arrives. The first
 * kNodeLoginSize bytes of a connection are kept as a login; after that, every kNodeFrameSize bytes
 * are kept as a frame. A frame can be answered with scripted frames, echoed as a heartbeat or used
 * to end the connection. State is shared under mutex_, and each connection's writes and final
 * close are serialised by its own writeMutex. Tests read the records and wait on changed_, which
 * Notify signals after each accept, parse, close and listener change.
 */
#include "testbed/ControlNode.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testbed {

namespace {

// The most one recv takes, and the size of ReadFrom's stack buffer, so a larger bytesPerRead_ is
// capped to 64 KiB.
constexpr std::size_t kReadChunk = 64 * 1024;
// The gap between pieces when SendOn splits a message into chunks.
constexpr auto kSplitPause = std::chrono::milliseconds(5);

// Little-endian: the bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t U32At(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Stops at the first zero byte, or takes all size bytes when there is none.
std::string TextUpToZero(const std::uint8_t* at, std::size_t size) {
    const std::uint8_t* end = std::find(at, at + size, 0);
    return std::string(at, end);
}

// Loops over partial sends. MSG_NOSIGNAL turns a peer's close into an error instead of SIGPIPE. A
// send that returns 0 counts as a failure, so the loop cannot spin.
bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The payload starts at byte 8 of the frame, so this reads frame bytes 8..11, where NodeFrameBytes
// puts code.
std::int32_t NodeFrame::First() const {
    return static_cast<std::int32_t>(U32At(payload.data()));
}

// Frame bytes 12..15, where NodeFrameBytes puts queueLength.
std::int32_t NodeFrame::Second() const {
    return static_cast<std::int32_t>(U32At(payload.data() + 4));
}

std::string NodeFrame::Text() const {
    return TextUpToZero(payload.data(), payload.size());
}

std::string NodeLogin::Magic() const {
    return std::string(bytes.begin(), bytes.begin() + 4);
}

std::uint32_t NodeLogin::Type() const {
    return U32At(bytes.data() + 4);
}

// The session is the text in login bytes 16..47, cut at its first zero.
std::string NodeLogin::Session() const {
    return TextUpToZero(bytes.data() + 16, 32);
}

NodeBytes NodeFrameBytes(std::uint32_t type, std::uint32_t code, std::uint32_t queueLength,
                         std::uint32_t queueMinutes) {
    // Bytes 4..7, which HandleBytes reads as the tick, are left zero, as are any bytes after 19.
    NodeBytes frame(kNodeFrameSize, 0);
    PutU32(frame.data(), type);
    PutU32(frame.data() + 8, code);
    PutU32(frame.data() + 12, queueLength);
    PutU32(frame.data() + 16, queueMinutes);
    return frame;
}

NodeBytes JoinFrames(const std::vector<NodeBytes>& frames) {
    NodeBytes joined;
    for (const NodeBytes& frame : frames)
        joined.insert(joined.end(), frame.begin(), frame.end());
    return joined;
}

// The state of one accepted client. It is held by shared_ptr so the poll loop and senders can keep
// using it after Stop or ReadFrom drops it from connections_. Once closed is set, SendOn refuses
// to write.
struct ControlNode::Connection {
    int index = 0;
    int fd = -1;
    std::mutex writeMutex;  // serialises the writes and the final close of fd
    bool closed = false;    // under writeMutex
    bool closing = false;   // under the node's mutex: the node has ended its side
    // Bytes received but not yet parsed into a login or a whole frame.
    NodeBytes input;
    bool loginSeen = false;
    // Counts frames only, not the login; closeAfterFrames_ is compared with it.
    int framesSeen = 0;
};

ControlNode::ControlNode() = default;

ControlNode::~ControlNode() {
    Stop();
}

bool ControlNode::Start(const std::string& address, std::uint16_t port) {
    Stop();
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || (ntohl(parsed.s_addr) >> 24) != 127)
        return false;
    address_ = address;
    port_ = port;
    int pipeFds[2];
    // The wake pipe is non-blocking, so Wake never blocks when the pipe is full and Run's drain
    // loop ends once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refuse_ = false;
        if (!OpenListener()) {
            ::close(wakeRead_);
            ::close(wakeWrite_);
            wakeRead_ = wakeWrite_ = -1;
            return false;
        }
    }
    // stop_ is cleared before the thread starts, so Run does not exit at once after an earlier
    // Stop.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ControlNode::Stop() {
    // A node that was never started, or was already stopped, has nothing to undo, so a second call
    // returns here.
    if (!thread_.joinable())
        return;
    stop_ = true;
    {
        // Unblocks writers stuck on a full socket.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& connection : connections_)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    Wake();
    thread_.join();
    // Every descriptor is closed after the join, so the poll loop never watches a closed
    // descriptor. Setting closed under writeMutex makes any later SendOn fail.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& connection : connections_) {
        std::lock_guard<std::mutex> write(connection->writeMutex);
        ::close(connection->fd);
        connection->closed = true;
    }
    connections_.clear();
    CloseListener();
    ::close(wakeRead_);
    ::close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    changed_.notify_all();
}

bool ControlNode::OpenListener() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // A size set on the listener before listen() is inherited by the sockets it accepts.
    if (receiveBuffer_ > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof(receiveBuffer_));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
    socklen_t length = sizeof(addr);
    // With port 0 the kernel picks a free port; getsockname reads it back into port_.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    listener_ = fd;
    listening_ = true;
    return true;
}

void ControlNode::CloseListener() {
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
    listening_ = false;
}

void ControlNode::Wake() {
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    }
}

void ControlNode::Notify() {
    changed_.notify_all();
}

// The poll layout is fds[0] for the wake pipe, then the listener if it is open, then one entry per
// connection, in the same order as polled. The 100 ms timeout means stop_ is checked even without
// a wake. A poll error other than EINTR ends the loop.
void ControlNode::Run() {
    while (!stop_) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<Connection>> polled;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The listener opens and closes only here, so poll never watches a closed descriptor.
            if (refuse_ && listening_) {
                CloseListener();
                Notify();
            } else if (!refuse_ && !listening_) {
                OpenListener();
                Notify();
            }
            fds.push_back({wakeRead_, POLLIN, 0});
            if (listening_)
                fds.push_back({listener_, POLLIN, 0});
            for (const auto& connection : connections_) {
                fds.push_back({connection->fd, POLLIN, 0});
                polled.push_back(connection);
            }
        }
        if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
            break;
        std::size_t next = 0;
        if (fds[next++].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof(drain)) > 0) {
            }
        }
        // The listener's entry exists only when fds has one more entry than the pipe plus the
        // connections. next is advanced only in that case, because the && skips the increment
        // otherwise.
        if (fds.size() > polled.size() + 1 && (fds[next++].revents & POLLIN))
            Accept();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (fds[next + i].revents & (POLLIN | POLLHUP | POLLERR))
                ReadFrom(polled[i]);
        }
    }
}

void ControlNode::Accept() {
    // The accepted socket is blocking; ReadFrom's MSG_DONTWAIT keeps its reads from waiting.
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiveBuffer_ > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof(receiveBuffer_));
    // Connection indices are 0, 1, 2, ... in order of acceptance and are never reused, even after
    // ClearRecords.
    connection->index = accepted_++;
    connections_.push_back(connection);
    Notify();
}

// bytesPerRead_ of 0 means a full kReadChunk per read. The pause runs on the poll thread, so it
// holds up reading for every connection, not just this one.
void ControlNode::ReadFrom(const std::shared_ptr<Connection>& connection) {
    std::size_t limit;
    std::chrono::milliseconds pause;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit = bytesPerRead_ > 0 ? bytesPerRead_ : kReadChunk;
        pause = readPause_;
    }
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = ::recv(connection->fd, buffer, std::min(limit, sizeof(buffer)), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // A return of 0 (the client closed) or a hard error removes the connection. fd is closed under
    // writeMutex so a concurrent SendOn sees closed instead of a reused descriptor.
    if (n <= 0) {
        // The client's end (or a broken connection): the connection is gone.
        std::lock_guard<std::mutex> lock(mutex_);
        {
            std::lock_guard<std::mutex> write(connection->writeMutex);
            ::close(connection->fd);
            connection->closed = true;
        }
        connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                           connections_.end());
        Notify();
        return;
    }
    connection->input.insert(connection->input.end(), buffer, buffer + n);
    HandleBytes(connection);
    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
}

// Parses under mutex_ but calls the observer and sends the answers after releasing it. This lets
// the observer call the node's own methods, and a send that blocks on a full socket does not stall
// other callers.
void ControlNode::HandleBytes(const std::shared_ptr<Connection>& connection) {
    std::vector<NodeFrame> received;
    std::vector<NodeBytes> answers;
    std::function<void(const NodeFrame&)> observer;
    bool close = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        NodeBytes& input = connection->input;
        std::size_t used = 0;
        // All logins and frames parsed from one read share this arrival time.
        const auto now = std::chrono::steady_clock::now();
        while (!connection->closing && !close) {
            if (!connection->loginSeen) {
                // used never passes input.size(), so this subtraction cannot wrap.
                if (input.size() - used < kNodeLoginSize)
                    break;
                NodeLogin login;
                login.connection = connection->index;
                std::copy_n(input.begin() + used, kNodeLoginSize, login.bytes.begin());
                login.arrival = now;
                logins_.push_back(login);
                used += kNodeLoginSize;
                connection->loginSeen = true;
            } else {
                if (input.size() - used < kNodeFrameSize)
                    break;
                NodeFrame frame;
                frame.connection = connection->index;
                frame.type = U32At(input.data() + used);
                frame.tick = U32At(input.data() + used + 4);
                std::copy_n(input.begin() + used + 8, frame.payload.size(), frame.payload.begin());
                frame.arrival = now;
                used += kNodeFrameSize;
                frames_.push_back(frame);
                received.push_back(frame);
                ++connection->framesSeen;
                if (frame.type == kNodeSelectPad) {
                    const std::vector<NodeBytes> answer =
                        selectHandler_ ? selectHandler_(frame.Text()) : selectAnswer_;
                    answers.insert(answers.end(), answer.begin(), answer.end());
                }
                if (frame.type == kNodeHeartbeat && answerHeartbeats_)
                    answers.push_back(NodeFrameBytes(kNodeHeartbeat));
            }
            // This is also checked right after the login. With closeAfterFrames_ 0, framesSeen is
            // 0 >= 0, so the connection begins closing before any frame is read. Bytes left
            // unparsed when the loop stops stay in input and are dropped on the next read, because
            // closing is set by then.
            if (closeAfterFrames_ >= 0 && connection->framesSeen >= closeAfterFrames_)
                close = true;
        }
        // A closing connection's bytes are read and dropped until the client's end arrives.
        if (connection->closing)
            used = input.size();
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
        observer = observer_;
        Notify();
    }
    if (observer) {
        for (const NodeFrame& frame : received)
            observer(frame);
    }
    for (const NodeBytes& answer : answers)
        SendOn(connection, answer, 0);
    if (close)
        BeginClose(connection);
}

// writeMutex is held through all pieces, so two sends on one connection never interleave. Example:
// 20 bytes with chunk 8 go out as 8, 8 and 4 bytes with two 5 ms pauses.
bool ControlNode::SendOn(const std::shared_ptr<Connection>& connection, const NodeBytes& bytes,
                         std::size_t chunk) {
    std::lock_guard<std::mutex> write(connection->writeMutex);
    if (connection->closed)
        return false;
    if (chunk == 0 || chunk >= bytes.size())
        return SendAll(connection->fd, bytes.data(), bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        if (at > 0)
            std::this_thread::sleep_for(kSplitPause);
        if (!SendAll(connection->fd, bytes.data() + at, std::min(chunk, bytes.size() - at)))
            return false;
    }
    return true;
}

void ControlNode::BeginClose(const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // closing is set once, so only the first caller shuts down the socket.
        if (connection->closing)
            return;
        connection->closing = true;
    }
    // Only the sending side: the client sees a clean end of stream (not a reset for unread bytes),
    // and the descriptor is closed once the client's own end arrives.
    std::lock_guard<std::mutex> write(connection->writeMutex);
    if (!connection->closed)
        ::shutdown(connection->fd, SHUT_WR);
}

bool ControlNode::Send(const NodeBytes& bytes, std::size_t chunk) {
    std::shared_ptr<Connection> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The newest connection that is not closing is chosen; with none, Send returns false.
        for (auto it = connections_.rbegin(); it != connections_.rend() && !target; ++it) {
            if (!(*it)->closing)
                target = *it;
        }
    }
    return target && SendOn(target, bytes, chunk);
}

void ControlNode::CloseConnections() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open = connections_;
    }
    for (const auto& connection : open)
        BeginClose(connection);
}

void ControlNode::SetSelectAnswer(std::vector<NodeBytes> frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    selectAnswer_ = std::move(frames);
    selectHandler_ = nullptr;
}

void ControlNode::SetSelectHandler(std::function<std::vector<NodeBytes>(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    selectHandler_ = std::move(handler);
    selectAnswer_.clear();
}

void ControlNode::SetAnswerHeartbeats(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerHeartbeats_ = answer;
}

void ControlNode::SetCloseAfterFrames(int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeAfterFrames_ = frames;
}

void ControlNode::SetRefuse(bool refuse) {
    std::unique_lock<std::mutex> lock(mutex_);
    refuse_ = refuse;
    // On a node that is not running, only the flag is stored.
    if (!thread_.joinable())
        return;
    lock.unlock();
    Wake();
    lock.lock();
    // Waits until Run has opened or closed the listener to match refuse_, or the node stops, for
    // at most 10 seconds. The wait's result is not returned.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return listening_ == !refuse_ || stop_; });
}

void ControlNode::SetSlowReading(std::size_t bytesPerRead, std::chrono::milliseconds pause,
                                 int receiveBuffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesPerRead_ = bytesPerRead;
    readPause_ = pause;
    receiveBuffer_ = receiveBuffer;
    // New connections inherit the listener's buffer size from their first packet on.
    if (receiveBuffer <= 0)
        return;
    if (listener_ >= 0)
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // A tiny window opens only at the sender's zero-window probes: what a client queued behind one
    // would take minutes to arrive.
    for (const auto& connection : connections_)
        ::setsockopt(connection->fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
}

void ControlNode::SetFrameObserver(std::function<void(const NodeFrame&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<NodeLogin> ControlNode::Logins() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

std::vector<NodeFrame> ControlNode::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::vector<NodeFrame> ControlNode::FramesOfType(std::uint32_t type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<NodeFrame> out;
    std::copy_if(frames_.begin(), frames_.end(), std::back_inserter(out),
                 [type](const NodeFrame& f) { return f.type == type; });
    return out;
}

int ControlNode::AcceptedConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int ControlNode::OpenConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(connections_.size());
}

void ControlNode::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    logins_.clear();
    frames_.clear();
}

// done() is called without mutex_ held, so it may call Logins, Frames or the other accessors.
// Between checks this waits for a Notify or 10 ms, whichever comes first. It returns false only
// when done() is still false after the deadline.
bool ControlNode::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testbed
