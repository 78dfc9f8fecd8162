#include "session/HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr long kPollSliceMs = 100;

// One lookup handed to the resolver: it writes into this until the lookup ends, so the record stays
// where it is until then.
struct Lookup {
    explicit Lookup(const std::string& host) : name(host) {
        hints.ai_family = AF_INET;  // librtmp's sockets are IPv4 only
        hints.ai_socktype = SOCK_STREAM;
        request.ar_name = name.c_str();
        request.ar_request = &hints;
    }
    ~Lookup() {
        if (request.ar_result != nullptr)
            freeaddrinfo(request.ar_result);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    std::string name;
    addrinfo hints{};
    gaicb request{};
};

// Lookups given up on while the resolver still worked on them (a cancel cannot stop one under way):
// freed by a later call once they have ended.
std::mutex g_abandonedLock;
std::vector<std::unique_ptr<Lookup>> g_abandoned;

void Abandon(std::unique_ptr<Lookup> lookup) {
    std::lock_guard<std::mutex> guard(g_abandonedLock);
    std::erase_if(g_abandoned,
                  [](const std::unique_ptr<Lookup>& l) { return gai_error(&l->request) != EAI_INPROGRESS; });
    if (gai_cancel(&lookup->request) != EAI_NOTCANCELED)
        return;
    g_abandoned.push_back(std::move(lookup));
}

}  // namespace

bool ResolveHostBounded(const std::string& host, std::chrono::steady_clock::time_point deadline,
                        const std::atomic<bool>* proceed, sockaddr_in& address) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    if (host.empty() || host.find('\0') != std::string::npos)
        return false;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1)
        return true;

    auto lookup = std::make_unique<Lookup>(host);
    gaicb* list[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return false;
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || (proceed != nullptr && !proceed->load())) {
            Abandon(std::move(lookup));
            return false;
        }
        const long slice = std::min<long>(static_cast<long>(left), kPollSliceMs);
        const timespec wait{slice / 1000, (slice % 1000) * 1000000};
        gai_suspend(list, 1, &wait);
    }
    if (gai_error(&lookup->request) != 0)
        return false;
    for (const addrinfo* a = lookup->request.ar_result; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&address, a->ai_addr, sizeof(address));
            address.sin_port = 0;
            return true;
        }
    }
    return false;
}
