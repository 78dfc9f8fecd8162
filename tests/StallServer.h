// A server of the tests' own that takes connections, reads what comes and answers nothing: the peer a
// client waits on until it gives up.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stall_test {

// A server that takes connections and answers nothing. With a first reply, it answers the first
// request of each connection with it (keeping the connection) and nothing after: a kept connection
// that stalls. Released, it drops what it holds and every connection that comes later.
class StallServer {
public:
    // Stops the thread and closes every descriptor.
    ~StallServer() { Stop(); }

    // SO_REUSEADDR lets a test bind a port that an earlier test has just closed. On failure the
    // descriptors already opened stay set, and Stop closes them.
    bool Start(const std::string& address, int port, std::string firstReply = std::string()) {
        firstReply_ = std::move(firstReply);
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        const int yes = 1;
        if (listen_ < 0 || ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
            ::bind(listen_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listen_, 16) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // Byte 0 on the pipe ends Run, whereas Release sends byte 1. The descriptors are reset to -1
    // so a second Stop does nothing, and a failed Start only has its descriptors closed.
    void Stop() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!::write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : {listen_, stop_[0], stop_[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        listen_ = stop_[0] = stop_[1] = -1;
    }
    // Drops the connections held and, from now on, every new one at once.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        const char byte = 1;
        (void)!::write(stop_[1], &byte, 1);
    }
    // Requests that got no answer (for a server without a first reply: connections).
    int Stalled() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stalled_;
    }
    // Bounded at 30 seconds; false when fewer than count stalls arrived by then.
    bool WaitForStalled(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return stalled_ >= count; });
    }

private:
    // received keeps every byte read so far; requests counts the whole requests already handled.
    struct Connection {
        int fd;
        std::string received;
        int requests = 0;
    };

    // The requests whose header and body are in: a request is its header plus Content-Length bytes.
    static int WholeRequests(const std::string& text) {
        int count = 0;
        for (std::size_t at = 0;;) {
            const std::size_t end = text.find("\r\n\r\n", at);
            if (end == std::string::npos)
                return count;
            std::size_t length = 0;
            const std::size_t field = text.find("Content-Length: ", at);
            if (field != std::string::npos && field < end)
                length = std::strtoul(text.c_str() + field + 16, nullptr, 10);
            if (text.size() < end + 4 + length)
                return count;
            ++count;
            at = end + 4 + length;
        }
    }

    // The poll set is rebuilt every round: the listener at 0, the pipe at 1, then one entry per
    // connection from 2.
    void Run() {
        std::vector<Connection> connections;
        for (;;) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            for (const Connection& c : connections)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            // One byte is read per wake-up; only byte 0 ends the loop.
            if (fds[1].revents != 0) {
                char byte = 0;
                if (::read(stop_[0], &byte, 1) == 1 && byte == 0)
                    break;
            }
            // Read once per round, so one round acts on a single value.
            bool released = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                released = released_;
            }
            if (fds[0].revents != 0) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                // After Release, new connections are closed at once. Without a first reply, each
                // accepted connection counts as one stall.
                if (fd >= 0 && released) {
                    ::close(fd);
                } else if (fd >= 0) {
                    connections.push_back(Connection{fd, std::string()});
                    if (firstReply_.empty())
                        Count(1);
                }
            }
            for (std::size_t i = 0; i < connections.size(); ++i) {
                // Connections accepted in this round have no poll entry yet and are skipped until
                // the next one.
                if (i + 2 >= fds.size() || fds[i + 2].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(connections[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    connections[i].received.append(buffer, static_cast<std::size_t>(n));
                // End of stream or a read error marks the connection, which is erased after the
                // loop.
                if (n <= 0) {
                    ::close(connections[i].fd);
                    connections[i].fd = -1;
                    continue;
                }
                if (firstReply_.empty())
                    continue;
                // Only the first whole request gets the reply; each later one adds a stall. Two
                // requests in one read give the reply and one stall.
                const int whole = WholeRequests(connections[i].received);
                for (; connections[i].requests < whole; ++connections[i].requests) {
                    if (connections[i].requests == 0) {
                        const std::string reply =
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(firstReply_.size()) + "\r\n\r\n" + firstReply_;
                        (void)!::write(connections[i].fd, reply.data(), reply.size());
                    } else {
                        Count(1);
                    }
                }
            }
            // Marked connections are erased only after the index loop, keeping i aligned with fds.
            std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
            // Once released, every held connection is closed on each round.
            if (released) {
                for (const Connection& c : connections)
                    ::close(c.fd);
                connections.clear();
            }
        }
        for (const Connection& c : connections)
            ::close(c.fd);
    }
    // Waiters are notified after the lock is released.
    void Count(int more) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stalled_ += more;
        }
        changed_.notify_all();
    }

    std::string firstReply_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    // mutable so that the const Stalled can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Never reset: once released, the server refuses connections until it is stopped.
    bool released_ = false;
    int stalled_ = 0;
};

}  // namespace stall_test
