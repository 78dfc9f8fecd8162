// nginx as the HTTPS peer of the API client: started on a loopback address with its own prefix folder
// and a generated configuration, serving fixed replies per path, requiring a client certificate of the
// given CA (ssl_verify_client on). A real server nobody here wrote, for what the testbed cannot show.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testbed {

struct NginxRoute {
    std::string path;  // exact location, e.g. "/marloauth/user/getKey.html"
    int status = 200;  // 444: nginx closes the connection without a reply
    std::string body;  // sent as application/json; must not hold a single quote
};

struct NginxOptions {
    std::string address;  // a loopback address, 127.x.y.z
    int port = 8443;
    std::string certFile;      // the server's certificate (PEM)
    std::string keyFile;       // its key (PEM, unencrypted)
    std::string clientCaFile;  // client certificates must chain to this CA
    std::vector<NginxRoute> routes;
};

class NginxPeer {
public:
    NginxPeer() = default;
    ~NginxPeer();  // stops
    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;

    // Writes the configuration into a fresh prefix folder, starts nginx in the foreground and waits
    // until it accepts connections. False (nothing left running) when it does not come up; the reason
    // is then in Log().
    bool Start(const NginxOptions& options);
    // Ends nginx and removes its prefix folder. Safe to call twice.
    void Stop();
    // nginx's error log (start-up problems, refused client certificates).
    std::string Log() const;
    // The requests nginx has finished, in order: one line "<connection number> <path> <status>" each.
    std::vector<std::string> Requests() const;

private:
    pid_t pid_ = -1;
    std::string prefix_;
    std::string log_;
};

// Whether the nginx program is installed.
bool HaveNginx();

}  // namespace testbed
