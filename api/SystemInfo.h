// Machine facts reported at login: the network adapter's MAC address and the Windows version name.
#pragma once

#include <cstdint>
#include <string>

// The MAC address of the first qualifying Ethernet adapter as "XX-XX-XX-XX-XX-XX" (upper-case hex).
// False when no adapter qualifies or the adapters cannot be read; mac is then unchanged.
bool GetMacAddress(std::string& mac);

// A name for the Windows version ("Windows10", "Windows7 SP1", ...); empty when it is unknown.
std::string GetWindowsVersionName();
// True when the reported version is at least major.minor with at least the given service pack.
// False when the version cannot be read.
bool IsOsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor);
// True for a server edition of the system.
bool IsServerEdition();
