// The Update program itself, headless: one instance per user (a second ends at once and silently, a
// third after the first was killed with SIGKILL runs), and a folder without the client beside the
// program is refused with nothing touched.
#include <fcntl.h>
#include <signal.h>

#include <thread>

#include "tests/updater/WorkerTestSupport.h"
#include "updater/app/UpdateApp.h"

namespace {

using update_test::ReadFile;
using update_test::Snapshot;
using update_test::TreeDiff;
using update_test::UpdateWorld;

// One run of the program (no display), its output in a file; killed when the object goes.
class ProgramRun {
public:
    ProgramRun(const std::string& program, const std::string& output) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::unsetenv("DISPLAY");
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ProgramRun() { Kill(); }
    void Kill() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            reaped_ = true;
        }
    }
    // The exit status after at most timeoutMs, or -1 while it still runs.
    int Wait(int timeoutMs) {
        int status = 0;
        const bool ended = update_test::WaitFor(
            [&] { return reaped_ || ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
        if (!ended)
            return -1;
        reaped_ = true;
        status_ = status;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

class UpdateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.StartServer());
        program_ = world_.Install() + "/Update.exe";
        std::filesystem::copy_file(UPDATE_PROGRAM_PATH, program_,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(program_.c_str(), 0755);
        std::filesystem::copy(std::string(OSTREL_UPDATE_SKIN), world_.Install() + "/skin/update",
                              std::filesystem::copy_options::recursive);
    }
    std::string Output(int n) const { return world_.TempPath("out-" + std::to_string(n) + ".txt"); }

    UpdateWorld world_;
    std::string program_;
};

TEST_F(UpdateProgram, OneInstancePerUserAndAKilledOneBlocksNothing) {
    // The version check stalls, so the first run stays up.
    testbed::ServedBody stalled;
    stalled.body = "{}";
    stalled.headerDelay = std::chrono::seconds(120);
    world_.Server().Serve(testbed::kVersionCheckPath, stalled);

    ProgramRun first(program_, Output(1));
    ASSERT_TRUE(update_test::WaitFor(
        [&] { return world_.Server().RequestCount(testbed::kVersionCheckPath) == 1; }, 20000));
    ProgramRun second(program_, Output(2));
    EXPECT_EQ(second.Wait(20000), 1);
    EXPECT_EQ(ReadFile(Output(2)), "");  // silently
    EXPECT_EQ(world_.Server().RequestCount(testbed::kVersionCheckPath), 1u);

    first.Kill();  // SIGKILL: no clean-up of any kind
    ProgramRun third(program_, Output(3));
    EXPECT_TRUE(update_test::WaitFor(
        [&] { return world_.Server().RequestCount(testbed::kVersionCheckPath) == 2; }, 20000));
    EXPECT_EQ(third.Wait(0), -1);  // still running its check
    third.Kill();
}

TEST_F(UpdateProgram, RefusesAFolderWithoutTheClient) {
    std::filesystem::remove(world_.Install() + "/OstrelPlayer.exe");
    const auto before = Snapshot(world_.Install());
    ProgramRun run(program_, Output(1));
    EXPECT_EQ(run.Wait(20000), 2);
    EXPECT_NE(ReadFile(Output(1)).find("OstrelPlayer.exe is not beside Update.exe"), std::string::npos)
        << ReadFile(Output(1));
    EXPECT_EQ(TreeDiff(before, Snapshot(world_.Install())), "");
    EXPECT_EQ(world_.Server().RequestCount(testbed::kVersionCheckPath), 0u);
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.3");
}

TEST(UpdateInstanceLock, LivesBesideTheRegistryStore) {
    ::setenv("OSTREL_REGISTRY", "/tmp/some-user/registry.ini", 1);
    EXPECT_EQ(UpdateInstanceLockPath(), "/tmp/some-user/Update.exe.lock");
    ::unsetenv("OSTREL_REGISTRY");
}

}  // namespace
