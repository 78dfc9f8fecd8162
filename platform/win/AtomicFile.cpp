/*
 * Implements the header's helpers for the platform layer's own files. UserConfigFile picks a path
 * and MakePrivateFolderFor makes its folder through MakeFolders. ReplaceFile writes a mkostemp
 * file beside the target, fills it through a callback, syncs it and renames it onto the target.
 * WriteFileAtomically drives ReplaceFile with WriteAll. RemoveStaleTemporaries finds leftover
 * temporaries by the same name pattern that TemporaryPrefix and kTemporarySuffix give ReplaceFile.
 * FileLock keeps an flock for as long as its UniqueFd stays open.
 */
#include "platform/win/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, self-assignment would close the descriptor and then copy back the -1
    // that Close left, losing it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::Close() {
    if (fd_ < 0)
        return true;
    int rc = ::close(fd_);
    // Reset even when close fails, so the destructor never closes the same number twice.
    fd_ = -1;
    return rc == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
    // EINTR is retried, and a short write advances data and loops for the rest. Any other error
    // returns false after part of the data may already be written.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    // Examples: "a/b/c" gives "a/b", "/x" gives "/", "x" gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string UserConfigFile(const char* envOverride, const std::string& name) {
    const char* explicitPath = std::getenv(envOverride);
    // An empty value counts as unset, and so does an empty HOME below. A relative XDG_CONFIG_HOME
    // is skipped in favour of the home folder.
    if (explicitPath && *explicitPath)
        return explicitPath;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/ostrel/" + name;
    const char* home = std::getenv("HOME");
    std::string homeDir = (home && *home) ? home : "";
    if (homeDir.empty()) {
        struct passwd* pw = ::getpwuid(::getuid());
        if (pw && pw->pw_dir)
            homeDir = pw->pw_dir;
    }
    if (homeDir.empty())
        return std::string();
    return homeDir + "/.config/ostrel/" + name;
}

bool MakePrivateFolderFor(const std::string& path) {
    return !path.empty() && MakeFolders(FolderOf(path), 0700);
}

std::vector<std::string> SplitLines(const std::string& contents) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb\n" gives {"a","b"}: a final '\n' adds no empty line. "a\n\nb" gives {"a","","b"}, and
    // an empty text gives no lines.
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        lines.push_back(contents.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = (end == std::string::npos) ? contents.size() : end + 1;
    }
    return lines;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    // contents is replaced only on success; on an open or read error it keeps its old value.
    contents = std::move(data);
    return true;
}

namespace {

// The prefix of ReplaceFile's temporary names for path, and their folder.
std::string TemporaryPrefix(const std::string& path, std::string& folder) {
    // Example: "/etc/app/conf" gives folder "/etc/app" and prefix ".conf.tmp".
    folder = FolderOf(path);
    size_t slash = path.find_last_of('/');
    return "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
}

// RemoveStaleTemporaries also uses this count to size the names it matches.
constexpr size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

}  // namespace

bool ReplaceFile(const std::string& path, mode_t mode, const std::function<bool(int fd)>& fill,
                 const std::function<void()>& beforeRename) {
    // A trailing slash names a folder, which no file can replace.
    if (path.empty() || path.back() == '/')
        return false;
    std::string folder;
    std::string temp = TemporaryPrefix(path, folder);
    // Example: "/etc/app/conf" becomes "/etc/app/.conf.tmpXXXXXX". mkostemp rewrites the Xs in
    // place within temp's buffer, so temp then holds the real name.
    temp = folder + "/" + temp + std::string(kTemporarySuffix, 'X');
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    // Short-circuits: a failed fchmod skips fill and fsync. The fsync puts the data on disk before
    // the name can point at it.
    bool ok = ::fchmod(fd.get(), mode) == 0 && fill(fd.get()) && ::fsync(fd.get()) == 0;
    // A close error also fails the replacement, since it can report a write that did not reach the
    // file.
    if (!fd.Close())
        ok = false;
    if (ok && beforeRename)
        beforeRename();
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. If the folder cannot be opened or
    // synced, true is still returned because the rename has already happened.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

void RemoveStaleTemporaries(const std::string& path) {
    if (path.empty() || path.back() == '/')
        return;
    std::string folder;
    const std::string prefix = TemporaryPrefix(path, folder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    // Names are collected first and unlinked only after closedir, so no entry is removed while the
    // directory is being read. "." and ".." can never match, because the prefix ends in ".tmp".
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() == prefix.size() + kTemporarySuffix && name.compare(0, prefix.size(), prefix) == 0)
            stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        ::unlink((folder + "/" + name).c_str());
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode,
                         const std::function<void()>& beforeRename) {
    return ReplaceFile(
        path, mode, [&](int fd) { return WriteAll(fd, contents.data(), contents.size()); }, beforeRename);
}

bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty())
        return false;
    struct stat st;
    // An existing path counts only if it is a folder; an existing file gives false.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string trimmed = path;
    // Example: "a/b/" is trimmed to "a/b", then "a" is made first. Recursion stops at a name with
    // no slash or at a root-level one.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!MakeFolders(trimmed.substr(0, slash), mode))
            return false;
    }
    if (::mkdir(trimmed.c_str(), mode) == 0)
        return true;
    // EEXIST is accepted when a folder appeared meanwhile, for example one made by another
    // process.
    return errno == EEXIST && ::stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileLock::FileLock(const std::string& lockPath, bool exclusive, bool wait)
    : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_.valid())
        return;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    // Interrupted calls are retried. Any other failure, such as a busy lock with wait false,
    // leaves held_ false.
    while (::flock(fd_.get(), operation) != 0) {
        if (errno != EINTR)
            return;
    }
    held_ = true;
}
