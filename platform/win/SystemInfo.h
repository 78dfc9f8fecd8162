// Network adapters and the operating-system version, with sources tests can replace.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct NetworkAdapter {
    int index = 0;     // interface index
    std::string name;  // e.g. "eth0"
    unsigned char mac[6] = {};
    bool loopback = false;
    bool wireless = false;
    bool ethernet = false;  // an Ethernet-type link
    bool hasIpv4 = false;
};

// The machine's adapters (from getifaddrs and /sys/class/net), in interface-index order.
std::vector<NetworkAdapter> ListNetworkAdapters();
// Replaces the machine's list (null restores it); ListNetworkAdapters still sorts it by index.
void SetAdapterSourceForTests(std::function<std::vector<NetworkAdapter>()> source);

struct ifaddrs;
// Builds the list from a getifaddrs list: AF_PACKET entries give the index and MAC, AF_INET entries
// hasIpv4, IFF_LOOPBACK loopback; <sysNetRoot>/<name>/type 1 means Ethernet, <name>/wireless or
// <name>/phy80211 wireless.
std::vector<NetworkAdapter> AdaptersFromInterfaceList(const struct ifaddrs* list,
                                                      const std::string& sysNetRoot);

struct OsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    unsigned servicePackMajor = 0;
    bool server = false;  // a server edition
};
// The Windows version lookup. Fails here (there is no Windows version) unless a test injects one.
bool GetOsVersion(OsVersion& version);
void SetOsVersionSourceForTests(std::function<bool(OsVersion&)> source);
