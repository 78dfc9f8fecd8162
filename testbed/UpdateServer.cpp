/*
 * Serves canned bodies over HTTPS with client certificates required, from one listener thread
 * whose server Impl owns. Serve stores a ServedBody per exact path; Handle records each GET's
 * count and query, copies the body under the mutex and streams it through a content provider that
 * can delay, throttle, cut or stall it. Every wait goes through WaitUnlessStopping, so Stop's flag
 * and notification end delayed and stalled replies before the thread is joined.
 */
#include "testbed/UpdateServer.h"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace testbed {

struct UpdateServer::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, ServedBody> bodies;
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::string> queries;

    // Waits up to duration; false when the server stops meanwhile.
    bool WaitUnlessStopping(std::chrono::steady_clock::duration duration) {
        std::unique_lock<std::mutex> lock(mutex);
        return !stopped.wait_for(lock, duration, [this] { return stopping; });
    }
    void Handle(const httplib::Request& req, httplib::Response& res);
};

namespace {

// The byte at an offset of an enlarged body: the text repeats, e.g. body "abc" gives 'b' at offset
// 4; an empty body is padded with spaces.
char BodyByte(const ServedBody& served, std::size_t offset) {
    return served.body.empty() ? ' ' : served.body[offset % served.body.size()];
}

}  // namespace

void UpdateServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    ServedBody served;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted and its query kept before the lookup, so requests answered 404 still show in
        // RequestCount and LastQuery.
        ++counts[req.path];
        const std::size_t question = req.target.find('?');
        queries[req.path] = question == std::string::npos ? "" : req.target.substr(question + 1);
        auto it = bodies.find(req.path);
        if (it == bodies.end()) {
            res.status = 404;
            return;
        }
        // A copy, so the reply is unaffected if Serve replaces the path's body meanwhile, and no
        // lock is held while waiting or sending.
        served = it->second;
    }
    // Stop during the header delay answers 503 instead of the configured status.
    if (served.headerDelay.count() > 0 && !WaitUnlessStopping(served.headerDelay)) {
        res.status = 503;
        return;
    }
    res.status = served.status;
    const std::size_t total = served.size == ServedBody::kWhole ? served.body.size() : served.size;
    // The provider runs after Handle returns, as httplib sends the body, so it owns the body
    // through a shared pointer.
    auto shared = std::make_shared<ServedBody>(std::move(served));
    res.set_content_provider(
        total, shared->contentType,
        [this, shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const ServedBody& body = *shared;
            if (offset >= body.cutAt)
                return false;  // drops the connection mid-body
            // A stall holds the connection until Stop wakes the wait or an hour passes, then drops
            // it.
            if (offset >= body.stallAt) {
                WaitUnlessStopping(std::chrono::hours(1));
                return false;
            }
            std::size_t chunk = std::min<std::size_t>(length, 64 * 1024);
            chunk = std::min(chunk, std::min(body.cutAt, body.stallAt) - offset);
            if (body.bytesPerSecond > 0) {
                // About ten writes a second: at 1000 bytes per second each chunk is 100 bytes
                // after a 100 ms wait; below 10 bytes per second chunks are one byte.
                chunk = std::min(chunk, std::max<std::size_t>(1, body.bytesPerSecond / 10));
                if (!WaitUnlessStopping(std::chrono::milliseconds(1000) * chunk / body.bytesPerSecond))
                    return false;
            }
            // Offsets inside the body's own text are written straight from it; only the repeated
            // tail is built byte by byte.
            if (body.size == ServedBody::kWhole || offset + chunk <= body.body.size()) {
                return sink.write(body.body.data() + offset, chunk);
            }
            std::string piece(chunk, ' ');
            for (std::size_t i = 0; i < chunk; ++i)
                piece[i] = BodyByte(body, offset + i);
            return sink.write(piece.data(), piece.size());
        });
}

UpdateServer::UpdateServer() : impl_(std::make_unique<Impl>()) {}

UpdateServer::~UpdateServer() {
    Stop();
}

bool UpdateServer::Start(const UpdateServerOptions& options) {
    Stop();
    // Ignored so a client closing its connection mid-write makes the write fail instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    options_ = options;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = false;
    }
    auto server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str(),
                                                       options.clientCaFile.c_str());
    if (!server->is_valid())
        return false;
    // Clients resume TLS sessions on new connections; with client verification OpenSSL needs a context id.
    static const unsigned char kSessionContext[] = "ostrel-update";
    SSL_CTX_set_session_id_context(server->ssl_context(), kSessionContext, sizeof kSessionContext - 1);
    server->Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); });
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Stop waits for idle connections to time out: a second at most.
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);
    if (!server->bind_to_port(options.address, options.port))
        return false;
    impl_->server = std::move(server);
    impl_->thread = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
    while (!impl_->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void UpdateServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    // Waking every waiting handler before server->stop lets delayed and stalled replies return, so
    // the join below is not held up by them.
    impl_->stopped.notify_all();
    if (impl_->server)
        impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->server.reset();
}

void UpdateServer::Serve(const std::string& path, const ServedBody& body) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bodies[path] = body;
}

void UpdateServer::SetVersionReply(const std::string& json, int status) {
    ServedBody body;
    body.status = status;
    body.body = json;
    body.contentType = "application/json; charset=utf-8";
    Serve(kVersionCheckPath, body);
}

std::size_t UpdateServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}

std::string UpdateServer::LastQuery(const std::string& path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->queries.find(path);
    return it == impl_->queries.end() ? "" : it->second;
}

std::string UpdateServer::Origin() const {
    return "https://" + options_.address + ":" + std::to_string(options_.port);
}

}  // namespace testbed
