/*
 * Wraps fsync, fdatasync and syncfs so that each reports plain success or failure. A test hook,
 * kept behind a mutex, can mark a path as failed before any descriptor is opened or synced.
 */
#include "updater/DiskSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_faultMutex;
std::function<bool(const std::string&)> g_fault;

bool Faulted(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // An empty hook means no path fails.
    return g_fault && g_fault(path);
}

// Opens the folder, runs the sync on it and closes it; false when any of that fails.
template <typename Sync>
bool WithFolder(const std::string& folder, Sync sync) {
    if (Faulted(folder))
        return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = sync(fd) == 0;
    // The close result counts too: a sync that succeeded still fails when close reports an error.
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
    return WithFolder(folder, ::fsync);
}

bool SyncFileData(int fd, const std::string& path) {
    return !Faulted(path) && ::fdatasync(fd) == 0;
}

bool SyncFileSystem(const std::string& folder) {
    return WithFolder(folder, ::syncfs);
}

void SetSyncFaultForTests(std::function<bool(const std::string& path)> fails) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_fault = std::move(fails);
}
