/*
 * Finds the running program's executable, identifies files by device and inode, finds and ends
 * processes, and exits without cleanup, all through /proc and POSIX calls. GetProgramPath,
 * GetProgramFolder and GetRunningProgramIdentity first check a mutex-guarded override set by
 * SetProgramPathForTests, and otherwise read /proc/self/exe. FindProcessesByName walks the numeric
 * /proc entries, keeps those whose real uid is the caller's, and compares each executable's file
 * name. TerminateProcessAndWait moves from SIGTERM to SIGKILL and polls ProcessGone, which also
 * reaps the caller's own exited child so it does not linger as a zombie.
 */
#include "platform/win/Process.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Guards g_programPathOverride; an empty override means the real path from /proc/self/exe is used.
std::mutex g_pathMutex;
std::string g_programPathOverride;

constexpr char kDeletedSuffix[] = " (deleted)";

// The target of a /proc/<pid>/exe link, without the suffix the kernel adds for a deleted file.
bool ReadExeLink(const std::string& link, std::string& target) {
    // readlink neither null-terminates nor reports truncation, so a result that fills the whole
    // buffer is rejected as possibly cut short; -1 and 0 also fail.
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return false;
    buffer.resize(static_cast<size_t>(n));
    size_t suffix = sizeof kDeletedSuffix - 1;
    // The suffix is stripped only when the path as read does not exist, so a real file whose name
    // ends in " (deleted)" keeps it; "/opt/app (deleted)" with no such file becomes "/opt/app".
    if (buffer.size() > suffix && buffer.compare(buffer.size() - suffix, suffix, kDeletedSuffix) == 0 &&
        ::access(buffer.c_str(), F_OK) != 0) {
        buffer.resize(buffer.size() - suffix);
    }
    target = std::move(buffer);
    return true;
}

std::string FileNameOf(const std::string& path) {
    // A path with no slash is already a bare file name and comes back whole.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's real user id from /proc/<pid>/status.
bool ReadRealUid(const std::string& procDir, uid_t& uid) {
    std::ifstream status(procDir + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The Uid line lists real, effective, saved and filesystem ids; strtoul skips the leading
        // tab and stops after the first, the real id. An unreadable file ends the loop at once and
        // gives false.
        if (line.compare(0, 4, "Uid:") == 0) {
            char* end = nullptr;
            unsigned long value = std::strtoul(line.c_str() + 4, &end, 10);
            if (end == line.c_str() + 4)
                return false;
            uid = static_cast<uid_t>(value);
            return true;
        }
    }
    return false;
}

// Gone: no such process, or only its zombie left (its files are released).
bool ProcessGone(pid_t pid) {
    int status = 0;
    // Returns pid only when our own child had exited and is now reaped, 0 when it is our child
    // still running, and -1 for any process that is not our child.
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
        return true;  // our child, now reaped
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone
    // else, so it falls through.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // The process vanished between the checks above and this read.
    if (!std::getline(stat, text))
        return true;
    // The command name in parentheses may itself hold ')' or spaces, so the last ')' is used; the
    // state letter sits two characters after it. A zombie counts only when waitpid did not return
    // 0, so our own child that turned zombie after that call is left for the next poll to reap.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z' && reaped != 0;
}

bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Checks once before looking at the deadline, so a zero limit still gives one check; polls
    // every 5 ms after that.
    for (;;) {
        if (ProcessGone(pid))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string GetProgramPath() {
    {
        // The lock covers only the override, so readlink runs without holding it.
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (!g_programPathOverride.empty())
            return g_programPathOverride;
    }
    std::string path;
    if (!ReadExeLink("/proc/self/exe", path))
        return std::string();
    return path;
}

std::string GetProgramFolder() {
    std::string path = GetProgramPath();
    // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and an empty path (readlink failed) gives
    // an empty folder.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void SetProgramPathForTests(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_programPathOverride = path;
}

FileIdentity IdentityOfFile(const std::string& path) {
    struct stat st {};
    // lstat identifies a symbolic link itself, not its target; an empty or missing path gives the
    // all-zero identity.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

FileIdentity GetRunningProgramIdentity() {
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (!g_programPathOverride.empty())
            return IdentityOfFile(g_programPathOverride);
    }
    // The link leads to the executed image itself, whatever its path holds now.
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

std::vector<pid_t> FindProcessesByName(const std::string& exeName) {
    std::vector<pid_t> found;
    if (exeName.empty())
        return found;
    // closedir is bound to the handle so the directory is closed on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return found;
    uid_t me = ::getuid();
    while (dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        // Non-numeric entries such as "self" parse to 0 or leave characters after the digits, and
        // are skipped.
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::string dir = std::string("/proc/") + entry->d_name;
        uid_t owner = 0;
        if (!ReadRealUid(dir, owner) || owner != me)
            continue;
        std::string exe;
        if (!ReadExeLink(dir + "/exe", exe))
            continue;  // kernel threads, zombies, no access
        // Compared exactly and with case; only the last path component counts.
        if (FileNameOf(exe) == exeName)
            found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

bool TerminateProcessAndWait(pid_t pid, DWORD timeoutMs) {
    // 0 and negative numbers name process groups for kill(): never send to them.
    if (pid <= 0)
        return false;
    // A failed SIGTERM with ESRCH means it was gone already; any other error, such as EPERM, gives
    // false without waiting.
    if (::kill(pid, SIGTERM) != 0)
        return errno == ESRCH;
    if (WaitGone(pid, std::chrono::milliseconds(timeoutMs)))
        return true;
    // Even when SIGKILL fails for another reason, the two-second wait still runs and decides the
    // result.
    if (::kill(pid, SIGKILL) != 0 && errno == ESRCH)
        return true;
    return WaitGone(pid, std::chrono::milliseconds(2000));
}

void ExitProcess(UINT exitCode) {
    // _exit skips stdio's own flush, so C++ streams and then all C output streams are flushed
    // first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exitCode));
}
