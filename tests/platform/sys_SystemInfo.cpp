/*
 * Tests how NetworkAdapter records are built, sorted and injected. FakeInterfaces builds a
 * getifaddrs-style linked list by hand and a matching /sys/class/net folder under a TempDir, then
 * passes both to AdaptersFromInterfaceList. That way each interface's flags, index, hardware
 * address, type file and wireless subfolder can be chosen. Other tests swap in the adapter and OS
 * version sources through the ForTests setters and reset them to nullptr afterwards. One test
 * checks the real machine's list for a loopback adapter and strictly ascending indexes.
 */
#include "platform/win/SystemInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <cstring>
#include <fstream>
#include <list>

#include <gtest/gtest.h>

#include "platform/win/FileSystem.h"
#include "sys_support.h"

namespace {

// A hand-made getifaddrs list and /sys/class/net folder.
class FakeInterfaces {
public:
    explicit FakeInterfaces(const std::string& sysRoot) : sysRoot_(sysRoot) {}

    void AddPacket(const std::string& name, int index, const std::vector<unsigned char>& mac,
                   unsigned flags = 0) {
        // emplace_back() value-initializes the sockaddr_ll, so the address bytes beyond the ones
        // copied stay zero, and an empty mac leaves sll_halen at 0.
        auto& ll = packets_.emplace_back();
        ll.sll_family = AF_PACKET;
        ll.sll_ifindex = index;
        ll.sll_halen = static_cast<unsigned char>(mac.size());
        if (!mac.empty())
            std::memcpy(ll.sll_addr, mac.data(), std::min(mac.size(), sizeof ll.sll_addr));
        Add(name, reinterpret_cast<sockaddr*>(&ll), flags);
    }
    void AddIpv4(const std::string& name, unsigned flags = 0) {
        auto& in = inets_.emplace_back();
        in.sin_family = AF_INET;
        Add(name, reinterpret_cast<sockaddr*>(&in), flags);
    }
    // An entry whose ifa_addr is null, which the builder has to tolerate.
    void AddNoAddress(const std::string& name) { Add(name, nullptr, 0); }
    void SysType(const std::string& name, const std::string& type) {
        CreateFolderChain(sysRoot_ + "/" + name);
        std::ofstream(sysRoot_ + "/" + name + "/type") << type << "\n";
    }
    void SysFolder(const std::string& name, const std::string& sub) {
        CreateFolderChain(sysRoot_ + "/" + name + "/" + sub);
    }
    std::vector<NetworkAdapter> Build() {
        // next pointers are linked only here, because nodes_ is a vector whose elements move while
        // entries are still being added.
        for (size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].ifa_next = (i + 1 < nodes_.size()) ? &nodes_[i + 1] : nullptr;
        }
        // An empty list is passed as nullptr, just as getifaddrs reports no interfaces.
        return AdaptersFromInterfaceList(nodes_.empty() ? nullptr : &nodes_[0], sysRoot_);
    }

private:
    void Add(const std::string& name, sockaddr* addr, unsigned flags) {
        auto& stored = names_.emplace_back(name);
        ifaddrs node{};
        node.ifa_name = stored.data();
        node.ifa_flags = flags;
        node.ifa_addr = addr;
        nodes_.push_back(node);
    }
    std::string sysRoot_;
    // These are lists so that the names and addresses that ifaddrs nodes point at never move as
    // more entries are added.
    std::list<std::string> names_;
    std::list<sockaddr_ll> packets_;
    std::list<sockaddr_in> inets_;
    std::vector<ifaddrs> nodes_;
};

TEST(NetworkAdapters, BuiltFromInterfaceListAndSysFolder) {
    TempDir dir;
    FakeInterfaces fake(dir.path());
    fake.AddPacket("wlan0", 3, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    fake.AddIpv4("wlan0");
    fake.SysType("wlan0", "1");
    fake.SysFolder("wlan0", "wireless");
    fake.AddPacket("lo", 1, {0, 0, 0, 0, 0, 0}, IFF_LOOPBACK);
    fake.AddIpv4("lo", IFF_LOOPBACK);
    fake.SysType("lo", "772");
    fake.AddPacket("eth0", 2, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    fake.SysType("eth0", "1");  // Ethernet without an IPv4 address
    fake.AddPacket("wlp2s0", 5, {1, 2, 3, 4, 5, 6});
    fake.AddIpv4("wlp2s0");
    fake.SysType("wlp2s0", "1");
    fake.SysFolder("wlp2s0", "phy80211");
    fake.AddPacket("enp3s0", 4, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    fake.AddIpv4("enp3s0");
    fake.SysType("enp3s0", "1");
    fake.AddPacket("tun0", 6, {});
    fake.AddIpv4("tun0");
    fake.SysType("tun0", "65534");
    // A second eth0 node without an address must not add a second adapter or change the first one.
    fake.AddNoAddress("eth0");

    std::vector<NetworkAdapter> adapters = fake.Build();
    struct Expected {
        std::string name;
        int index;
        bool loopback, wireless, ethernet, hasIpv4;
        unsigned char mac[6];
    };
    // Adapters come out in index order, not list order, and one per name. Wireless comes from
    // either subfolder, while ethernet follows type "1" even for wireless ones; lo and tun0 have
    // other types. hasIpv4 needs an AF_INET node, and tun0's missing address reads as zeros.
    const Expected expected[] = {
        {"lo", 1, true, false, false, true, {0, 0, 0, 0, 0, 0}},
        {"eth0", 2, false, false, true, false, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"wlan0", 3, false, true, true, true, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"enp3s0", 4, false, false, true, true, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
        {"wlp2s0", 5, false, true, true, true, {1, 2, 3, 4, 5, 6}},
        {"tun0", 6, false, false, false, true, {0, 0, 0, 0, 0, 0}},
    };
    ASSERT_EQ(adapters.size(), std::size(expected));
    for (size_t i = 0; i < adapters.size(); ++i) {
        const NetworkAdapter& a = adapters[i];
        const Expected& e = expected[i];
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.index, e.index) << e.name;
        EXPECT_EQ(a.loopback, e.loopback) << e.name;
        EXPECT_EQ(a.wireless, e.wireless) << e.name;
        EXPECT_EQ(a.ethernet, e.ethernet) << e.name;
        EXPECT_EQ(a.hasIpv4, e.hasIpv4) << e.name;
        EXPECT_EQ(std::memcmp(a.mac, e.mac, 6), 0) << e.name;
    }
}

TEST(NetworkAdapters, InjectedSourceIsSortedByIndex) {
    // The injected source returns indexes 7, 2 and 5 in that order, and ListNetworkAdapters must
    // sort them to a, b, c.
    SetAdapterSourceForTests([] {
        std::vector<NetworkAdapter> list(3);
        list[0].index = 7, list[0].name = "c";
        list[1].index = 2, list[1].name = "a";
        list[2].index = 5, list[2].name = "b";
        return list;
    });
    std::vector<NetworkAdapter> adapters = ListNetworkAdapters();
    SetAdapterSourceForTests(nullptr);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "a");
    EXPECT_EQ(adapters[1].name, "b");
    EXPECT_EQ(adapters[2].name, "c");
}

TEST(NetworkAdapters, MachineListHasLoopback) {
    std::vector<NetworkAdapter> adapters = ListNetworkAdapters();
    auto lo =
        std::find_if(adapters.begin(), adapters.end(), [](const NetworkAdapter& a) { return a.loopback; });
    ASSERT_NE(lo, adapters.end());
    // The reported index must agree with if_nametoindex for the same name; the loop then requires
    // strictly increasing indexes.
    EXPECT_EQ(lo->index, static_cast<int>(if_nametoindex(lo->name.c_str())));
    EXPECT_FALSE(lo->ethernet);
    for (size_t i = 1; i < adapters.size(); ++i)
        EXPECT_LT(adapters[i - 1].index, adapters[i].index);
}

TEST(OsVersionTest, FailsUnlessInjected) {
    OsVersion version;
    // Without an injected source the call fails on this platform.
    EXPECT_FALSE(GetOsVersion(version));
    SetOsVersionSourceForTests([](OsVersion& v) {
        v.major = 6, v.minor = 1, v.build = 7601;
        return true;
    });
    EXPECT_TRUE(GetOsVersion(version));
    SetOsVersionSourceForTests(nullptr);
    // version keeps the values from the injected call, and after the reset the call fails again.
    EXPECT_EQ(version.major, 6u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_FALSE(GetOsVersion(version));
}

}  // namespace
