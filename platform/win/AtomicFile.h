// Helpers of the platform layer's own files (registry, configuration, key file, copies): where they
// live, whole-file reads, lines, atomic replacement and a lock across processes.
#pragma once

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

// Owns a file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes now; false when close reported an error (a write that did not reach the file).
    bool Close();

private:
    int fd_ = -1;
};

// Writes all of data, retrying short writes.
bool WriteAll(int fd, const char* data, size_t size);

// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents);

// The lines of a text, without their '\n'; a last line needs no '\n'.
std::vector<std::string> SplitLines(const std::string& contents);

// Replaces path with a new file: a temporary file in the same folder is created with mode and filled
// by fill, then fsync, rename onto path, fsync of the folder. A crash at any point leaves either the
// old or the new file; on failure the temporary file is removed and path is untouched. beforeRename
// (tests only) runs after the temporary file is complete and before it takes the name.
bool ReplaceFile(const std::string& path, mode_t mode, const std::function<bool(int fd)>& fill,
                 const std::function<void()>& beforeRename = {});
// Removes the temporary files ReplaceFile left for path when its writer died before the rename. Call
// only while holding the lock every writer of path takes, so no live writer's file is removed.
void RemoveStaleTemporaries(const std::string& path);
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         const std::function<void()>& beforeRename = {});

// Creates the folder and every missing parent with mode (subject to the umask). True when it exists.
bool MakeFolders(const std::string& path, mode_t mode);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// A file of ours in the user's configuration folder: the value of the environment variable
// envOverride when set, else $XDG_CONFIG_HOME/ostrel/<name> (an absolute XDG_CONFIG_HOME only), else
// ~/.config/ostrel/<name> (the home folder from $HOME or the password database). Empty without a home.
std::string UserConfigFile(const char* envOverride, const std::string& name);

// True when path is set and its folder exists; missing folders are made private to the user (0700).
bool MakePrivateFolderFor(const std::string& path);

// flock on a side lock file (created 0600, closed on exec), held for the object's life; it dies with
// the process however the process ends. wait false: not held when another holder has it.
class FileLock {
public:
    FileLock(const std::string& lockPath, bool exclusive, bool wait = true);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return held_; }

private:
    UniqueFd fd_;
    bool held_ = false;
};
