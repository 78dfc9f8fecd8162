/*
 * Opens IPv4 listening sockets and runs a thread that accepts connections and hands each one to a
 * callback, one at a time, on that same thread.
 */
#include "testbed/ListenSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testbed {

int ListenTcp(const std::string& ip, int port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    // Address reuse lets a listener bind a port whose earlier connections still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool AcceptLoop::Start(const std::string& ip, int port, int backlog, std::function<void(int fd)> serve) {
    // This is process-wide: writing to a closed peer then returns an error instead of killing the
    // process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);  // librtmp and the raw peers write with a plain send()
    listenFd_ = ListenTcp(ip, port, backlog);
    if (listenFd_ < 0)
        return false;
    stop_.store(false);
    thread_ = std::thread([this, serve = std::move(serve)] {
        while (!stop_.load()) {
            pollfd p{listenFd_, POLLIN, 0};
            // The 50 ms time-out bounds how long Stop waits for the loop to notice stop_ when no
            // connection arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
        }
    });
    return true;
}

void AcceptLoop::Stop() {
    stop_.store(true);
    // The thread is joined before the socket is closed, so it never polls or accepts on a closed
    // or reused descriptor.
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

}  // namespace testbed
