#include "platform/win/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/AtomicFile.h"

namespace {

constexpr int kMaxWalkDepth = 128;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

// Walks the folder open at dirFd; takes ownership of dirFd.
bool WalkFolder(int dirFd, const std::string& prefix, int depth,
                const std::function<void(const std::string&)>& visit) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
        int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0 || !WalkFolder(child, relative, depth + 1, visit)) ok = false;
    }
    ::closedir(dir);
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
    if (path.empty()) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool CreateFolderChain(const std::string& path) { return MakeFolders(path, 0777); }

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat st;
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(source);
        return false;
    }
    size_t slash = to.find_last_of('/');
    std::string folder = FolderOf(to);
    std::string temp = folder + "/." + to.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmpXXXXXX";
    int target = ::mkostemp(temp.data(), O_CLOEXEC);
    if (target < 0) {
        ::close(source);
        return false;
    }
    // The permission bits travel; set-user-id and set-group-id bits do not.
    bool ok = ::fchmod(target, st.st_mode & 0777) == 0 && CopyContents(source, target) && ::fsync(target) == 0;
    ::close(source);
    if (::close(target) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), to.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool WalkFiles(const std::string& root, const std::function<void(const std::string& relativePath)>& visit) {
    if (root.empty()) return false;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    return WalkFolder(fd, std::string(), 0, visit);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}
