// The video server's host name is looked up within the open's deadline: a resolver that never
// answers ends the lookup at the deadline or when the open is called off, not after the resolver's own
// time-outs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "session/HostResolver.h"
#include "tests/session/StreamTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The system's background lookup runs on threads that the C library starts for itself, which the
// race detector never sees start: their first allocation ends the program there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kBackgroundLookupRuns = false;
#else
constexpr bool kBackgroundLookupRuns = true;
#endif
using std::chrono::milliseconds;

std::string Dotted(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

TEST(HostResolver, AddressesAndNamesTheSystemKnows) {
    if (!kBackgroundLookupRuns)
        GTEST_SKIP() << "the race detector cannot follow the C library's lookup threads";
    struct Case {
        const char* host;
        bool found;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.14.9", true, "127.0.14.9"},
        {"localhost", true, "127.0.0.1"},  // from the hosts file, through the background lookup
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        sockaddr_in address{};
        EXPECT_EQ(ResolveHostBounded(c.host, Clock::now() + std::chrono::seconds(3), nullptr, address),
                  c.found);
        if (c.found) {
            EXPECT_EQ(Dotted(address), c.address);
            EXPECT_EQ(address.sin_family, AF_INET);
            EXPECT_EQ(address.sin_port, 0);
        }
    }
}

// What the probe program printed, run in a mount namespace of its own whose resolver configuration is
// conf; empty when it could not run there.
std::string ProbeWithResolverConfiguration(const std::string& conf, const std::string& arguments) {
    const std::string command =
        "unshare --mount --propagation private sh -c 'mount --bind \"$0\" /etc/resolv.conf "
        "&& exec \"$1\" " +
        arguments + "' '" + conf + "' '" + RESOLVER_PROBE_PATH + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

// The probe runs with a resolver configuration that names a loopback server which takes the queries
// and never answers (30 seconds a try): its lookups end at their deadline and when called off. Nothing
// leaves the loopback address.
TEST(HostResolver, ASilentResolverEndsAtTheDeadlineOrWhenCalledOff) {
    if (!kBackgroundLookupRuns)
        GTEST_SKIP() << "the race detector cannot follow the C library's lookup threads";
    const std::string ip = streamtest::ProcessIp();
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, ip.c_str(), &bound.sin_addr);
    if (bind(silent, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
        close(silent);
        GTEST_SKIP() << "cannot take port 53 on " << ip;
    }
    streamtest::TempDir dir;
    const std::string conf = dir.Path() + "/resolv.conf";
    std::ofstream(conf) << "nameserver " << ip << "\noptions timeout:30 attempts:1\n";

    struct Case {
        const char* what;
        const char* arguments;
    };
    const Case cases[] = {
        {"deadline", "pad-video.invalid 1000"},
        {"called off", "other-pad-video.invalid 60000 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = ProbeWithResolverConfiguration(conf, c.arguments);
        if (out.empty()) {
            close(silent);
            GTEST_SKIP() << "no mount namespace of its own for the probe (needs root and unshare)";
        }
        long long ms = -1;
        ASSERT_EQ(std::sscanf(out.c_str(), "failed %lld", &ms), 1) << out;
        EXPECT_LT(ms, 6000) << out;
        // The query reached the silent server: the lookup was the resolver's.
        pollfd p{silent, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        char query[512];
        EXPECT_GT(recv(silent, query, sizeof query, 0), 12);
    }
    close(silent);
}

}  // namespace
