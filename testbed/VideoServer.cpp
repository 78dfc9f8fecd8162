/*
 * Runs nginx with its RTMP module as a child process serving one live application at the given
 * address, with its configuration, pid file and error log under prefix_. Start writes the
 * configuration, spawns nginx and polls until the port accepts connections; Stop terminates the
 * child and reaps it.
 */
#include "testbed/VideoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testbed {

namespace {

constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

// A plain TCP connect used as the readiness probe; the socket is closed right away.
bool Accepts(const std::string& ip, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

VideoServer::VideoServer(std::string ip, int port, std::string prefix)
    : ip_(std::move(ip)), port_(port), prefix_(std::move(prefix)) {}

VideoServer::~VideoServer() {
    Stop();
}

// The path ends in the "live" application of the generated configuration.
std::string VideoServer::BaseUrl() const {
    return "rtmp://" + ip_ + ":" + std::to_string(port_) + "/live/";
}

std::string VideoServer::ErrorLog() const {
    std::ifstream in(prefix_ + "/error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool VideoServer::Start() {
    // A running child counts as started: a second Start writes nothing and spawns nothing.
    if (pid_ > 0)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(prefix_ + "/logs", ec);
    const std::string conf = prefix_ + "/nginx.conf";
    {
        std::ofstream out(conf, std::ios::trunc);
        // max_message: the default 1M drops large key frames. chunk_size as the client expects.
        out << "load_module " << kModule << ";\n"
            << "daemon off;\nmaster_process on;\nworker_processes 1;\n"
            << "error_log " << prefix_ << "/error.log info;\n"
            << "pid " << prefix_ << "/nginx.pid;\n"
            << "events { worker_connections 128; }\n"
            << "rtmp {\n  server {\n    listen " << ip_ << ":" << port_ << ";\n"
            << "    chunk_size 4096;\n    max_message 16M;\n"
            << "    application live {\n      live on;\n      record off;\n    }\n  }\n}\n";
        if (!out)
            return false;
    }
    std::vector<std::string> args = {"nginx", "-p", prefix_ + "/", "-c", conf, "-e", prefix_ + "/error.log"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks nginx up on PATH and passes this process's environment.
    if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s: an exited child means failure, an accepted connection
    // means ready, and a timeout stops the child.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: a bad configuration or the address is taken
            return false;
        }
        if (Accepts(ip_, port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void VideoServer::Stop() {
    if (pid_ <= 0)
        return;
    // SIGTERM first, with 5 s to exit, polled every 10 ms; then SIGKILL and a blocking wait, so
    // the child is reaped either way.
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

}  // namespace testbed
