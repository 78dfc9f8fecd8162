// The simulated service's API server: HTTPS on port 8443 requiring a client certificate of the test
// CA, and the plain-HTTP payment gateway on port 8680, both on one loopback address. Replies are
// scripted per path; a default handler serves the rest; every request is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testbed {

using Clock = std::chrono::steady_clock;

struct RecordedRequest {
    std::uint64_t sequence = 0;                      // 1, 2, ... in the order the requests reached the server
    bool tls = false;                                // true: the HTTPS API server; false: the payment gateway
    std::string method;                              // "POST", "GET"
    std::string path;                                // decoded path without the query
    std::string query;                               // the raw query, without "?"
    std::string body;                                // the raw body
    std::map<std::string, std::string> queryParams;  // decoded query pairs
    std::vector<std::pair<std::string, std::string>> formPairs;  // decoded body pairs, in order
    std::map<std::string, std::string> form;                     // the same pairs by key (last wins)
    std::map<std::string, std::string> cookies;                  // from the Cookie header
    std::multimap<std::string, std::string> headers;
    std::string remoteAddress;
    int remotePort = 0;       // tells connections apart: one port per client connection
    Clock::time_point start;  // when the request had been read
    Clock::time_point end;    // when its reply was handed back for writing
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Set-Cookie", "sid=1; Path=/"}
    std::chrono::milliseconds delay{0};                        // waited before replying (cut short by Stop)
    bool closeConnection = false;                              // drop the connection without sending anything
    // Reset the connection without sending anything, as a server that has just closed an idle connection
    // answers a request that reached it too late.
    bool resetConnection = false;
    bool dropMidReply =
        false;  // send the status, the headers and the body, then drop before the reply is whole
};

// Builds the reply of a request that no scripted reply covers.
using RequestHandler = std::function<ScriptedReply(const RecordedRequest&)>;

struct ApiServerOptions {
    std::string address;       // a loopback address, 127.x.y.z
    std::string certFile;      // the server's certificate (PEM)
    std::string keyFile;       // its key (PEM, unencrypted)
    std::string clientCaFile;  // client certificates must chain to this CA
    int apiPort = 8443;
    int payPort = 8680;
};

class ApiServer {
public:
    ApiServer();
    ~ApiServer();  // stops
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Binds both ports and serves in background threads. False when the certificates do not load or
    // a port cannot be bound (nothing is left running then).
    bool Start(const ApiServerOptions& options);
    // Ends both servers; delayed replies are cut short. Safe to call twice.
    void Stop();

    // The reply for a path (exact, without the query), used for every request to it.
    void SetReply(const std::string& path, const ScriptedReply& reply);
    // A one-time reply for a path, used before SetReply's; queued replies are used in order.
    void QueueReply(const std::string& path, const ScriptedReply& reply);
    void ClearReplies();
    // For paths without a scripted reply (default: 404 with an empty body). Runs on server threads.
    void SetDefaultHandler(RequestHandler handler);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
    void ClearRequests();
    // Completed TLS handshakes: one per TLS connection.
    std::size_t TlsConnectionCount() const;

    const ApiServerOptions& Options() const { return options_; }
    // "https://<address>:<apiPort>" and "http://<address>:<payPort>".
    std::string ApiOrigin() const;
    std::string PayOrigin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ApiServerOptions options_;
};

// A loopback address 127.0.x.y (x, y in 1..254) on which both ports can be bound right now, derived
// from the process id and a counter so test processes running side by side get different ones.
// Empty when no free address was found.
std::string PickLoopbackAddress(int apiPort = 8443, int payPort = 8680);
// The same in 127.<secondOctet>.x.y, a range of its own for a kind of peer (0 is the default range).
std::string PickLoopbackAddressIn(int secondOctet, int apiPort = 8443, int payPort = 8680);

}  // namespace testbed
