// The video server of the simulated service: nginx with its RTMP module, started with a generated
// configuration on a loopback address and a prefix folder of its own.
#pragma once

#include <sys/types.h>

#include <string>

namespace testbed {

class VideoServer {
public:
    // prefix: a folder for the configuration, logs and pid file (made when missing).
    VideoServer(std::string ip, int port, std::string prefix);
    ~VideoServer();
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;

    // Starts nginx and waits (bounded) until it accepts connections. False when it does not come up.
    bool Start();
    void Stop();
    bool Running() const { return pid_ > 0; }

    // "rtmp://ip:port/live/": the pads' videoUrl; a stream name follows it.
    std::string BaseUrl() const;
    const std::string& Ip() const { return ip_; }
    int Port() const { return port_; }
    std::string ErrorLog() const;

private:
    std::string ip_;
    int port_;
    std::string prefix_;
    pid_t pid_ = -1;
};

}  // namespace testbed
