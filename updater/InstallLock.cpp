/*
 * Takes an exclusive flock on the install folder's own descriptor and keeps that descriptor open
 * while the InstallLock lives; closing it releases the lock. Wait blocks and Try does not.
 * WaitAtMost repeats Try until the lock is free, the deadline passes or keepWaiting says stop.
 * Busy tells contention apart from a folder that could not be opened.
 */
#include "updater/InstallLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// The locked folder's descriptor, or -1 (busy: another holds the lock).
int Lock(const std::string& folder, bool wait, bool& busy) {
    busy = false;
    if (folder.empty())
        return -1;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // An interrupted call is retried. EWOULDBLOCK, which only the non-blocking try gets, marks the
    // lock as held by another; any other error leaves busy false.
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) {
            busy = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

InstallLock::~InstallLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

InstallLock::InstallLock(InstallLock&& other) noexcept : fd_(other.fd_), busy_(other.busy_) {
    // The moved-from object gives up the descriptor, so only one destructor closes it.
    other.fd_ = -1;
}

InstallLock& InstallLock::operator=(InstallLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        busy_ = other.busy_;
        other.fd_ = -1;
    }
    return *this;
}

InstallLock InstallLock::Wait(const std::string& installFolder) {
    bool busy = false;
    const int fd = Lock(installFolder, true, busy);
    return InstallLock(fd, busy);
}

InstallLock InstallLock::Try(const std::string& installFolder) {
    bool busy = false;
    const int fd = Lock(installFolder, false, busy);
    return InstallLock(fd, busy);
}

InstallLock InstallLock::WaitAtMost(const std::string& installFolder, std::chrono::milliseconds limit,
                                    const std::function<bool()>& keepWaiting) {
    // flock has no time-out: the lock is tried in short slices.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        InstallLock lock = Try(installFolder);
        // A folder that cannot be opened returns at once, neither held nor busy. With a zero limit
        // exactly one try is made.
        if (!lock.Busy() || std::chrono::steady_clock::now() >= deadline || (keepWaiting && !keepWaiting()))
            return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
