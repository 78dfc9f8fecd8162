// Helpers of the platform layer's own stores (registry, configuration, key file): whole-file reads,
// atomic rewrites and a lock across processes.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents);

// Replaces path with contents: a temporary file in the same folder, written with mode, fsync, rename,
// fsync of the folder. A crash at any point leaves either the old or the new file. beforeRename (tests
// only) runs after the temporary file is complete and before it takes the name.
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         const std::function<void()>& beforeRename = {});

// Creates the folder and every missing parent with mode (subject to the umask). True when it exists.
bool MakeFolders(const std::string& path, mode_t mode);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// flock on a side lock file (created 0600), held for the object's life.
class FileLock {
public:
    FileLock(const std::string& lockPath, bool exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
