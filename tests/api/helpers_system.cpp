/*
 * Tests the system-information helpers with their inputs replaced through test hooks. Adapter
 * builds a NetworkAdapter record. The AdapterSource and OsVersionSource guards install a fixed
 * adapter list or OS version for their lifetime and pass nullptr to the hook when destroyed.
 * Table-driven cases check which adapter GetMacAddress picks and how it formats the address, and
 * how the version functions read a version or answer when the lookup fails. One test builds a
 * getifaddrs-style list in memory, with type files in a temporary directory, and feeds it to
 * AdaptersFromInterfaceList.
 */
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/SystemInfo.h"
#include "platform/win/SystemInfo.h"

namespace {

// Copies at most six bytes of mac; bytes not given stay as NetworkAdapter was constructed, as for
// the loopback rows passing {}.
NetworkAdapter Adapter(int index, const char* name, std::vector<unsigned char> mac, bool ethernet, bool ipv4,
                       bool loopback = false, bool wireless = false) {
    NetworkAdapter a;
    a.index = index;
    a.name = name;
    for (size_t i = 0; i < 6 && i < mac.size(); ++i) {
        a.mac[i] = mac[i];
    }
    a.ethernet = ethernet;
    a.hasIpv4 = ipv4;
    a.loopback = loopback;
    a.wireless = wireless;
    return a;
}

// The lambda captures its own copy of the list, so the caller's vector may go away while the hook
// is installed.
class AdapterSource {
public:
    explicit AdapterSource(std::vector<NetworkAdapter> adapters) {
        SetAdapterSourceForTests([adapters] { return adapters; });
    }
    ~AdapterSource() { SetAdapterSourceForTests(nullptr); }
};

struct MacCase {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    const char* expected;  // null: none qualifies
};

TEST(GetMacAddress, TakesTheFirstWiredEthernetAdapterWithIpv4) {
    const std::vector<unsigned char> a = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::vector<unsigned char> b = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
    const std::vector<unsigned char> c = {0x0a, 0x0b, 0x00, 0xff, 0x01, 0xc0};
    // The expected picks follow interface index, not name or list position: veth1 at index 2 beats
    // eth0 at 3, and eth0 at 4 beats eth1 at 7. Loopback, wireless, non-Ethernet, IPv4-less and
    // all-zero adapters are passed over. The address is six upper-case two-digit hex bytes joined
    // by hyphens.
    const MacCase cases[] = {
        {"no adapters", {}, nullptr},
        {"loopback only", {Adapter(1, "lo", {}, true, true, true)}, nullptr},
        {"loopback first",
         {Adapter(1, "lo", {}, true, true, true), Adapter(2, "eth0", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"wireless skipped",
         {Adapter(2, "wlan0", b, true, true, false, true), Adapter(3, "eth0", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"wireless only", {Adapter(2, "wlan0", b, true, true, false, true)}, nullptr},
        {"no IPv4 skipped",
         {Adapter(2, "eth0", b, true, false), Adapter(3, "eth1", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"not Ethernet skipped",
         {Adapter(2, "tun0", b, false, true), Adapter(3, "eth1", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"virtual Ethernet counts like any Ethernet link",
         {Adapter(2, "veth1", b, true, true), Adapter(3, "eth0", a, true, true)},
         "DE-AD-BE-EF-00-01"},
        {"interface-index order, not list order",
         {Adapter(7, "eth1", b, true, true), Adapter(4, "eth0", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"upper-case hex with leading zeros", {Adapter(2, "eth0", c, true, true)}, "0A-0B-00-FF-01-C0"},
        {"all-zero address skipped",
         {Adapter(2, "eth0", {0, 0, 0, 0, 0, 0}, true, true), Adapter(3, "eth1", a, true, true)},
         "00-1A-2B-3C-4D-5E"},
        {"all-zero address only", {Adapter(2, "eth0", {0, 0, 0, 0, 0, 0}, true, true)}, nullptr},
    };
    // Each case gets its own AdapterSource, destroyed at the end of the iteration, so no list
    // carries over into the next case.
    for (const MacCase& mc : cases) {
        SCOPED_TRACE(mc.what);
        AdapterSource source(mc.adapters);
        // The sentinel shows that a failed lookup leaves the output string untouched.
        std::string mac = "unchanged";
        bool found = GetMacAddress(mac);
        if (mc.expected == nullptr) {
            EXPECT_FALSE(found);
            EXPECT_EQ(mac, "unchanged");
        } else {
            EXPECT_TRUE(found);
            EXPECT_EQ(mac, mc.expected);
        }
    }
}

// An Ethernet-type interface whose hardware address is not 6 bytes long (as the kernel reports it in
// getifaddrs) gives no MAC address; the next adapter's is taken.
TEST(GetMacAddress, SkipsAnAddressThatIsNotSixBytesLong) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
    char pattern[] = "/tmp/ostrel-sysnet-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    for (const char* name : {"ib0", "eth1"}) {
        std::filesystem::create_directories(root + "/" + name);
        // Both interfaces get a type file reading 1, so ib0 stands out from eth1 by its 8-byte
        // address, not by its type.
        std::ofstream(root + "/" + name + "/type") << "1\n";
    }
    struct Entry {
        ifaddrs ifa{};
        sockaddr_ll ll{};
        sockaddr_in in{};
    };
    // Each entry owns its ifaddrs node and both address structures, so the pointers chained
    // through ifa_next and ifa_addr stay valid for the whole call.
    Entry entries[4];
    const struct {
        const char* name;
        int index;
        unsigned char halen;
        bool packet;
    } rows[] = {{"ib0", 2, 8, true}, {"ib0", 2, 0, false}, {"eth1", 3, 6, true}, {"eth1", 3, 0, false}};
    for (int i = 0; i < 4; ++i) {
        Entry& e = entries[i];
        e.ifa.ifa_name = const_cast<char*>(rows[i].name);
        e.ifa.ifa_next = i + 1 < 4 ? &entries[i + 1].ifa : nullptr;
        if (rows[i].packet) {
            e.ll.sll_family = AF_PACKET;
            e.ll.sll_ifindex = rows[i].index;
            e.ll.sll_halen = rows[i].halen;
            for (unsigned char b = 0; b < rows[i].halen; ++b)
                e.ll.sll_addr[b] = static_cast<unsigned char>(0x10 + b + rows[i].index);
            e.ifa.ifa_addr = reinterpret_cast<sockaddr*>(&e.ll);
        } else {
            e.in.sin_family = AF_INET;
            e.ifa.ifa_addr = reinterpret_cast<sockaddr*>(&e.in);
        }
    }
    // root is passed so that the type files written above are the ones consulted; the directory is
    // removed right after this call.
    const std::vector<NetworkAdapter> adapters = AdaptersFromInterfaceList(&entries[0].ifa, root);
    std::filesystem::remove_all(root);
    // Both interfaces yield an adapter; ib0's 8-byte address gives no MAC, so GetMacAddress goes
    // on to eth1.
    ASSERT_EQ(adapters.size(), 2u);
    AdapterSource source(adapters);
    std::string mac;
    ASSERT_TRUE(GetMacAddress(mac));
    EXPECT_EQ(mac, "13-14-15-16-17-18");
}

// Replaces the version lookup with one that always succeeds and reports the given version, until
// the guard is destroyed.
class OsVersionSource {
public:
    explicit OsVersionSource(OsVersion version) {
        SetOsVersionSourceForTests([version](OsVersion& out) {
            out = version;
            return true;
        });
    }
    ~OsVersionSource() { SetOsVersionSourceForTests(nullptr); }
};

struct VersionCase {
    unsigned major;
    unsigned minor;
    unsigned servicePack;
    bool server;
    const char* name;
};

TEST(GetWindowsVersionName, FirstRowWhoseVersionIsReachedNamesIt) {
    const VersionCase cases[] = {
        {11, 0, 0, false, "Windows10"},     {10, 0, 0, false, "Windows10"},
        {10, 0, 0, true, "Windows10"},      {6, 4, 0, false, "Windows8.1"},
        {6, 3, 0, false, "Windows8.1"},     {6, 2, 0, false, "Windows8"},
        {6, 1, 2, false, "Windows7 SP1"},   {6, 1, 1, false, "Windows7 SP1"},
        {6, 1, 0, false, "Windows7"},       {6, 0, 3, false, "Vista SP2"},
        {6, 0, 2, false, "Vista SP2"},      {6, 0, 1, false, "Windows Vista SP1O"},
        {6, 0, 0, false, "Windows Vista"},  {5, 2, 0, false, "Windows XP SP3"},
        {5, 1, 3, false, "Windows XP SP3"}, {5, 1, 2, false, "Windows XP SP2"},
        {5, 1, 1, false, "Windows XP SP1"}, {5, 1, 0, false, "Windows XP"},
        {5, 0, 4, false, "Windows 2000"},   {5, 0, 0, false, "Windows 2000"},
        {4, 9, 0, true, "Windows Server"},  {4, 0, 6, false, ""},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.major << "." << c.minor << " sp" << c.servicePack << (c.server ? " server" : ""));
        OsVersion version;
        version.major = c.major;
        version.minor = c.minor;
        version.servicePackMajor = c.servicePack;
        version.server = c.server;
        OsVersionSource source(version);
        // IsServerEdition is expected to echo the server flag whatever the version.
        EXPECT_EQ(GetWindowsVersionName(), c.name);
        EXPECT_EQ(IsServerEdition(), c.server);
    }
}

struct AtLeastCase {
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t servicePack;
    bool expected;
};

// With the version fixed at 6.1 SP1, a request passes when its major is lower, or the majors match
// and its minor is lower, or both match and its service pack is at most 1: 5.9.9 and 6.0.5 pass,
// 6.1.2 and 6.2.0 do not.
TEST(IsOsVersionAtLeast, ComparesMajorThenMinorThenServicePack) {
    OsVersion version;
    version.major = 6;
    version.minor = 1;
    version.servicePackMajor = 1;
    OsVersionSource source(version);
    const AtLeastCase cases[] = {
        {6, 1, 0, true},  {6, 1, 1, true},  {6, 0, 5, true},  {5, 9, 9, true},
        {6, 2, 0, false}, {7, 0, 0, false}, {6, 1, 2, false},
    };
    for (const AtLeastCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " sp" << c.servicePack);
        EXPECT_EQ(IsOsVersionAtLeast(c.major, c.minor, c.servicePack), c.expected);
    }
}

TEST(GetWindowsVersionName, EmptyWhenTheVersionLookupFails) {
    // A failing lookup makes every query report false or empty, even for the lowest version 0.0.0.
    SetOsVersionSourceForTests([](OsVersion&) { return false; });
    EXPECT_FALSE(IsOsVersionAtLeast(0, 0, 0));
    EXPECT_FALSE(IsServerEdition());
    EXPECT_EQ(GetWindowsVersionName(), "");
    // After the hook is cleared, the real lookup is used again.
    SetOsVersionSourceForTests(nullptr);
    // This platform has no Windows version to report.
    EXPECT_EQ(GetWindowsVersionName(), "");
}

}  // namespace
