// Looks up one host name with the bounded lookup and says how it went: "found <address> <ms>" or
// "failed <ms>". Arguments: host, deadline in ms, and optionally the ms after which the lookup is
// called off. A program of its own, so that a test can run it with a resolver configuration of its own.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "session/HostResolver.h"

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::atomic<bool> proceed{true};
    std::thread caller;
    if (argc > 3) {
        const int after = std::atoi(argv[3]);
        caller = std::thread([&proceed, after] {
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
            proceed.store(false);
        });
    }
    sockaddr_in address{};
    const bool found =
        ResolveHostBounded(argv[1], start + std::chrono::milliseconds(std::atoi(argv[2])), &proceed, address);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (caller.joinable())
        caller.join();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    if (found)
        std::printf("found %s %lld\n", text, static_cast<long long>(ms));
    else
        std::printf("failed %lld\n", static_cast<long long>(ms));
    return 0;
}
