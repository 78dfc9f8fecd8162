// A listening TCP socket on one loopback address, for the testbed's own raw servers.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testbed {

// The listening socket (close-on-exec, address reuse on), or -1.
int ListenTcp(const std::string& ip, int port, int backlog);

// A listening socket and the thread that takes its connections one at a time, until Stop: each is
// handed to serve on that thread, and serve closes it.
class AcceptLoop {
public:
    AcceptLoop() = default;
    ~AcceptLoop() { Stop(); }
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    bool Start(const std::string& ip, int port, int backlog, std::function<void(int fd)> serve);
    // Waits for the connection being served (serve looks at Stopping) and closes the socket.
    void Stop();
    bool Stopping() const { return stop_.load(); }

private:
    int listenFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace testbed
