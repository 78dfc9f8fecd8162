// A listening TCP socket on one loopback address, for the testbed's own raw servers.
#pragma once

#include <string>

namespace testbed {

// The listening socket (close-on-exec, address reuse on), or -1.
int ListenTcp(const std::string& ip, int port, int backlog);

}  // namespace testbed
