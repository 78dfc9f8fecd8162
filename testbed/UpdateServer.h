// The update service of the simulated world: the version-check reply and release packages over HTTPS
// with the client certificate required, from one server. Bodies can be answered with any status, cut
// off, stalled, slowed or made very large, so the updater's transfers meet every way a server fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace testbed {

// The path the updater GETs for the version check (with "?os=win").
inline constexpr const char* kVersionCheckPath = "/marloauth/version/checkNewVersion.html";

struct ServedBody {
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

    int status = 200;
    std::string body;
    std::size_t size = kWhole;  // more than body.size(): body repeated up to this many bytes
    std::string contentType = "application/octet-stream";
    std::size_t cutAt = kWhole;                // the connection is dropped after this many bytes of the body
    std::size_t stallAt = kWhole;              // after this many bytes nothing more is sent until Stop
    std::size_t bytesPerSecond = 0;            // 0: as fast as the connection takes it
    std::chrono::milliseconds headerDelay{0};  // waited before the reply's headers (cut short by Stop)
};

struct UpdateServerOptions {
    std::string address;   // 127.x.y.z
    std::string certFile;  // server certificate and unencrypted key (PEM)
    std::string keyFile;
    std::string clientCaFile;  // client certificates must chain to this CA
    int port = 8443;
};

class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();  // stops
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool Start(const UpdateServerOptions& options);
    // Ends the server; stalled and delayed replies are cut short. Safe to call twice.
    void Stop();

    // What a path (exact, without the query) serves; anything else is 404.
    void Serve(const std::string& path, const ServedBody& body);
    // The version-check reply: a JSON body.
    void SetVersionReply(const std::string& json, int status = 200);

    // Requests that reached a path, and the query of the last one.
    std::size_t RequestCount(const std::string& path) const;
    std::string LastQuery(const std::string& path) const;

    // "https://<address>:<port>"
    std::string Origin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    UpdateServerOptions options_;
};

}  // namespace testbed
