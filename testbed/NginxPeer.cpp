/*
 * Runs nginx as a TLS peer. Start writes a configuration into a fresh temporary prefix folder,
 * spawns nginx there and polls until its port accepts a TCP connection. Stop ends the process,
 * keeps the error log's text and deletes the folder. Log and Requests read the files nginx writes
 * in that folder. After Stop, Log returns the saved text and Requests finds no file.
 */
#include "testbed/NginxPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testbed {

namespace {

// Returns the first executable path among fixed install locations, or an empty string, which
// HaveNginx and Start take to mean not installed.
std::string NginxProgram() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// This is a plain TCP connect with no TLS handshake, so success shows only that nginx is
// listening.
bool Accepts(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

std::string Config(const NginxOptions& o, const std::string& prefix) {
    std::ostringstream c;
    // With no daemon and no master process, nginx stays the one spawned process, so the pid from
    // posix_spawn is the one Stop signals and waits for.
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/error.log info;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n  log_format peer '$connection $uri $status';\n"
      << "  access_log " << prefix << "/access.log peer;\n";
    // Putting the temp paths inside the prefix means nginx needs none of its built-in system
    // folders.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c << "  " << temp << "_temp_path " << prefix << "/" << temp << ";\n";
    c << "  server {\n    listen " << o.address << ":" << o.port << " ssl;\n"
      << "    ssl_certificate " << o.certFile << ";\n    ssl_certificate_key " << o.keyFile << ";\n"
      << "    ssl_client_certificate " << o.clientCaFile << ";\n    ssl_verify_client on;\n"
      << "    default_type application/json;\n";
    for (const NginxRoute& r : o.routes) {
        c << "    location = " << r.path << " { return " << r.status;
        // Status 444 takes no body. Any other status returns the body in single quotes, for
        // example location = /a { return 200 '{}'; }.
        if (r.status != 444)
            c << " '" << r.body << "'";
        c << "; }\n";
    }
    c << "  }\n}\n";
    return c.str();
}

}  // namespace

bool HaveNginx() {
    return !NginxProgram().empty();
}

NginxPeer::~NginxPeer() {
    Stop();
}

bool NginxPeer::Start(const NginxOptions& options) {
    // Stopping first ends any peer left from an earlier Start and removes its folder.
    Stop();
    const std::string program = NginxProgram();
    if (program.empty()) {
        log_ = "nginx not installed";
        return false;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-nginx-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return false;
    prefix_ = pattern;
    std::ofstream(prefix_ + "/nginx.conf") << Config(options, prefix_);

    // "-e" sends errors that nginx logs before it reads its configuration into the prefix as well,
    // so Log shows them.
    std::vector<std::string> args = {
        program, "-p", prefix_ + "/", "-c", prefix_ + "/nginx.conf", "-e", prefix_ + "/error.log"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        Stop();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG tells an nginx that has exited apart from one still starting up, so an exit ends
        // the wait early instead of running out the 10 s.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // ended: a bad configuration or a port in use
            break;
        }
        if (Accepts(options.address, options.port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

std::string NginxPeer::Log() const {
    if (!log_.empty())
        return log_;
    std::ifstream in(prefix_ + "/error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> NginxPeer::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(prefix_ + "/access.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void NginxPeer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // The log is copied into log_ before the folder is removed, so Log still reports start-up
    // failures after Start has cleaned up.
    if (!prefix_.empty()) {
        std::ifstream in(prefix_ + "/error.log");
        std::ostringstream text;
        text << in.rdbuf();
        log_ = text.str();
        std::error_code ignored;
        std::filesystem::remove_all(prefix_, ignored);
        prefix_.clear();
    }
}

}  // namespace testbed
