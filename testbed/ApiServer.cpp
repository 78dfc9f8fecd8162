#include "testbed/ApiServer.h"

#include "testbed/FormCoding.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <openssl/ssl.h>

namespace testbed {
namespace {

std::map<std::string, std::string> ParseCookies(const std::string& header) {
    std::map<std::string, std::string> cookies;
    std::size_t begin = 0;
    while (begin < header.size()) {
        std::size_t end = header.find(';', begin);
        if (end == std::string::npos)
            end = header.size();
        std::string item = header.substr(begin, end - begin);
        const std::size_t first = item.find_first_not_of(' ');
        item = first == std::string::npos ? "" : item.substr(first);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos)
            cookies[item.substr(0, eq)] = item.substr(eq + 1);
        begin = end + 1;
    }
    return cookies;
}

// "AABBCCDD:PPPP" as the kernel lists an IPv4 endpoint in /proc/net/tcp: the address as the raw
// 32-bit value of the network-order bytes, the port in host order.
std::string KernelEndpoint(const std::string& address, int port) {
    in_addr in{};
    if (inet_pton(AF_INET, address.c_str(), &in) != 1)
        return {};
    char text[16] = {};
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(in.s_addr),
                  static_cast<unsigned>(port));
    return text;
}

// The inode of the TCP socket from local to remote, read from the kernel's socket table.
std::string SocketInode(const httplib::Request& req) {
    const std::string local = KernelEndpoint(req.local_addr, req.local_port);
    const std::string remote = KernelEndpoint(req.remote_addr, req.remote_port);
    if (local.empty() || remote.empty())
        return {};
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        if (localField == local && remoteField == remote)
            return inode;
    }
    return {};
}

// The descriptor of this process's TCP socket from local to remote, or -1. The plain server does not
// tell its handlers their socket, so it is found by its inode; only link names are read, never the
// descriptors themselves, since the client side of the test may be closing its own at the same time.
int FindConnectionSocket(const httplib::Request& req) {
    if (req.ssl != nullptr)
        return SSL_get_fd(req.ssl);
    const std::string inode = SocketInode(req);
    if (inode.empty())
        return -1;
    const std::string target = "socket:[" + inode + "]";
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char buffer[64] = {};
        const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (length > 0 && std::string(buffer, static_cast<std::size_t>(length)) == target) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    closedir(dir);
    return found;
}

// Plain SO_REUSEADDR: a second server on the same address and port must fail to bind.
void SetSocketOptions(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

int HandshakeCounterIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void CountHandshakes(const SSL* ssl, int where, int /*ret*/) {
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0)
        return;
    auto* counter = static_cast<std::atomic<std::size_t>*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HandshakeCounterIndex()));
    if (counter != nullptr)
        ++*counter;
}

bool CanBind(const std::string& address, int port) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = inet_pton(AF_INET, address.c_str(), &in.sin_addr) == 1 &&
                    bind(sock, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
    close(sock);
    return ok;
}

}  // namespace

struct ApiServer::Impl {
    std::unique_ptr<httplib::SSLServer> api;
    std::unique_ptr<httplib::Server> pay;
    std::thread apiThread;
    std::thread payThread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::uint64_t nextSequence = 1;
    std::map<std::string, ScriptedReply> replies;
    std::map<std::string, std::deque<ScriptedReply>> queued;
    RequestHandler defaultHandler;
    std::vector<RecordedRequest> records;
    std::atomic<std::size_t> handshakes{0};

    void Handle(const httplib::Request& req, httplib::Response& res, bool tls);
    void Install(httplib::Server& server, bool tls);
};

void ApiServer::Impl::Install(httplib::Server& server, bool tls) {
    auto handler = [this, tls](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res, tls);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.set_socket_options(SetSocketOptions);
    // One client connection may carry any number of requests. An idle connection is closed after a
    // second: Stop waits for idle connections to time out, so this bounds how long stopping takes.
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);
}

void ApiServer::Impl::Handle(const httplib::Request& req, httplib::Response& res, bool tls) {
    RecordedRequest record;
    record.start = Clock::now();
    record.tls = tls;
    record.method = req.method;
    record.path = req.path;
    const std::size_t question = req.target.find('?');
    if (question != std::string::npos)
        record.query = req.target.substr(question + 1);
    for (const auto& [key, value] : DecodeFormPairs(record.query))
        record.queryParams[key] = value;
    record.body = req.body;
    if (req.method == "POST") {
        record.formPairs = DecodeFormPairs(req.body);
        for (const auto& [key, value] : record.formPairs)
            record.form[key] = value;
    }
    record.cookies = ParseCookies(req.get_header_value("Cookie"));
    for (const auto& [key, value] : req.headers)
        record.headers.emplace(key, value);
    record.remoteAddress = req.remote_addr;
    record.remotePort = req.remote_port;

    ScriptedReply reply;
    bool scripted = false;
    RequestHandler fallback;
    {
        std::lock_guard<std::mutex> lock(mutex);
        record.sequence = nextSequence++;
        auto queue = queued.find(record.path);
        if (queue != queued.end() && !queue->second.empty()) {
            reply = queue->second.front();
            queue->second.pop_front();
            scripted = true;
        } else if (auto set = replies.find(record.path); set != replies.end()) {
            reply = set->second;
            scripted = true;
        } else {
            fallback = defaultHandler;
        }
    }
    if (!scripted) {
        if (fallback) {
            reply = fallback(record);
        } else {
            reply.status = 404;
            reply.body.clear();
        }
    }
    if (reply.delay.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        stopped.wait_for(lock, reply.delay, [this] { return stopping; });
    }

    auto keepRecord = [&] {
        record.end = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(std::move(record));
    };
    // A request whose connection is ended here is on record before the client can see the end.
    const bool ends = reply.closeConnection || reply.resetConnection;
    if (ends)
        keepRecord();
    if (reply.closeConnection) {
        const int fd = FindConnectionSocket(req);
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        res.status = 500;
    } else if (reply.resetConnection) {
        // Disconnecting a connected TCP socket sends a reset; the descriptor stays the server's.
        const int fd = FindConnectionSocket(req);
        if (fd >= 0) {
            sockaddr none{};
            none.sa_family = AF_UNSPEC;
            connect(fd, &none, sizeof none);
        }
        res.status = 500;
    } else if (reply.dropMidReply) {
        // One byte more is announced than is sent: the provider's refusal then ends the connection.
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.headers.emplace(key, value);
        res.set_content_provider(
            reply.body.size() + 1, reply.contentType,
            [body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return offset == 0 && !body.empty() && sink.write(body.data(), body.size());
            });
    } else {
        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.headers.emplace(key, value);
        res.set_content(reply.body, reply.contentType.c_str());
    }
    if (!ends)
        keepRecord();
}

ApiServer::ApiServer() : impl_(std::make_unique<Impl>()) {}

ApiServer::~ApiServer() {
    Stop();
}

bool ApiServer::Start(const ApiServerOptions& options) {
    Stop();
    // A peer that drops its connection must not end the process while a reply is written to it.
    signal(SIGPIPE, SIG_IGN);
    options_ = options;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = false;
    }
    auto api = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str(),
                                                    options.clientCaFile.c_str());
    if (!api->is_valid())
        return false;
    SSL_CTX* ctx = api->ssl_context();
    // Clients resume their TLS sessions on new connections; with client verification on, OpenSSL
    // refuses resumption unless the sessions carry a context id.
    static const unsigned char kSessionContext[] = "ostrel-testbed";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_ex_data(ctx, HandshakeCounterIndex(), &impl_->handshakes);
    SSL_CTX_set_info_callback(ctx, CountHandshakes);
    auto pay = std::make_unique<httplib::Server>();
    impl_->Install(*api, true);
    impl_->Install(*pay, false);
    if (!api->bind_to_port(options.address, options.apiPort))
        return false;
    if (!pay->bind_to_port(options.address, options.payPort)) {
        api->stop();
        return false;
    }
    impl_->api = std::move(api);
    impl_->pay = std::move(pay);
    impl_->apiThread = std::thread([server = impl_->api.get()] { server->listen_after_bind(); });
    impl_->payThread = std::thread([server = impl_->pay.get()] { server->listen_after_bind(); });
    // A stop before the servers run would be lost and leave them accepting for ever.
    while (!impl_->api->is_running() || !impl_->pay->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ApiServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    if (impl_->api)
        impl_->api->stop();
    if (impl_->pay)
        impl_->pay->stop();
    if (impl_->apiThread.joinable())
        impl_->apiThread.join();
    if (impl_->payThread.joinable())
        impl_->payThread.join();
    impl_->api.reset();
    impl_->pay.reset();
}

void ApiServer::SetReply(const std::string& path, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies[path] = reply;
}

void ApiServer::QueueReply(const std::string& path, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued[path].push_back(reply);
}

void ApiServer::ClearReplies() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies.clear();
    impl_->queued.clear();
}

void ApiServer::SetDefaultHandler(RequestHandler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultHandler = std::move(handler);
}

std::vector<RecordedRequest> ApiServer::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->records;
}

std::vector<RecordedRequest> ApiServer::RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (auto& record : Requests()) {
        if (record.path == path)
            matching.push_back(std::move(record));
    }
    return matching;
}

void ApiServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->records.clear();
}

std::size_t ApiServer::TlsConnectionCount() const {
    return impl_->handshakes.load();
}

std::string ApiServer::ApiOrigin() const {
    return "https://" + options_.address + ":" + std::to_string(options_.apiPort);
}

std::string ApiServer::PayOrigin() const {
    return "http://" + options_.address + ":" + std::to_string(options_.payPort);
}

std::string PickLoopbackAddress(int apiPort, int payPort) {
    return PickLoopbackAddressIn(0, apiPort, payPort);
}

std::string PickLoopbackAddressIn(int secondOctet, int apiPort, int payPort) {
    static std::atomic<unsigned> counter{0};
    constexpr unsigned kSpace = 254u * 254u;
    const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const unsigned n = (seed + counter.fetch_add(1) * 7919u) % kSpace;
        const std::string address = "127." + std::to_string(secondOctet) + "." + std::to_string(1 + n / 254) +
                                    "." + std::to_string(1 + n % 254);
        if (CanBind(address, apiPort) && CanBind(address, payPort))
            return address;
    }
    return {};
}

}  // namespace testbed
