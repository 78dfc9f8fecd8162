// The IPv4 address of a video server's host name, looked up within a deadline.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <string>

// A dotted address is taken as it is; a name is looked up with the system's resolver in the
// background, and the wait ends at the deadline or within a poll slice of proceed going false. The
// resolver's own time-outs (seconds per server, several tries) would otherwise hold the open up far
// beyond the stream's time-out. True when found; address gets the first IPv4 address, port 0.
bool ResolveHostBounded(const std::string& host, std::chrono::steady_clock::time_point deadline,
                        const std::atomic<bool>* proceed, sockaddr_in& address);
