// The client's version: sent with every request, written to the registry value "Version", compared with
// the server's newest version and shown on the login page.
#pragma once

inline constexpr const char* kClientVersion = "1.2.3";
