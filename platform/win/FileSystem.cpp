/*
 * Wraps POSIX calls for files and folders. The checks use lstat or stat depending on whether a
 * symbolic link should be seen itself. CopyFileReplacing streams the source through CopyContents
 * into the descriptor ReplaceFile supplies. WalkFiles opens the root, and WalkFolder recurses with
 * openat and fstatat relative to each folder's descriptor, so deeper levels are reached without
 * resolving paths from the root again.
 */
#include "platform/win/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/win/AtomicFile.h"

namespace {

// Folders nested deeper than this below the root are not entered, and the walk then returns false.
constexpr int kMaxWalkDepth = 128;

bool CopyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        // A read interrupted by a signal is retried; any other error ends the copy with false.
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Walks the folder open at dirFd.
bool WalkFolder(UniqueFd dirFd, const std::string& prefix, int depth,
                const std::function<void(const std::string&)>& visit) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd.get()));
    if (!dir)
        return false;
    // closedir will close the descriptor, so the UniqueFd must stop owning it or it would be
    // closed twice.
    dirFd.release();  // now owned by dir
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    // Names are sorted by byte value before visiting, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link report as itself, so it goes to visit as a file and is
        // never entered.
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        if (!S_ISDIR(st.st_mode)) {
            visit(relative);
            continue;
        }
        if (depth >= kMaxWalkDepth) {
            ok = false;
            continue;
        }
        // O_NOFOLLOW makes the open fail if the name was replaced by a link after fstatat, so no
        // link is entered.
        UniqueFd child(
            ::openat(::dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid() || !WalkFolder(std::move(child), relative, depth + 1, visit))
            ok = false;
    }
    return ok;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFileAt(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st;
    // A path that is already gone counts as deleted.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool CreateFolderChain(const std::string& path) {
    return MakeFolders(path, 0777);
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty())
        return false;
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!source.valid())
        return false;
    struct stat st;
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The permission bits travel; set-user-id, set-group-id and sticky bits do not.
    return ReplaceFile(to, st.st_mode & 0777, [&](int target) { return CopyContents(source.get(), target); });
}

bool RenameFile(const std::string& from, const std::string& to) {
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool WalkFiles(const std::string& root, const std::function<void(const std::string& relativePath)>& visit) {
    if (root.empty())
        return false;
    // The root itself may be a symbolic link to a folder; only the entries below it are never
    // followed.
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    return WalkFolder(std::move(fd), std::string(), 0, visit);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name, and a trailing '/' is not doubled: ("a/", "b") gives
    // "a/b".
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
