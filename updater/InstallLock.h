// The install folder's lock (flock on the folder itself). An apply holds it from before it stops the
// clients to its end, and every recovery holds it while it settles a journal, so that no program
// settles the journal of an apply under way and no client starts on a tree that is being changed.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class InstallLock {
public:
    InstallLock() = default;
    ~InstallLock();
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&& other) noexcept;
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    // Waits as long as it takes.
    static InstallLock Wait(const std::string& installFolder);
    // Takes the lock if it is free now.
    static InstallLock Try(const std::string& installFolder);
    // Waits at most limit, and only while keepWaiting (when given) says so.
    static InstallLock WaitAtMost(const std::string& installFolder, std::chrono::milliseconds limit,
                                  const std::function<bool()>& keepWaiting);

    bool Held() const { return fd_ >= 0; }
    // Not held because another holds it (not because the folder could not be opened).
    bool Busy() const { return busy_; }

private:
    InstallLock(int fd, bool busy) : fd_(fd), busy_(busy) {}
    int fd_ = -1;
    bool busy_ = false;
};
