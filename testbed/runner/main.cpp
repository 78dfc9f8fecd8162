// ostrel-testbed: runs the simulated service for a client on this machine, on a loopback address.
// It puts the client's certificates into the client's program folder, writes the client's
// configuration file, prints the addresses and the test user, then the line "ready", and serves until
// SIGINT or SIGTERM arrives or its standard input is closed.
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "testbed/runner/TestbedRunner.h"

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: ostrel-testbed --program-folder DIR --folder DIR --config FILE [--address 127.x.y.z]\n"
           "  --program-folder DIR  the client's program folder; its certificate files are put there\n"
           "  --folder DIR          the testbed's own files (its certificates)\n"
           "  --config FILE         the client's configuration file to write (mode 0600)\n"
           "  --address ADDR        the loopback address to serve on (default: a free 127.0.x.y)\n"
           "  --update-version V    offer a release of version V (newer than the client's) ...\n"
           "  --update-package FILE ... whose package (a zip of the program files) is FILE\n"
           "Serves until SIGINT or SIGTERM, or until standard input is closed.\n";
}

bool ParseOptions(int argc, char** argv, testbed::RunnerOptions& options) {
    static const option kOptions[] = {
        {"program-folder", required_argument, nullptr, 'p'},
        {"folder", required_argument, nullptr, 'f'},
        {"config", required_argument, nullptr, 'c'},
        {"address", required_argument, nullptr, 'a'},
        {"update-version", required_argument, nullptr, 'v'},
        {"update-package", required_argument, nullptr, 'u'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (c) {
            case 'p':
                options.programFolder = optarg;
                break;
            case 'f':
                options.folder = optarg;
                break;
            case 'c':
                options.configPath = optarg;
                break;
            case 'a':
                options.address = optarg;
                break;
            case 'v':
                options.updateVersion = optarg;
                break;
            case 'u':
                options.updatePackage = optarg;
                break;
            case 'h':
                PrintUsage(std::cout);
                std::exit(0);
            default:
                return false;
        }
    }
    if (optind != argc || options.programFolder.empty() || options.folder.empty() ||
        options.configPath.empty()) {
        return false;
    }
    // Absolute, so that what is printed can be used from anywhere.
    std::error_code ignored;
    for (std::string* path : {&options.programFolder, &options.folder, &options.configPath}) {
        *path = std::filesystem::absolute(*path, ignored).lexically_normal().string();
    }
    if (!options.updatePackage.empty())
        options.updatePackage =
            std::filesystem::absolute(options.updatePackage, ignored).lexically_normal().string();
    return true;
}

// Waits until a stop signal arrives or standard input reaches its end (or fails).
void WaitForStop(int signalFd) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char buffer[256];
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents & POLLNVAL)
            return;
        if (fds[1].revents != 0) {
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    testbed::RunnerOptions options;
    // The run shows the client as a user has it: the pad's stream as a phone encodes it.
    options.pad.encoding = testbed::PadEncoding::Phone;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(std::cerr);
        return 2;
    }

    // Blocked before any server thread starts, so that every thread inherits the mask and the
    // signals only ever arrive through the descriptor.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("ostrel-testbed: signalfd");
        return 1;
    }

    testbed::TestbedRunner runner;
    // Nobody's telephone receives the codes of the simulated SMS service: they are printed.
    runner.Service().SetSmsObserver([](const std::string& mobile, const std::string& code) {
        std::cout << "SMS code for " << mobile << ": " << code << std::endl;
    });
    std::string error;
    if (!runner.Start(options, error)) {
        std::cerr << "ostrel-testbed: " << error << "\n";
        return 1;
    }
    for (const std::string& line : runner.Summary()) {
        std::cout << line << "\n";
    }
    std::cout << "ready" << std::endl;

    WaitForStop(signalFd);
    runner.Stop();
    close(signalFd);
    return 0;
}
