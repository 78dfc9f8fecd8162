// A child process applying a package is killed (SIGKILL) after every single step of its journal in
// turn; the next start finds the install either exactly as before or exactly as the package, never in
// between, and the registry's Version says which. A download whose writes hit a file-size limit fails
// and leaves no package.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/updater/UpdaterTestSupport.h"
#include "updater/InstallLayout.h"
#include "updater/UpdateJournal.h"

namespace {

using update_test::Snapshot;
using update_test::Tree;
using update_test::TreeDiff;
using update_test::UpdateWorld;

// Runs the probe; its wait status.
int RunProbe(const std::vector<std::string>& args) {
    std::vector<std::string> all = {UPDATE_PROBE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST(Recovery, AnApplyKilledAtAnyStepIsUndoneOrFinishedAtTheNextStart) {
    UpdateWorld world;
    const std::string source = world.TempPath("package-source");
    update_test::MakePackageSource(world, source, false);
    // An earlier aside file exercises the set-aside of Update.exe.tmp too.
    update_test::WriteFile(world.Install() + "/Update.exe.tmp", "from an earlier update", 0755);
    const std::string package = world.TempPath("package.zip");
    ASSERT_TRUE(update_test::MakeZipWithTool(package, source));

    Tree updated = Snapshot(source);
    updated["README"] = "f 0644 no dot: never touched";
    updated["Update.exe.tmp"] = "f 0755 old updater";

    int oldStates = 0;
    int newStates = 0;
    bool finished = false;
    for (int step = 1; step < 500 && !finished; ++step) {
        std::filesystem::remove_all(world.Install());
        world.MakeInstallFolder(world.Install());
        update_test::WriteFile(world.Install() + "/Update.exe.tmp", "from an earlier update", 0755);
        RegSetString(update_test::kVersionKey, L"Version", L"1.2.3");
        const Tree before = Snapshot(world.Install());

        const int status = RunProbe({"apply", world.Install(), package, std::to_string(step)});
        ASSERT_NE(status, -1);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 2);
            finished = true;
        }
        // The next start: recovery comes before the installed version is read.
        InstallLayout layout;
        const Tree after = Snapshot(world.Install());
        if (after == before) {
            ++oldStates;
            EXPECT_EQ(newStates, 0) << "step " << step << ": undone after a commit";
            EXPECT_EQ(layout.installedVersion, L"1.2.3") << "step " << step;
        } else {
            ++newStates;
            EXPECT_EQ(TreeDiff(updated, after), "") << "step " << step << " left a half-done install";
            EXPECT_EQ(layout.installedVersion, L"1.2.4") << "step " << step;
        }
        EXPECT_FALSE(std::filesystem::exists(world.Install() + "/" + kJournalFolderName)) << step;
        EXPECT_FALSE(std::filesystem::exists(world.Install() + "/tmp")) << step;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(oldStates, 20);
    EXPECT_GE(newStates, 2);  // killed after the commit record and after the version values, then done
}

TEST(Recovery, AShortWriteFailsTheDownloadAndLeavesNoPackage) {
    UpdateWorld world;
    ASSERT_TRUE(world.StartServer());
    world.Server().Serve("/packages/big.zip", testbed::ServedBody{.body = std::string(4 << 20, 'p')});
    const Tree before = Snapshot(world.Install());
    const int status = RunProbe({"download", world.Install(), world.Server().Origin() + "/packages/big.zip",
                                 std::to_string(256 << 10)});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_EQ(TreeDiff(before, Snapshot(world.Install())), "");
    // The same download without the limit succeeds, so the limit is what failed it.
    const int unlimited = RunProbe({"download", world.Install(),
                                    world.Server().Origin() + "/packages/big.zip", std::to_string(1L << 40)});
    ASSERT_TRUE(WIFEXITED(unlimited));
    EXPECT_EQ(WEXITSTATUS(unlimited), 6);
    EXPECT_EQ(update_test::ReadFile(world.Install() + "/tmp.download/big.zip").size(), 4u << 20);
}

}  // namespace
