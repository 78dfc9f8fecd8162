/*
 * Tests finding, terminating and exiting processes on Linux by starting real children. ProcessTest
 * copies /bin/sleep into its TempDir under a long name and starts it with posix_spawn or with fork
 * and exec. Each pid goes into started_, so TearDown kills and reaps any child still listed;
 * Forget removes a pid once TerminateProcessAndWait has reaped it. WaitForExec polls
 * FindProcessesByName, since before exec the child still runs the test binary. The cases cover
 * exact, case-sensitive whole-name matching, deleted and replaced executables, a child that
 * ignores SIGTERM, and other users' processes.
 */
#include "platform/win/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sys_support.h"

// Passed to posix_spawn so the child gets the test's environment.
extern char** environ;

namespace {

bool Contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A reaped child has no /proc entry, while a zombie still has one, so this tells reaped from
// zombie.
bool ProcEntryExists(pid_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// A copy of the sleep program under a chosen name, in a folder others may enter.
class ProcessTest : public ::testing::Test {
protected:
    // The folder is opened to 0755 so that a child running as another user can still exec the
    // copied program.
    void SetUp() override {
        ::chmod(dir_.path().c_str(), 0755);
        std::filesystem::copy_file("/bin/sleep", Program());
        ::chmod(Program().c_str(), 0755);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string Program() const { return dir_ / kName; }

    // Returns 0 when the spawn fails, which callers catch with ASSERT_GT. The argument 60 keeps
    // sleep running far longer than any test.
    pid_t Start() {
        pid_t pid = 0;
        std::string path = Program();
        char* argv[] = {path.data(), const_cast<char*>("60"), nullptr};
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            return 0;
        started_.push_back(pid);
        return pid;
    }
    // Waits until the child runs the program (after exec), so its exe link names it.
    bool WaitForExec(pid_t pid) {
        // Polls 500 times at 10 ms each, so it gives up after about five seconds.
        for (int i = 0; i < 500; ++i) {
            if (Contains(FindProcessesByName(kName), pid))
                return true;
            ::usleep(10000);
        }
        return false;
    }
    // Called after the child has been reaped, so that TearDown does not signal and wait on a pid
    // the system may already have reused.
    void Forget(pid_t pid) {
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    }

    static constexpr const char* kName = "OstrelPlayerLongName.exe";  // longer than the 15 of comm
    TempDir dir_;
    std::vector<pid_t> started_;
};

TEST_F(ProcessTest, FindsLongNameExactlyAndTerminates) {
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForExec(pid));
    // Each of these must fail to match: a different case, the 15-character prefix, the name
    // without its extension, the original program name and the empty name.
    for (const char* other :
         {"ostrelplayerlongname.exe", "OstrelPlayerLon", "OstrelPlayerLongName", "sleep", ""}) {
        EXPECT_FALSE(Contains(FindProcessesByName(other), pid)) << other;
    }
    // 5000 is the timeout; the later checks require that the child was also reaped.
    EXPECT_TRUE(TerminateProcessAndWait(pid, 5000));
    Forget(pid);
    EXPECT_FALSE(ProcEntryExists(pid));  // our child: reaped, not left as a zombie
    EXPECT_FALSE(Contains(FindProcessesByName(kName), pid));
}

TEST_F(ProcessTest, FindsProcessWhoseExecutableWasDeleted) {
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForExec(pid));
    // Unlinking the file does not stop the running process, and it must still be found under the
    // name.
    ASSERT_EQ(::unlink(Program().c_str()), 0);
    EXPECT_TRUE(Contains(FindProcessesByName(kName), pid));
}

// An update renamed a new file over the running one: the process still runs under the name, and the
// path of its executable is the path without the kernel's " (deleted)".
TEST_F(ProcessTest, FindsProcessWhoseExecutableWasReplaced) {
    pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForExec(pid));
    const std::string replacement = Program() + ".new";
    { std::ofstream(replacement) << "the new program"; }
    // After the rename, the name belongs to a different file while the process keeps running the
    // old, now deleted one.
    ASSERT_EQ(::rename(replacement.c_str(), Program().c_str()), 0);
    EXPECT_TRUE(Contains(FindProcessesByName(kName), pid));
}

TEST_F(ProcessTest, KillsProcessThatIgnoresTerminate) {
    // fork and execl are used instead of Start so that the child can set SIGTERM to ignored before
    // exec; exit code 127 marks a failed exec.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGTERM, SIG_IGN);  // stays ignored across exec
        std::string path = Program();
        ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    started_.push_back(pid);
    ASSERT_TRUE(WaitForExec(pid));
    // The short timeout is 200; the call must still end the process and reap it even though
    // SIGTERM is ignored, which the missing /proc entry confirms.
    EXPECT_TRUE(TerminateProcessAndWait(pid, 200));
    Forget(pid);
    EXPECT_FALSE(ProcEntryExists(pid));
}

TEST_F(ProcessTest, OtherUsersProcessesAreNotListed) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    pid_t mine = Start();
    ASSERT_GT(mine, 0);
    pid_t theirs = ::fork();
    ASSERT_GE(theirs, 0);
    if (theirs == 0) {
        // The group is changed before the user, because once setuid drops root, setgid would no
        // longer be permitted; exit code 126 marks that step failing.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
        std::string path = Program();
        ::execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    started_.push_back(theirs);
    ASSERT_TRUE(WaitForExec(mine));
    // Wait until the other child runs the program too, seen through its exe link.
    bool execed = false;
    // Reads the exe link directly, because FindProcessesByName is expected to leave this process
    // out. The error_code keeps read_symlink from throwing while the link is not yet readable.
    for (int i = 0; i < 500 && !execed; ++i) {
        std::error_code ec;
        execed =
            std::filesystem::read_symlink("/proc/" + std::to_string(theirs) + "/exe", ec).filename() == kName;
        if (!execed)
            ::usleep(10000);
    }
    ASSERT_TRUE(execed);
    std::vector<pid_t> found = FindProcessesByName(kName);
    EXPECT_TRUE(Contains(found, mine));
    EXPECT_FALSE(Contains(found, theirs));
}

// Under kill, 0 and negative pids address process groups or every process, so each of these must
// be refused.
TEST(ProcessTermination, RefusesProcessGroupNumbers) {
    for (pid_t pid : {0, -1, -2})
        EXPECT_FALSE(TerminateProcessAndWait(pid, 10)) << pid;
}

// An override replaces the /proc/self/exe path, and GetProgramFolder follows it, with a program at
// the root giving "/". Setting an empty override restores the real path.
TEST(ProgramPath, ReadsOwnExecutableAndCanBeOverridden) {
    std::string real = GetProgramPath();
    EXPECT_EQ(real, std::filesystem::read_symlink("/proc/self/exe").string());
    struct Case {
        std::string path;
        std::string folder;
    };
    const Case cases[] = {{"/opt/ostrel/OstrelPlayer.exe", "/opt/ostrel"}, {"/Update.exe", "/"}};
    for (const Case& c : cases) {
        SetProgramPathForTests(c.path);
        EXPECT_EQ(GetProgramPath(), c.path);
        EXPECT_EQ(GetProgramFolder(), c.folder);
    }
    SetProgramPathForTests("");
    EXPECT_EQ(GetProgramPath(), real);
}

TEST(ExitProcessTest, FlushesBufferedOutputAndSetsTheCode) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);  // the child must not inherit the test runner's buffered output
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        // With stdout on a pipe and no newline, this text stays in the stdio buffer, so it reaches
        // the parent only if ExitProcess flushes before exiting with code 7.
        std::printf("buffered, no newline");
        ExitProcess(7);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n;
    // Reads until end of file, which comes once the child exits, because the parent has already
    // closed its own write end.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(output, "buffered, no newline");
}

}  // namespace
