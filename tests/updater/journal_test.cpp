// The journal left by an apply is checked, not believed: a damaged log or one whose paths leave the
// install folder is kept with every saved file and changes nothing; a lost saved copy keeps it too, and
// so does a log whose end was lost while its folder shows that the apply went further; the saved copies
// are on disk before anything is replaced; a sync that fails fails the apply, also the commit record's;
// any name the install folder holds goes through the journal and back as itself.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "tests/updater/UpdaterTestSupport.h"
#include "updater/DiskSync.h"
#include "updater/InstallLayout.h"
#include "updater/InstallLock.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateJournal.h"

namespace {

using update_test::CheckedLog;
using update_test::Hex;
using update_test::Lines;
using update_test::ReadFile;
using update_test::Snapshot;
using update_test::Tree;
using update_test::TreeDiff;
using update_test::UpdateWorld;
using update_test::WriteFile;

// An apply of a.dll and b.dll (replaced) and c.dll (deleted) whose process ended before its commit:
// the journal as it left it.
class InterruptedApply {
public:
    explicit InterruptedApply(UpdateWorld& world) : install_(world.Install()) {
        for (const char* name : {"a.dll", "b.dll", "c.dll"})
            WriteFile(install_ + "/" + name, std::string("old ") + name);
        old_ = Snapshot(install_);
        WriteFile(install_ + "/tmp/a.dll", "new a.dll");
        WriteFile(install_ + "/tmp/b.dll", "new b.dll");
        UpdateJournal journal(install_);
        EXPECT_TRUE(journal.Begin());
        journal.NextEntry();
        EXPECT_TRUE(journal.Replace(install_ + "/tmp/a.dll", install_ + "/a.dll", true));
        journal.NextEntry();
        EXPECT_TRUE(journal.Replace(install_ + "/tmp/b.dll", install_ + "/b.dll", true));
        journal.NextEntry();
        EXPECT_TRUE(journal.Delete(install_ + "/c.dll"));
        EXPECT_TRUE(journal.Execute({}));
        std::filesystem::remove_all(install_ + "/tmp");
        left_ = Snapshot(install_);
    }
    std::string Log() const { return Journal() + "/log"; }
    std::string Journal() const { return install_ + "/" + kJournalFolderName; }
    const Tree& Old() const { return old_; }
    // The tree as the apply left it, the journal included.
    const Tree& Left() const { return left_; }

private:
    std::string install_;
    Tree old_;
    Tree left_;
};

TEST(JournalCheck, ADamagedLogIsKeptWithItsSavedFilesAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<std::string(const std::vector<std::string>& lines)> damage;
        bool settled;
    } cases[] = {
        {"one changed character in the second record",
         [](const std::vector<std::string>& l) {
             std::string second = l[1];
             second[2] = second[2] == '1' ? '2' : '1';
             return l[0] + second + l[2] + l[3];
         },
         false},
        {"a changed check",
         [](const std::vector<std::string>& l) {
             std::string last = l[3];
             last[last.size() - 2] = last[last.size() - 2] == '0' ? '1' : '0';
             return l[0] + l[1] + l[2] + last;
         },
         false},
        {"the second record lost", [](const std::vector<std::string>& l) { return l[0] + l[2] + l[3]; },
         false},
        {"two records swapped", [](const std::vector<std::string>& l) { return l[1] + l[0] + l[2] + l[3]; },
         false},
        {"a blank line", [](const std::vector<std::string>& l) { return l[0] + "\n" + l[1] + l[2] + l[3]; },
         false},
        {"a line without its check",
         [](const std::vector<std::string>& l) { return l[0] + l[1] + l[2] + "S\n"; }, false},
        {"a changed check with good records after it",
         [](const std::vector<std::string>& l) {
             std::string second = l[1];
             second[second.size() - 2] = second[second.size() - 2] == '0' ? '1' : '0';
             return l[0] + second + l[2] + l[3];
         },
         false},
        // What follows the last line that checks was never synced, so nothing acted on it: the rest is
        // undone, as long as the journal folder holds nothing the lines read cannot explain.
        {"a cut last line",
         [](const std::vector<std::string>& l) { return l[0] + l[1] + l[2] + l[3] + "C 31"; }, true},
        {"a torn last line that ends with its line feed",
         [](const std::vector<std::string>& l) {
             return l[0] + l[1] + l[2] + l[3] + std::string(9, '\0') + "3 1f2e3d4c\n";
         },
         true},
        // The rest of the log lost from the middle of a line on: the journal folder holds the saved copy
        // of a record that did not read, or the tree shows changes that only a lost "S" allowed.
        {"cut in the second record, the rest gone",
         [](const std::vector<std::string>& l) { return l[0] + l[1].substr(0, l[1].size() / 2); }, false},
        {"cut in the third record, the rest gone",
         [](const std::vector<std::string>& l) { return l[0] + l[1] + l[2].substr(0, 5); }, false},
        {"cut in the \"S\" record, the rest gone",
         [](const std::vector<std::string>& l) { return l[0] + l[1] + l[2] + l[3].substr(0, 4); }, false},
        {"the whole log as it was",
         [](const std::vector<std::string>& l) { return l[0] + l[1] + l[2] + l[3]; }, true},
    };
    for (const Case& c : cases) {
        UpdateWorld world;
        InterruptedApply apply(world);
        const std::vector<std::string> lines = Lines(ReadFile(apply.Log()));
        ASSERT_EQ(lines.size(), 4u);  // R, R, X: the plan; S: the saved copies on disk
        WriteFile(apply.Log(), c.damage(lines), 0600);
        const Tree damaged = Snapshot(world.Install());
        EXPECT_EQ(RecoverInterruptedUpdate(world.Install()), c.settled ? RECOVERY_SETTLED : RECOVERY_KEPT)
            << c.what;
        EXPECT_EQ(TreeDiff(c.settled ? apply.Old() : damaged, Snapshot(world.Install())), "") << c.what;
    }
}

TEST(JournalCheck, ALogThatCannotBeReadIsKept) {
    UpdateWorld world;
    InterruptedApply apply(world);
    std::filesystem::remove(apply.Log());
    std::filesystem::create_directory(apply.Log());  // reading it fails
    EXPECT_EQ(RecoverInterruptedUpdate(world.Install()), RECOVERY_KEPT);
    const std::string log = std::string(kJournalFolderName) + "/log";
    Tree expected = apply.Left();
    Tree after = Snapshot(world.Install());
    expected.erase(log);
    EXPECT_EQ(after.erase(log), 1u);
    EXPECT_EQ(TreeDiff(expected, after), "");
}

// A saved copy that is gone once changes may have begun was lost: the tree cannot be put back whole.
TEST(JournalCheck, AMissingSavedCopyKeepsTheJournal) {
    UpdateWorld world;
    InterruptedApply apply(world);
    ASSERT_TRUE(std::filesystem::exists(apply.Journal() + "/1"));
    std::filesystem::remove(apply.Journal() + "/1");
    const Tree lost = Snapshot(world.Install());
    EXPECT_EQ(RecoverInterruptedUpdate(world.Install()), RECOVERY_KEPT);
    EXPECT_TRUE(std::filesystem::exists(apply.Log()));
    // What could be put back was; the journal stays for a start that finds the copy again.
    EXPECT_EQ(ReadFile(world.Install() + "/a.dll"), "old a.dll");
    EXPECT_EQ(ReadFile(world.Install() + "/b.dll"), "new b.dll");
    EXPECT_NE(TreeDiff(lost, Snapshot(world.Install())), "");
    EXPECT_TRUE(std::filesystem::exists(apply.Journal() + "/0"));
    EXPECT_TRUE(std::filesystem::exists(apply.Journal() + "/2"));
}

// Logs that pass their checks but name paths outside the install folder, through a link or into the
// journal itself: nothing is touched, the journal stays.
TEST(JournalCheck, PathsLeavingTheInstallFolderAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::vector<std::string> records;
    } cases[] = {
        {"an added file outside", {"A " + Hex("../outside/keep.txt"), "S"}},
        {"a replaced file outside", {"R 0 " + Hex("../outside/keep.txt"), "S"}},
        {"a made folder outside", {"D " + Hex("../outside/folder"), "S"}},
        {"an absolute path", {"A " + Hex("/nonexistent/keep.txt"), "S"}},
        {"a drive name", {"A " + Hex("C:/keep.txt"), "S"}},
        {"a path through a link", {"A " + Hex("link/keep.txt"), "S"}},
        {"a climb between slashes", {"X 0 " + Hex("skin/../../outside/keep.txt"), "S"}},
        {"a '.' segment", {"A " + Hex("skin/./x.png"), "S"}},
        {"an empty segment", {"A " + Hex("skin//x.png"), "S"}},
        {"a file on the way", {"A " + Hex("README/x.dll"), "S"}},
        {"the journal's own log", {"A " + Hex("tmp.journal/log"), "S"}},
        {"an aside that is not the file's",
         {"U 0 " + Hex("Update.exe") + " " + Hex("../outside/keep.txt") + " 0", "S"}},
        // A good record first: it is not undone either.
        {"a later bad record", {"A " + Hex("a.dll"), "A " + Hex("../outside/keep.txt"), "S"}},
        {"a slot used twice", {"R 0 " + Hex("a.dll"), "X 0 " + Hex("old.dll"), "S"}},
        {"a negative slot", {"R -1 " + Hex("a.dll"), "S"}},
    };
    for (const Case& c : cases) {
        UpdateWorld world;
        const std::string install = world.Install();
        std::filesystem::create_directories(world.Outside() + "/folder");
        ::symlink(world.Outside().c_str(), (install + "/link").c_str());
        const std::string journal = install + "/" + kJournalFolderName;
        WriteFile(journal + "/log", CheckedLog(c.records), 0600);
        WriteFile(journal + "/0", "planted", 0644);
        const Tree before = Snapshot(install);
        const Tree outside = Snapshot(world.Outside());
        EXPECT_EQ(RecoverInterruptedUpdate(install), RECOVERY_KEPT) << c.what;
        EXPECT_EQ(TreeDiff(before, Snapshot(install)), "") << c.what;
        EXPECT_EQ(TreeDiff(outside, Snapshot(world.Outside())), "") << c.what;
        EXPECT_EQ(ReadFile(world.Outside() + "/keep.txt"), "outside the install folder") << c.what;
    }
}

// The staged update of the durability, sync and name tests: two replaced files, an added one in a new folder,
// a deleted one.
void StageUpdate(const std::string& install) {
    WriteFile(install + "/tmp/a.dll", "new a");
    WriteFile(install + "/tmp/OstrelPlayer.exe", "new client", 0755);
    WriteFile(install + "/tmp/new/b.dll", "b");
    WriteFile(install + "/tmp/Update.exe", "new updater", 0755);
    WriteFile(install + "/tmp/skin/x.png", "new picture");
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        WriteFile(install + "/tmp/" + cert, ReadFile(install + "/" + cert));
}

// Sets or clears the flag that keeps a file or folder from any change; false where the file system or
// the process's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Installed files whose names the zip rule refuses (a long path, a colon, backslashes, bytes that are
// not UTF-8) go through the journal as themselves: an apply that fails after its changes puts them back
// (a file it could not delete, in a folder that cannot change, is left as it is), and a commit whose
// version values could not be written is finished by the next start.
TEST(JournalNames, AnyNameOfTheInstallFolderReadsBackAsItself) {
    enum Failure { kSyncAtTheCommit, kFolderThatCannotChange, kVersionValues };
    struct Case {
        const char* what;
        Failure failure;
    } cases[] = {{"a sync at the commit fails", kSyncAtTheCommit},
                 {"a file to delete is in a folder that cannot change", kFolderThatCannotChange},
                 {"the version values fail at the commit", kVersionValues}};
    for (const Case& c : cases) {
        UpdateWorld world;
        const std::string install = world.Install();
        const std::string journal = install + "/" + kJournalFolderName;
        const std::string store = ::getenv("OSTREL_REGISTRY");
        update_test::WriteOddInstalledFiles(install);
        // Listed after every other installed file, so its deletion comes last.
        const std::string frozen = install + "/\xff\xff frozen";
        struct Thaw {
            std::string folder;
            ~Thaw() { SetImmutable(folder, false); }
        } thaw{frozen};
        if (c.failure == kFolderThatCannotChange) {
            WriteFile(frozen + "/old.txt", "cannot be deleted");
            if (!SetImmutable(frozen, true)) {
                std::printf("skipped: %s (no immutable flag here)\n", c.what);
                continue;
            }
        }
        const Tree before = Snapshot(install);
        const Tree outside = Snapshot(world.Outside());
        StageUpdate(install);
        bool failed = c.failure == kFolderThatCannotChange;
        if (c.failure == kSyncAtTheCommit) {
            // The subfolder is synced first at the commit, once every change is made.
            SetSyncFaultForTests([&](const std::string& path) {
                return path == install + "/skin" && !std::exchange(failed, true);
            });
        } else if (c.failure == kVersionValues) {
            SetJournalStepHookForTests([&](int) {
                if (!failed && ReadFile(journal + "/log").find("\nC ") != std::string::npos) {
                    failed = true;
                    ::setenv("OSTREL_REGISTRY", (install + "/README/registry").c_str(), 1);  // no such folder
                }
            });
        }
        int result = -1;
        {
            CUpdateEngine engine;
            engine.VersionInfo().versionCode = L"1.2.4";
            ASSERT_TRUE(engine.Layout().BuildUpdateList()) << c.what;
            result = engine.ApplyUpdateList();
        }
        SetSyncFaultForTests({});
        SetJournalStepHookForTests({});
        ::setenv("OSTREL_REGISTRY", store.c_str(), 1);
        ASSERT_TRUE(failed) << c.what;
        if (c.failure != kVersionValues) {
            EXPECT_EQ(result, APPLY_FAILED) << c.what;
            EXPECT_EQ(TreeDiff(before, update_test::WithoutStaging(Snapshot(install))), "") << c.what;
            EXPECT_EQ(world.InstalledVersion(), L"1.2.3") << c.what;
        } else {
            EXPECT_EQ(result, APPLY_DONE) << c.what;
            EXPECT_TRUE(std::filesystem::exists(journal)) << c.what;
            EXPECT_EQ(InstallLayout().installedVersion, L"1.2.4") << c.what;
            EXPECT_FALSE(std::filesystem::exists(journal)) << c.what;
            for (const std::string& name : update_test::OddInstalledNames())
                EXPECT_FALSE(std::filesystem::exists(install + "/" + name)) << c.what << ": " << name;
        }
        EXPECT_EQ(TreeDiff(outside, Snapshot(world.Outside())), "") << c.what;
    }
}

// Every saved copy is synced in the journal folder before the first installed file is replaced.
TEST(JournalDurability, SavedCopiesAreSyncedBeforeAnyFileIsReplaced) {
    UpdateWorld world;
    const std::string install = world.Install();
    const std::string journal = install + "/" + kJournalFolderName;
    StageUpdate(install);
    const Tree before = Snapshot(install);
    auto countSaved = [&] {
        std::size_t n = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(journal, ignored))
            n += entry.path().filename() != "log";
        return n;
    };
    std::size_t savedAtLastSync = 0;
    int journalSyncs = 0;
    SetSyncFaultForTests([&](const std::string& path) {
        if (path == journal) {
            savedAtLastSync = countSaved();
            ++journalSyncs;
        }
        return false;
    });
    std::size_t savedWhenFirstReplaced = 0;
    std::size_t syncedWhenFirstReplaced = 0;
    bool replaced = false;
    SetJournalStepHookForTests([&](int) {
        if (replaced)
            return;
        for (const auto& [path, entry] : before) {
            if (path.rfind("tmp", 0) != 0 && Snapshot(install)[path] != entry) {
                replaced = true;
                savedWhenFirstReplaced = countSaved();
                syncedWhenFirstReplaced = savedAtLastSync;
                return;
            }
        }
    });
    {
        CUpdateEngine engine;
        engine.VersionInfo().versionCode = L"1.2.4";
        ASSERT_TRUE(engine.Layout().BuildUpdateList());
        EXPECT_EQ(engine.ApplyUpdateList(), APPLY_DONE);
    }
    SetJournalStepHookForTests({});
    SetSyncFaultForTests({});
    ASSERT_TRUE(replaced);
    // OstrelPlayer.exe, a.dll, skin/x.png, the three certificates, Update.exe and the earlier old.dll.
    EXPECT_GE(savedWhenFirstReplaced, 7u);
    EXPECT_EQ(syncedWhenFirstReplaced, savedWhenFirstReplaced);
    EXPECT_LE(journalSyncs, 3);  // once for all copies, not once a file
    EXPECT_EQ(ReadFile(install + "/a.dll"), "new a");
}

// A sync that fails before or at the commit record fails the apply: everything is put back, nothing
// says the update was installed. A commit record that may not be on disk is acted on by nothing: its
// saved copies are all there to undo from. After the unpacking a failed sync fails the unpacking.
TEST(JournalDurability, AFailedSyncBeforeTheCommitFailsTheApply) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& install, const std::string& path)> fails;
    } cases[] = {
        {"the log", [](const std::string& i, const std::string& p) { return p == i + "/tmp.journal/log"; }},
        {"the journal folder",
         [](const std::string& i, const std::string& p) { return p == i + "/tmp.journal"; }},
        {"the install folder", [](const std::string& i, const std::string& p) { return p == i; }},
        {"a made folder", [](const std::string& i, const std::string& p) { return p == i + "/new"; }},
        {"a subfolder", [](const std::string& i, const std::string& p) { return p == i + "/skin"; }},
        {"the commit record",
         [](const std::string& i, const std::string& p) {
             return p == i + "/tmp.journal/log" && ReadFile(p).find("\nC ") != std::string::npos;
         }},
    };
    for (const Case& c : cases) {
        UpdateWorld world;
        const std::string install = world.Install();
        const Tree before = Snapshot(install);
        StageUpdate(install);
        // Only the first sync of the path fails: the undo that follows syncs it again.
        bool failed = false;
        SetSyncFaultForTests([&](const std::string& path) {
            if (failed || !c.fails(install, path))
                return false;
            failed = true;
            return true;
        });
        int result = -1;
        {
            CUpdateEngine engine;
            engine.VersionInfo().versionCode = L"1.2.4";
            ASSERT_TRUE(engine.Layout().BuildUpdateList());
            result = engine.ApplyUpdateList();
        }
        SetSyncFaultForTests({});
        EXPECT_TRUE(failed) << c.what;
        EXPECT_EQ(result, APPLY_FAILED) << c.what;
        EXPECT_EQ(TreeDiff(before, update_test::WithoutStaging(Snapshot(install))), "") << c.what;
        EXPECT_EQ(world.InstalledVersion(), L"1.2.3") << c.what;
    }

    UpdateWorld world;
    const std::string package = world.TempPath("package.zip");
    ASSERT_TRUE(update_test::MakeZip(package, {{"a.dll", "new a"}}));
    SetSyncFaultForTests([&](const std::string& path) { return path == world.Install() + "/tmp"; });
    EXPECT_EQ(UnzipPackage(world.Install() + "/tmp", package, nullptr), UNZIP_WRITE_FAILED);
    SetSyncFaultForTests({});
    EXPECT_EQ(UnzipPackage(world.Install() + "/tmp", package, nullptr), UNZIP_DONE);
}

// A client that starts once the clients were stopped finds the install folder locked, and waits: the
// lock is taken before the stop, not only when the journal begins.
TEST(JournalLock, TheInstallFolderIsLockedBeforeTheClientsAreStopped) {
    UpdateWorld world;
    const std::string install = world.Install();
    StageUpdate(install);
    std::vector<bool> lockedAtStop;
    SetClientProcessControlForTests({[&](const std::string&) {
                                         lockedAtStop.push_back(InstallLock::Try(install).Busy());
                                         return std::vector<pid_t>{};
                                     },
                                     [](pid_t) { return true; }});
    {
        CUpdateEngine engine;
        engine.VersionInfo().versionCode = L"1.2.4";
        ASSERT_TRUE(engine.Layout().BuildUpdateList());
        EXPECT_EQ(engine.ApplyUpdateList(), APPLY_DONE);
    }
    EXPECT_EQ(lockedAtStop, std::vector<bool>{true});
    EXPECT_FALSE(InstallLock::Try(install).Busy());  // and released at the end
}

}  // namespace
