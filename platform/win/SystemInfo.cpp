/*
 * Lists network adapters, either from a function a test installs or from getifaddrs plus the files
 * under /sys/class/net. The OS version comes only from an installed function. Both replaceable
 * sources share one mutex: each reader copies the function under the lock and calls it after the
 * lock is released. AdaptersFromInterfaceList merges the several getifaddrs entries of each
 * interface into one record, adds link type and wireless facts from its sysfs folder, and sorts
 * the result by index.
 */
#include "platform/win/SystemInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

std::mutex g_sourceMutex;
std::function<std::vector<NetworkAdapter>()> g_adapterSource;
std::function<bool(OsVersion&)> g_osVersionSource;

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<NetworkAdapter> AdaptersFromInterfaceList(const struct ifaddrs* list,
                                                      const std::string& sysNetRoot) {
    // Keyed by name, so the AF_PACKET, AF_INET and other entries of one interface merge into one
    // record. The map's name order is also the order that equal indexes keep through the stable
    // sort.
    std::map<std::string, NetworkAdapter> byName;
    for (const struct ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name)
            continue;
        // The record is made the first time a name is seen, so an entry with no address still
        // registers the adapter and its loopback flag.
        NetworkAdapter& adapter = byName[ifa->ifa_name];
        adapter.name = ifa->ifa_name;
        if (ifa->ifa_flags & IFF_LOOPBACK)
            adapter.loopback = true;
        if (!ifa->ifa_addr)
            continue;
        if (ifa->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            // Only a positive index is taken; otherwise the index stays 0 until if_nametoindex
            // fills it in below.
            if (ll->sll_ifindex > 0)
                adapter.index = ll->sll_ifindex;
            // The MAC is copied only for 6-byte hardware addresses; other lengths leave it all
            // zero.
            if (ll->sll_halen == 6)
                std::memcpy(adapter.mac, ll->sll_addr, 6);
        } else if (ifa->ifa_addr->sa_family == AF_INET) {
            adapter.hasIpv4 = true;
        }
    }
    std::vector<NetworkAdapter> adapters;
    for (auto& [name, adapter] : byName) {
        // Empty names, and names that could leave the sysfs folder, are dropped from the result
        // altogether.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        std::string dir = sysNetRoot + "/" + name;
        std::ifstream typeFile(dir + "/type");
        int type = -1;
        // A missing or unreadable type file leaves ethernet false.
        if (typeFile >> type)
            adapter.ethernet = (type == 1);  // ARPHRD_ETHER
        adapter.wireless = PathExists(dir + "/wireless") || PathExists(dir + "/phy80211");
        if (adapter.index == 0)
            adapter.index = static_cast<int>(::if_nametoindex(name.c_str()));
        adapters.push_back(adapter);
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
    return adapters;
}

std::vector<NetworkAdapter> ListNetworkAdapters() {
    std::function<std::vector<NetworkAdapter>()> source;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        source = g_adapterSource;
    }
    if (source) {
        std::vector<NetworkAdapter> adapters = source();
        // Sorted here as well, so an injected list comes back in the same index order as the
        // machine's.
        std::stable_sort(adapters.begin(), adapters.end(),
                         [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
        return adapters;
    }
    struct ifaddrs* list = nullptr;
    // If getifaddrs fails, the result is an empty list.
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<NetworkAdapter> adapters = AdaptersFromInterfaceList(list, "/sys/class/net");
    ::freeifaddrs(list);
    return adapters;
}

void SetAdapterSourceForTests(std::function<std::vector<NetworkAdapter>()> source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_adapterSource = std::move(source);
}

bool GetOsVersion(OsVersion& version) {
    std::function<bool(OsVersion&)> source;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        source = g_osVersionSource;
    }
    // With no source installed the result is always false and version is left untouched.
    return source ? source(version) : false;
}

void SetOsVersionSourceForTests(std::function<bool(OsVersion&)> source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_osVersionSource = std::move(source);
}
