/*
 * Reports machine facts. It scans the network adapters for the first wired Ethernet one that has
 * IPv4 and a non-zero hardware address, and formats its MAC. It compares the reported OS version
 * with a threshold by major, then minor, then service pack. It names the version by probing a
 * table from newest to oldest through that comparison, which reads the version again on each
 * probe.
 */
#include "api/SystemInfo.h"

#include <cstdio>

#include "platform/win/SystemInfo.h"

bool GetMacAddress(std::string& mac) {
    // Listed in interface-index order.
    for (const NetworkAdapter& adapter : ListNetworkAdapters()) {
        // Only wired Ethernet adapters with an IPv4 address qualify; loopback and wireless ones
        // are skipped even when they also report Ethernet.
        if (adapter.loopback || adapter.wireless || !adapter.ethernet || !adapter.hasIpv4) {
            continue;
        }
        // All zeros: no hardware address (the adapter list leaves an address that is not 6 bytes
        // long as zeros too).
        bool allZero = true;
        for (unsigned char byte : adapter.mac)
            allZero = allZero && byte == 0;
        if (allZero)
            continue;
        // Six two-digit groups plus five dashes make 17 characters, and the terminating zero makes
        // 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", adapter.mac[0], adapter.mac[1],
                      adapter.mac[2], adapter.mac[3], adapter.mac[4], adapter.mac[5]);
        mac = text;
        return true;
    }
    return false;
}

bool IsOsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor) {
    OsVersion version;
    if (!GetOsVersion(version)) {
        return false;
    }
    // The comparison is lexicographic: against 6.0 SP2, version 6.1 SP0 returns true at the minor
    // step and never looks at the service pack.
    if (version.major != major) {
        return version.major > major;
    }
    if (version.minor != minor) {
        return version.minor > minor;
    }
    return version.servicePackMajor >= servicePackMajor;
}

bool IsServerEdition() {
    OsVersion version;
    return GetOsVersion(version) && version.server;
}

std::string GetWindowsVersionName() {
    struct Row {
        std::uint16_t major;
        std::uint16_t minor;
        std::uint16_t servicePack;
        const char* name;
    };
    // Rows run newest first, and the first one the version reaches wins, so 6.1 SP1 yields
    // "Windows7 SP1" before the plain "Windows7" row is tried.
    static const Row kRows[] = {
        {10, 0, 0, "Windows10"},         {6, 3, 0, "Windows8.1"},     {6, 2, 0, "Windows8"},
        {6, 1, 1, "Windows7 SP1"},       {6, 1, 0, "Windows7"},       {6, 0, 2, "Vista SP2"},
        {6, 0, 1, "Windows Vista SP1O"}, {6, 0, 0, "Windows Vista"},  {5, 1, 3, "Windows XP SP3"},
        {5, 1, 2, "Windows XP SP2"},     {5, 1, 1, "Windows XP SP1"}, {5, 1, 0, "Windows XP"},
        {5, 0, 0, "Windows 2000"},
    };
    for (const Row& row : kRows) {
        if (IsOsVersionAtLeast(row.major, row.minor, row.servicePack)) {
            return row.name;
        }
    }
    // Reached for versions below 5.0 or when the version cannot be read; an unreadable version
    // also fails the server check and gives empty text.
    return IsServerEdition() ? "Windows Server" : "";
}
