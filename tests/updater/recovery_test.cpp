// A child process applying a package is killed (SIGKILL) after every single step of its journal in
// turn, and then the recovery after every one of its own; the next start, of the updater or of the
// client, finds the install either exactly as before or exactly as the package, never in between, and
// the registry's Version says which: also with installed files of any name, and beside an earlier
// journal that does not read. A log that lost its end while its journal folder shows more is kept.
// Failed undo steps and failed version writes keep the journal for the next start, also through a
// later apply that fails. A download whose writes hit a file-size limit fails and leaves no package.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/updater/UpdaterTestSupport.h"
#include "updater/InstallLayout.h"
#include "updater/StartUpCheck.h"
#include "updater/UpdateJournal.h"
#include "updater/VersionValues.h"

namespace {

using update_test::Lines;
using update_test::Snapshot;
using update_test::Tree;
using update_test::TreeDiff;
using update_test::UpdateWorld;

// Starts the probe; its process id, or 0.
pid_t StartProbe(const std::vector<std::string>& args) {
    std::vector<std::string> all = {UPDATE_PROBE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

int WaitProbe(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// Runs the probe; its wait status.
int RunProbe(const std::vector<std::string>& args) {
    return WaitProbe(StartProbe(args));
}

// The install folder of the kill table and its package: every run starts from the install as it was.
class KillTable {
public:
    // earlierAside: an Update.exe.tmp of an earlier update is there, which the apply sets aside too.
    // prepare (when given) adds to each fresh install what the table is about.
    KillTable(UpdateWorld& world, bool earlierAside, std::function<void(const std::string&)> prepare = {})
        : world_(world), earlierAside_(earlierAside), prepare_(std::move(prepare)) {
        const std::string source = world.TempPath("package-source");
        update_test::MakePackageSource(world, source, false);
        package_ = world.TempPath("package.zip");
        EXPECT_TRUE(update_test::MakeZipWithTool(package_, source));
        updated_ = Snapshot(source);
        updated_["README"] = "f 0644 no dot: never touched";
        updated_["Update.exe.tmp"] = "f 0755 old updater";
    }
    void Reset() {
        std::filesystem::remove_all(world_.Install());
        world_.MakeInstallFolder(world_.Install());
        if (earlierAside_)
            update_test::WriteFile(world_.Install() + "/Update.exe.tmp", "from an earlier update", 0755);
        RegSetString(update_test::kVersionKey, L"Version", L"1.2.3");
        RegDeleteValue(update_test::kVersionKey, L"UpdaterVersion");
        if (prepare_)
            prepare_(world_.Install());
        before_ = Snapshot(world_.Install());
    }
    // Entries of the prepared install that the new tree keeps as they are (folders of deleted files).
    void KeptByTheUpdate(const std::vector<std::string>& relatives) {
        Reset();
        for (const std::string& relative : relatives)
            updated_[relative] = before_.at(relative);
    }
    // The wait status of an apply killed after the given step of its journal.
    int Apply(int killAt) { return RunProbe({"apply", world_.Install(), package_, std::to_string(killAt)}); }
    // The wait status of a recovery killed after the given step of its own.
    int Recover(int killAt) { return RunProbe({"recover", world_.Install(), "-", std::to_string(killAt)}); }
    bool Committed() const {
        const std::string log = update_test::ReadFile(world_.Install() + "/" + kJournalFolderName + "/log");
        return log.rfind("C ", 0) == 0 || log.find("\nC ") != std::string::npos;
    }
    // The last step after which a killed apply left no commit record, and the first after which it did.
    std::pair<int, int> CommitSteps() {
        int lastUncommitted = 0;
        for (int step = 1; step < 500; ++step) {
            Reset();
            if (!Killed(Apply(step)))
                break;
            if (Committed())
                return {lastUncommitted, step};
            lastUncommitted = step;
        }
        return {lastUncommitted, 0};
    }

    // The next start, of the updater (its install layout) or of the client (its start-up's recovery,
    // then the version value): the install is the old one with 1.2.3 or the new one with 1.2.4, and
    // nothing of the update's working files is left. Returns "old" or "new", or what is wrong.
    std::string NextStart(bool client) {
        std::wstring version;
        if (client) {
            RecoverInterruptedUpdate(world_.Install());
            version = ReadLocalVersion();
        } else {
            version = InstallLayout().installedVersion;
        }
        return State(version);
    }
    // "old", "new" or what is wrong, for the install as it stands with the version value read. The old
    // install holds what prepare left in it, an earlier journal included.
    std::string State(const std::wstring& version) const {
        // The staging folder is no part of the install (the client leaves it to the updater).
        const Tree after = update_test::WithoutStaging(Snapshot(world_.Install()));
        std::string what;
        if (after == before_)
            what = version == L"1.2.3" ? "old" : "old tree with the new version";
        else if (after.count(kJournalFolderName))
            return "a journal left";
        else if (TreeDiff(updated_, after).empty())
            what = version == L"1.2.4" ? "new" : "new tree with the old version";
        else
            what = "a half-done install:\n" + TreeDiff(updated_, after).substr(0, 400);
        return what;
    }

    static bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

private:
    UpdateWorld& world_;
    bool earlierAside_;
    std::function<void(const std::string&)> prepare_;
    std::string package_;
    Tree updated_;
    Tree before_;
};

bool Killed(int status) {
    return KillTable::Killed(status);
}

// The apply killed after every single step; the next start, by turns the updater's and the client's,
// finds the old install or the new one.
void ExpectOldOrNewAfterAKillAtAnyStep(UpdateWorld& world, KillTable& table) {
    int oldStates = 0;
    int newStates = 0;
    bool finished = false;
    for (int step = 1; step < 500 && !finished; ++step) {
        table.Reset();
        const int status = table.Apply(step);
        ASSERT_NE(status, -1);
        if (!Killed(status)) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 2);
            finished = true;
        }
        const bool client = step % 2 == 0;
        const std::string state = table.NextStart(client);
        if (!client) {  // the updater's start removes what the interrupted run had staged
            EXPECT_FALSE(std::filesystem::exists(world.Install() + "/tmp")) << step;
        }
        if (state == "old") {
            ++oldStates;
            EXPECT_EQ(newStates, 0) << "step " << step << ": undone after a commit";
        } else {
            ++newStates;
            EXPECT_EQ(state, "new") << "step " << step;
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(oldStates, 20);
    EXPECT_GE(newStates, 2);  // killed after the commit record and after the version values, then done
}

TEST(Recovery, AnApplyKilledAtAnyStepIsUndoneOrFinishedAtTheNextStart) {
    UpdateWorld world;
    KillTable table(world, true);
    ExpectOldOrNewAfterAKillAtAnyStep(world, table);
}

// Installed files whose names no package may hold (a path of 600 bytes, a colon, backslashes, bytes that
// are not UTF-8) are deleted by the apply and journaled as they are: the next start reads them back.
TEST(Recovery, AnApplyOverFilesOfAnyNameKilledAtAnyStepEndsOldOrNew) {
    UpdateWorld world;
    KillTable table(world, true, update_test::WriteOddInstalledFiles);
    const std::string longPath = update_test::OddInstalledNames()[0];
    std::vector<std::string> folders;
    for (std::size_t slash = longPath.find('/'); slash != std::string::npos;
         slash = longPath.find('/', slash + 1))
        folders.push_back(longPath.substr(0, slash));
    table.KeptByTheUpdate(folders);
    ExpectOldOrNewAfterAKillAtAnyStep(world, table);
}

// An earlier journal whose log does not read stays as it is, and the next apply goes on beside it:
// killed at any step, the next start finds the old install with that journal as it was, or the new
// install without it.
TEST(Recovery, AnApplyBesideAJournalThatDoesNotReadEndsOldWithItOrNewWithoutIt) {
    UpdateWorld world;
    KillTable table(world, true, update_test::PlantUnreadableJournal);
    ExpectOldOrNewAfterAKillAtAnyStep(world, table);
}

// The disk lost the end of the log from the middle of a line on, while the rest of the journal folder
// stayed as the apply left it, killed before or after its commit record: the saved copies and the tree
// show that the apply went further than the log says, so the next start, the updater's or the client's,
// keeps the journal and changes nothing. Only the commit record itself cut short, its saved copies all
// there, is a record never known on disk: that update is undone.
TEST(Recovery, ALogThatLostItsEndIsKeptWhenTheJournalFolderShowsMore) {
    UpdateWorld world;
    KillTable table(world, true);
    const auto [lastUncommitted, firstCommitted] = table.CommitSteps();
    ASSERT_GT(lastUncommitted, 10);
    ASSERT_GT(firstCommitted, lastUncommitted);
    const std::string install = world.Install();
    const std::string log = install + "/" + kJournalFolderName + "/log";
    const std::string program = install + "/OstrelPlayer.exe";
    struct Kill {
        int step;
        const char* when;
    } kills[] = {{lastUncommitted, "before the commit record"},
                 {firstCommitted, "after the commit record"},
                 {firstCommitted + 3, "after three saved copies were removed"}};
    bool client = false;
    for (const Kill& kill : kills) {
        table.Reset();
        ASSERT_TRUE(Killed(table.Apply(kill.step))) << kill.when;
        const std::vector<std::string> lines = Lines(update_test::ReadFile(log));
        ASSERT_GT(lines.size(), 8u) << kill.when;
        std::vector<std::size_t> cuts = {1, lines.size() / 4, lines.size() / 2, 3 * lines.size() / 4};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("S ", 0) == 0 || lines[i].rfind("C ", 0) == 0)
                cuts.push_back(i);
        }
        for (const std::size_t cut : cuts) {
            table.Reset();
            ASSERT_TRUE(Killed(table.Apply(kill.step)));
            std::string text;
            for (std::size_t i = 0; i < cut; ++i)
                text += lines[i];
            text += lines[cut].substr(0, lines[cut].size() / 2);
            update_test::WriteFile(log, text, 0600);
            const std::string what = std::string(kill.when) + ", cut in line " + std::to_string(cut + 1) +
                                     " of " + std::to_string(lines.size()) + ": " + lines[cut].substr(0, 2);
            const Tree left = update_test::WithoutStaging(Snapshot(install));
            client = !client;
            std::wstring version;
            if (client) {
                CheckInstallAtStart(install, program, IdentityOfFile(program), std::chrono::seconds(60));
                version = ReadLocalVersion();
            } else {
                version = InstallLayout().installedVersion;
            }
            const bool commitCut = kill.step == firstCommitted && lines[cut].rfind("C ", 0) == 0;
            if (commitCut) {
                EXPECT_EQ(table.State(version), "old") << what;
            } else {
                EXPECT_EQ(TreeDiff(left, update_test::WithoutStaging(Snapshot(install))), "") << what;
                EXPECT_TRUE(std::filesystem::exists(log)) << what;
            }
        }
    }
}

// After the apply was killed at each step, the updater and a client started from the program file that
// stood there then come up together: whichever settles the journal, the other waits for it; the install
// ends old or new, and a client that goes on runs the program file that is installed.
TEST(Recovery, TheUpdaterAndAClientStartedTogetherAfterAKillBothEndOnTheOldOrTheNewInstall) {
    UpdateWorld world;
    KillTable table(world, true);
    const std::string report = world.TempPath("client-report");
    const std::string program = world.Install() + "/OstrelPlayer.exe";
    int startedAgain = 0;
    bool finished = false;
    for (int step = 1; step < 500 && !finished; ++step) {
        table.Reset();
        const int status = table.Apply(step);
        ASSERT_NE(status, -1);
        finished = !Killed(status);
        std::filesystem::remove(report);
        const pid_t updater = StartProbe({"recover", world.Install(), "-", "0"});
        const pid_t client = StartProbe({"client", world.Install(), report, "0"});
        const int updaterStatus = WaitProbe(updater);
        const int clientStatus = WaitProbe(client);
        ASSERT_TRUE(WIFEXITED(updaterStatus)) << step;
        ASSERT_TRUE(WIFEXITED(clientStatus)) << step;
        EXPECT_NE(WEXITSTATUS(updaterStatus), RECOVERY_KEPT) << step;
        std::istringstream verdict(update_test::ReadFile(report));
        int what = -1;
        ino_t ran = 0;
        verdict >> what >> ran;
        EXPECT_EQ(what, WEXITSTATUS(clientStatus)) << step;
        EXPECT_NE(what, START_HAND_OVER) << step;
        if (what == START_GO_ON) {
            EXPECT_EQ(update_test::InodeOf(program), ran) << "step " << step << ": runs a replaced file";
        }
        startedAgain += what == START_AGAIN;
        const std::string state = table.State(ReadLocalVersion());
        EXPECT_TRUE(state == "old" || state == "new") << "step " << step << ": " << state;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(startedAgain, 0);  // the program file changed under the client at some kill point
}

// A second crash, during the recovery: the recovery is killed after each of its own steps, for the
// largest undo (the apply killed just before its commit record) and for a commit whose version values
// are not yet written; the start after it still ends old or new.
TEST(Recovery, ARecoveryKilledAtAnyOfItsStepsStillEndsOldOrNew) {
    for (const bool earlierAside : {true, false}) {
        UpdateWorld world;
        KillTable table(world, earlierAside);
        const auto [lastUncommitted, firstCommitted] = table.CommitSteps();
        ASSERT_GT(lastUncommitted, 10);
        ASSERT_GT(firstCommitted, lastUncommitted);
        struct Case {
            int applyKilledAt;
            const char* expected;
        } cases[] = {{lastUncommitted, "old"}, {firstCommitted, "new"}};
        for (const Case& c : cases) {
            int recoverySteps = 0;
            for (int step = 1; step < 500; ++step) {
                table.Reset();
                ASSERT_TRUE(Killed(table.Apply(c.applyKilledAt)));
                const int status = table.Recover(step);
                EXPECT_EQ(table.NextStart(step % 2 == 1), c.expected)
                    << "apply killed at " << c.applyKilledAt << ", its recovery at " << step
                    << (earlierAside ? "" : ", no earlier aside");
                if (!Killed(status)) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == RECOVERY_SETTLED) << status;
                    break;
                }
                ++recoverySteps;
            }
            EXPECT_GE(recoverySteps, c.expected == std::string("old") ? 10 : 2) << c.applyKilledAt;
        }
    }
}

// An undo step that fails (the old file cannot go back: a folder stands in its place) keeps the
// journal; once the obstacle is gone the next start restores the file.
TEST(Recovery, AFailedUndoKeepsItsJournalUntilTheNextStartCompletesIt) {
    UpdateWorld world;
    const std::string install = world.Install();
    update_test::WriteFile(install + "/tmp/a.dll", "new a");
    update_test::WriteFile(install + "/tmp/zz.dll", "new zz");
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        update_test::WriteFile(install + "/tmp/" + cert, update_test::ReadFile(install + "/" + cert));
    const Tree before = update_test::WithoutStaging(Snapshot(install));
    bool blocked = false;
    // Once a.dll is replaced: a folder takes its place, and a later entry's staged file goes missing, so
    // the apply fails and its undo meets the folder.
    SetJournalStepHookForTests([&](int) {
        if (blocked || update_test::ReadFile(install + "/a.dll") != "new a")
            return;
        blocked = true;
        std::filesystem::remove(install + "/a.dll");
        update_test::WriteFile(install + "/a.dll/in the way", "x");
        std::filesystem::remove(install + "/tmp/zz.dll");
    });
    {
        CUpdateEngine engine;
        engine.VersionInfo().versionCode = L"1.2.4";
        ASSERT_TRUE(engine.Layout().BuildUpdateList());
        EXPECT_EQ(engine.ApplyUpdateList(), APPLY_FAILED);
    }
    SetJournalStepHookForTests({});
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(std::filesystem::exists(install + "/" + kJournalFolderName));
    EXPECT_EQ(RecoverInterruptedUpdate(install), RECOVERY_KEPT);  // still in the way
    EXPECT_TRUE(std::filesystem::exists(install + "/" + kJournalFolderName));

    std::filesystem::remove_all(install + "/a.dll");
    InstallLayout next;
    EXPECT_EQ(TreeDiff(before, Snapshot(install)), "");
    EXPECT_EQ(next.installedVersion, L"1.2.3");
}

// The version values cannot be written at the commit (the registry store's folder is gone): the run
// still reports success, as before, and the commit record stays until the next start writes them.
TEST(Recovery, VersionValuesThatFailAtTheCommitAreWrittenByTheNextStart) {
    UpdateWorld world;
    const std::string install = world.Install();
    update_test::WriteFile(install + "/tmp/a.dll", "new a");
    const char* registry = ::getenv("OSTREL_REGISTRY");
    ASSERT_NE(registry, nullptr);
    const std::string store = registry;
    bool broken = false;
    SetJournalStepHookForTests([&](int) {
        const std::string log = update_test::ReadFile(install + "/" + kJournalFolderName + "/log");
        if (!broken && log.find("\nC ") != std::string::npos) {
            broken = true;
            ::setenv("OSTREL_REGISTRY", (install + "/README/registry").c_str(), 1);  // no such folder
        }
    });
    {
        CUpdateEngine engine;
        engine.VersionInfo().versionCode = L"1.2.4";
        ASSERT_TRUE(engine.Layout().BuildUpdateList());
        EXPECT_EQ(engine.ApplyUpdateList(), APPLY_DONE);
    }
    SetJournalStepHookForTests({});
    ::setenv("OSTREL_REGISTRY", store.c_str(), 1);
    ASSERT_TRUE(broken);
    EXPECT_EQ(world.InstalledVersion(), L"1.2.3");
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");
    EXPECT_TRUE(std::filesystem::exists(install + "/" + kJournalFolderName));

    EXPECT_EQ(InstallLayout().installedVersion, L"1.2.4");
    EXPECT_EQ(RegGetString(update_test::kVersionKey, L"UpdaterVersion").value_or(L""), L"1.0.1");
    EXPECT_FALSE(std::filesystem::exists(install + "/" + kJournalFolderName));
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");
}

// Applies in-process to an install whose registry store can be made unwritable (README is a file, so no
// store can be made below it) once an apply's commit record is written.
class UnwritableValues {
public:
    explicit UnwritableValues(const UpdateWorld& world)
        : install_(world.Install()),
          store_(::getenv("OSTREL_REGISTRY")),
          unwritable_(install_ + "/README/registry") {}
    ~UnwritableValues() {
        SetJournalStepHookForTests({});
        Mend();
    }

    // Stages the files and applies them as version; the engine's start settles what it can first.
    int Apply(const wchar_t* version, const std::map<std::string, std::string>& staged) const {
        CUpdateEngine engine;
        for (const auto& [name, bytes] : staged)
            update_test::WriteFile(install_ + "/tmp/" + name, bytes);
        engine.VersionInfo().versionCode = version;
        if (!engine.Layout().BuildUpdateList())
            return -1;
        return engine.ApplyUpdateList();
    }
    // The next commit record written breaks the store.
    void BreakAtTheCommit() const {
        SetJournalStepHookForTests([this](int) {
            if (update_test::ReadFile(Journal() + "/log").find("\nC ") != std::string::npos)
                ::setenv("OSTREL_REGISTRY", unwritable_.c_str(), 1);
        });
    }
    bool Broken() const { return ::getenv("OSTREL_REGISTRY") == unwritable_; }
    void Mend() const { ::setenv("OSTREL_REGISTRY", store_.c_str(), 1); }
    std::string Journal() const { return install_ + "/" + kJournalFolderName; }

private:
    std::string install_;
    std::string store_;
    std::string unwritable_;
};

// The registry store stays unwritable after the commit: the next start removes the saved old files (the
// tree is the new one) and keeps only the commit record; the same update, offered again because the
// version value never changed, applies over it instead of failing on that journal; once the store can
// be written, a start writes the values and removes the journal.
TEST(Recovery, AnUpdateWhoseVersionValuesCannotBeWrittenCanBeAppliedAgain) {
    UpdateWorld world;
    const std::string install = world.Install();
    UnwritableValues values(world);
    const std::string journal = values.Journal();
    values.BreakAtTheCommit();
    EXPECT_EQ(values.Apply(L"1.2.4", {{"a.dll", "new a"}}), APPLY_DONE);
    SetJournalStepHookForTests({});
    ASSERT_TRUE(values.Broken());
    ASSERT_TRUE(std::filesystem::exists(journal + "/log"));

    InstallLayout start;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(journal))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"log"});
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");

    EXPECT_EQ(values.Apply(L"1.2.4", {{"a.dll", "new a"}}), APPLY_DONE);
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");
    EXPECT_FALSE(std::filesystem::exists(install + "/tmp/a.dll"));

    values.Mend();
    EXPECT_EQ(world.InstalledVersion(), L"1.2.3");
    EXPECT_EQ(InstallLayout().installedVersion, L"1.2.4");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// The version values stay unwritable through a second apply, which fails and is undone: the tree is the
// first update's again, and once the values can be written a start writes the first update's version,
// whose journal the second apply kept instead of dropping it.
TEST(Recovery, AVersionStillUnwrittenOutlivesALaterApplyThatFails) {
    UpdateWorld world;
    const std::string install = world.Install();
    UnwritableValues values(world);
    values.BreakAtTheCommit();
    EXPECT_EQ(values.Apply(L"1.2.4", {{"a.dll", "new a"}}), APPLY_DONE);
    ASSERT_TRUE(values.Broken());
    // The second apply replaces a.dll, then its added file's staged copy is gone: it fails and is undone.
    SetJournalStepHookForTests([&](int) {
        if (update_test::ReadFile(install + "/a.dll") == "newer a")
            std::filesystem::remove(install + "/tmp/zz.dll");
    });
    EXPECT_EQ(values.Apply(L"1.2.5", {{"a.dll", "newer a"}, {"zz.dll", "zz"}}), APPLY_FAILED);
    SetJournalStepHookForTests({});
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");
    EXPECT_FALSE(std::filesystem::exists(install + "/zz.dll"));

    values.Mend();
    EXPECT_EQ(world.InstalledVersion(), L"1.2.3");
    EXPECT_EQ(InstallLayout().installedVersion, L"1.2.4");
    EXPECT_FALSE(std::filesystem::exists(values.Journal()));
    EXPECT_EQ(update_test::ReadFile(install + "/a.dll"), "new a");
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
