// The ostrel-testbed program as the run command drives it: it prepares the client's world, prints the
// test user and a ready line, and stops serving when its input closes or a stop signal arrives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/Config.h"
#include "testbed/ApiServer.h"
#include "testbed/SimulatedService.h"
#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/TempFolder.h"

namespace {

using e2e::ChildOptions;
using e2e::ChildProcess;
using testbed::SimulatedService;

// Whether a TCP connection to address:port is refused (nothing listens there).
bool Refused(const std::string& address, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    // Only a failed connect whose errno is ECONNREFUSED counts as refused; a successful connect
    // and any other failure both return false.
    const bool refused =
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

// Keeps only the permission bits, so 0600 compares directly. A file that cannot be stat'ed gives
// -1, which never equals a mode.
int FileMode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The program path is followed by three option pairs. --config and its file are the last two
// entries, which the bad-options test removes by shrinking the vector by two.
std::vector<std::string> Arguments(const e2e::TempFolder& tmp) {
    return {OSTREL_TESTBED_PROGRAM, "--program-folder", tmp / "dist",          "--folder",
            tmp / "testbed",        "--config",         tmp / "run/config.ini"};
}

// The lines up to the ready line; false when the program ended or stayed silent first.
bool ReadUntilReady(ChildProcess& program, std::vector<std::string>& lines) {
    std::string line;
    // Stops at the first false from ReadLine. The ready line itself is not stored, so lines[0] is
    // the first line the program printed.
    while (program.ReadLine(line, 60000)) {
        if (line == "ready")
            return true;
        lines.push_back(line);
    }
    return false;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& l : lines) {
        if (l == wanted)
            return true;
    }
    return false;
}

// Each case starts a fresh program and ends it in its own way: closing its input, SIGTERM, or
// SIGINT with an address chosen up front.
struct StopCase {
    const char* name;
    bool fixedAddress;  // passes --address instead of letting the program pick one
    std::function<void(ChildProcess&)> stop;
};

TEST(TestbedProgram, PreparesTheClientsWorldAndStopsOnRequest) {
    const StopCase cases[] = {
        {"input closed", false, [](ChildProcess& p) { p.CloseInput(); }},
        {"SIGTERM", false, [](ChildProcess& p) { p.Signal(SIGTERM); }},
        {"SIGINT, fixed address", true, [](ChildProcess& p) { p.Signal(SIGINT); }},
    };
    // Each case gets its own temporary folder and child process, so nothing carries from one stop
    // case into the next.
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempFolder tmp;
        ASSERT_TRUE(tmp.Made());
        std::vector<std::string> argv = Arguments(tmp);
        std::string fixed;
        if (c.fixedAddress) {
            // The address is picked before the start and passed with --address. The summary line
            // must then name exactly this address.
            fixed = testbed::PickLoopbackAddress();
            ASSERT_FALSE(fixed.empty());
            argv.insert(argv.end(), {"--address", fixed});
        }
        ChildProcess program;
        ASSERT_TRUE(program.Start({argv, {}, "", "", true}));
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadUntilReady(program, lines));

        // The summary names the address and the user to sign in with.
        ASSERT_FALSE(lines.empty());
        const std::string prefix = "Simulated service on ";
        ASSERT_EQ(lines[0].compare(0, prefix.size(), prefix), 0) << lines[0];
        const std::string address = lines[0].substr(prefix.size());
        if (c.fixedAddress) {
            EXPECT_EQ(address, fixed);
        }
        EXPECT_TRUE(HasLine(lines, std::string("Test user: ") + SimulatedService::kDefaultUserName));
        EXPECT_TRUE(HasLine(lines, std::string("Password:  ") + SimulatedService::kDefaultPassword));

        // The configuration as the client reads it; the pass phrase is nowhere in the output.
        const std::string config = tmp / "run/config.ini";
        EXPECT_EQ(FileMode(config), 0600);
        ::setenv("OSTREL_CONFIG", config.c_str(), 1);
        for (const char* key : {"ApiHost", "PayHost", "WebHost", "ChatUrl"}) {
            EXPECT_EQ(GetConfigValue(key), address) << key;
        }
        const std::string passphrase = GetConfigValue("KeyPassphrase");
        // The length check also keeps the output scan below meaningful. An empty pass phrase would
        // be found at position 0 of every line.
        EXPECT_GE(passphrase.size(), 16u);
        EXPECT_EQ(GetConfigValue("ChatKey").size(), 40u);
        ::unsetenv("OSTREL_CONFIG");
        for (const std::string& l : lines)
            EXPECT_EQ(l.find(passphrase), std::string::npos) << l;

        for (const char* file : {"ca.crt", "client.crt", "client.key"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(tmp / ("dist/" + std::string(file)))) << file;
        }
        EXPECT_EQ(FileMode(tmp / "dist/client.key"), 0600);
        // While serving, something must accept connections on both ports at the reported address.
        // After the stop, both must refuse, showing the program released them.
        EXPECT_FALSE(Refused(address, 8443));
        EXPECT_FALSE(Refused(address, 8680));

        c.stop(program);
        int status = 0;
        ASSERT_TRUE(program.Wait(30000, status)) << "still serving";
        // Every way of stopping must end in a normal exit with status 0, not death by the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::DescribeStatus(status);
        EXPECT_TRUE(Refused(address, 8443));
        EXPECT_TRUE(Refused(address, 8680));
    }
}

struct BadOptionsCase {
    const char* name;
    std::vector<std::string> extra;  // appended to the good arguments
    bool dropConfig;                 // leaves out --config FILE
    int exitCode;
};

TEST(TestbedProgram, RefusesBadOptionsWithoutWritingTheConfiguration) {
    const BadOptionsCase cases[] = {
        {"no configuration file", {}, true, 2},
        {"stray argument", {"stray"}, false, 2},
        {"unknown option", {"--verbose"}, false, 2},
        {"address off loopback", {"--address", "192.0.2.1"}, false, 1},
        {"address not an address", {"--address", "127.0.0"}, false, 1},
    };
    // Every case uses its own folder, so a configuration file written by one case cannot hide from
    // another.
    for (const BadOptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempFolder tmp;
        ASSERT_TRUE(tmp.Made());
        std::vector<std::string> argv = Arguments(tmp);
        if (c.dropConfig)
            argv.resize(argv.size() - 2);
        // Extra arguments go after the good ones, so the program sees a complete command line plus
        // the bad part.
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        ChildProcess program;
        ASSERT_TRUE(program.Start({argv, {}, "", tmp / "output.txt", true}));
        int status = 0;
        ASSERT_TRUE(program.Wait(30000, status));
        // By the table, option syntax errors end with 2 and unusable --address values with 1.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << e2e::DescribeStatus(status);
        // None of these failures may leave a configuration file behind.
        EXPECT_FALSE(std::filesystem::exists(tmp / "run/config.ini"));
        EXPECT_EQ(e2e::ReadTextFile(tmp / "output.txt").find("\nready"), std::string::npos);
    }
}

}  // namespace
