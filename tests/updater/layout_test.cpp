// The update list and the journaled replacement, on a copied install folder.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/InstallLayout.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateJournal.h"
#include "updater/UpdateNotify.h"

namespace {

using update_test::ReadFile;
using update_test::Snapshot;
using update_test::TreeDiff;
using update_test::UpdateWorld;
using update_test::WriteFile;

// Renders each entry as "action source target name", cutting the install folder off the front of
// both paths so the expected text does not depend on the temporary folder. An empty path prints as
// "-". For example, action 0 with source Install()+"/tmp/a.dll" and target Install()+"/a.dll"
// becomes "0 /tmp/a.dll /a.dll a.dll".
std::string Describe(const std::vector<UpdateEntry>& list, const std::string& install) {
    auto rel = [&](const std::string& path) {
        // The cut goes by length only and does not check the prefix, so every non-empty path in
        // the list must lie under the install folder.
        return path.empty() ? std::string("-") : path.substr(install.size());
    };
    std::string text;
    for (const UpdateEntry& e : list)
        text += std::to_string(e.action) + " " + rel(e.sourcePath) + " " + rel(e.targetPath) + " " +
                e.fileName + "\n";
    return text;
}

// Each test gets a fresh UpdateWorld. Stage writes below Install()+"/tmp", the folder that
// InstallLayout reports as stagingFolder, so staged files are what BuildUpdateList compares
// against the install.
class Layout : public ::testing::Test {
protected:
    // Stages files as the unpacking would.
    void Stage(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
        WriteFile(world_.Install() + "/tmp/" + relative, bytes, mode);
    }
    UpdateWorld world_;
};

// The expected text fixes the order: action 0 (replace) for staged files whose relative path
// exists in the install, then 1 (add), then 2 (delete) for installed files with no staged
// counterpart. Within each action the names follow byte order, so "Update.exe" precedes "a.dll".
TEST_F(Layout, ListsReplacementsAdditionsThenDeletions) {
    Stage("OstrelPlayer.exe", "new client", 0755);
    Stage("a.dll", "new a");
    Stage("Update.exe", "new updater", 0755);
    Stage("new/b.dll", "b");
    // The certificates are staged with unchanged bytes and still appear as replacements, so an
    // entry depends on the path alone, not on whether the content differs.
    Stage("ca.crt", ReadFile(world_.Install() + "/ca.crt"));
    Stage("client.crt", ReadFile(world_.Install() + "/client.crt"));
    Stage("client.key", ReadFile(world_.Install() + "/client.key"));
    // x.png is an add rather than a replacement of skin/x.png, which shows that entries match on
    // relative path, not on file name alone.
    Stage("x.png", "moved picture");  // same name as skin/x.png, other folder
    // The constructor fills installFolder, stagingFolder and installedVersion. The staged files
    // are only read when BuildUpdateList runs.
    InstallLayout layout;
    EXPECT_EQ(layout.installFolder, world_.Install());
    EXPECT_EQ(layout.stagingFolder, world_.Install() + "/tmp");
    EXPECT_EQ(layout.installedVersion, L"1.2.3");
    ASSERT_TRUE(layout.BuildUpdateList());
    EXPECT_EQ(Describe(layout.updateList, world_.Install()),
              "0 /tmp/OstrelPlayer.exe /OstrelPlayer.exe OstrelPlayer.exe\n"
              "0 /tmp/Update.exe /Update.exe Update.exe\n"
              "0 /tmp/a.dll /a.dll a.dll\n"
              "0 /tmp/ca.crt /ca.crt ca.crt\n"
              "0 /tmp/client.crt /client.crt client.crt\n"
              "0 /tmp/client.key /client.key client.key\n"
              "1 /tmp/new/b.dll - b.dll\n"
              "1 /tmp/x.png - x.png\n"
              "2 - /old.dll old.dll\n");
}

// A.DLL beside the installed a.dll is listed as an add plus a delete, so name matching is
// case-sensitive.
TEST_F(Layout, NamesCompareExactlyAndStagingMapsByPrefixOnly) {
    Stage("A.DLL", "upper");
    InstallLayout layout;
    ASSERT_TRUE(layout.BuildUpdateList());
    const std::string list = Describe(layout.updateList, world_.Install());
    EXPECT_NE(list.find("1 /tmp/A.DLL - A.DLL"), std::string::npos) << list;
    EXPECT_NE(list.find("2 - /a.dll a.dll"), std::string::npos) << list;
    // "/tmp" is removed as a whole segment after the install folder: Install()+"/tmp/skin/a.png"
    // becomes Install()+"/skin/a.png".
    EXPECT_EQ(layout.StripStagingSegment(world_.Install() + "/tmp/skin/a.png", "/tmp"),
              world_.Install() + "/skin/a.png");
    // "/tmpgames" shares the text "/tmp" but is a different segment, so the path comes back
    // unchanged.
    EXPECT_EQ(layout.StripStagingSegment(world_.Install() + "/tmpgames/a.png", "/tmp"),
              world_.Install() + "/tmpgames/a.png");
    EXPECT_EQ(layout.StripStagingSegment("", "/tmp"), "");
}

TEST_F(Layout, NoListWithoutStagedFiles) {
    InstallLayout layout;
    // The same layout object is reused below, which shows that BuildUpdateList scans the staging
    // folder on every call rather than once at construction.
    EXPECT_FALSE(layout.BuildUpdateList());  // no staging folder
    Stage("README2", "no dot");
    // A staged file whose name has no '.' is not listed, and an empty list counts as a failure.
    EXPECT_FALSE(layout.BuildUpdateList());  // nothing with a '.'
}

// A long install path is read in full: cut at 260 characters it would name an ancestor.
TEST_F(Layout, ReadsLongProgramPathsInFull) {
    // Segments of 18 characters are appended until the path is at least 400 long, well past 260,
    // and create_directories must succeed for the test to mean anything.
    std::string deep = world_.Install();
    while (deep.size() < 400)
        deep += "/level-folder-name";
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    SetProgramPathForTests(deep + "/Update.exe");
    EXPECT_EQ(GetModuleFolder(), deep);
    // The program path is process-wide state, so it is pointed back at the install folder for the
    // tests that follow.
    SetProgramPathForTests(world_.Install() + "/Update.exe");
}

TEST_F(Layout, TheWalkNeverFollowsLinks) {
    WriteFile(world_.Outside() + "/lib/c.dll", "outside");
    // One link points at a folder outside the install and a second at a file outside it, so a walk
    // that followed either would reach files the update must not touch.
    ASSERT_EQ(::symlink((world_.Outside() + "/lib").c_str(), (world_.Install() + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink((world_.Outside() + "/keep.txt").c_str(), (world_.Install() + "/keep.txt").c_str()),
              0);
    Stage("a.dll", "new a");
    Stage("linked/c.dll", "through the link");
    const auto outside = Snapshot(world_.Outside());
    CUpdateEngine engine;
    ASSERT_TRUE(engine.Layout().BuildUpdateList());
    const std::string list = Describe(engine.Layout().updateList, world_.Install());
    EXPECT_EQ(list.find("/linked/c.dll c.dll"), std::string::npos) << list;  // never listed through the link
    // The add through the link fails and everything is restored; nothing outside changed.
    const auto before = Snapshot(world_.Install());
    // The add of linked/c.dll needs its target folder, which is the link, so the apply fails and
    // the journal rolls back the change already made to a.dll.
    EXPECT_EQ(engine.ApplyUpdateList(), APPLY_FAILED);
    auto after = Snapshot(world_.Install());
    EXPECT_EQ(TreeDiff(update_test::WithoutStaging(before), update_test::WithoutStaging(after)), "");
    // The outside tree is compared byte for byte with its snapshot from before the apply.
    EXPECT_EQ(Snapshot(world_.Outside()), outside);
}

TEST_F(Layout, ReplacingKeepsTheInstalledModeUnlessTheArchiveGaveOne) {
    ::chmod((world_.Install() + "/a.dll").c_str(), 0755);
    // The installed a.dll is 0755 and the staged copy 0600, but a.dll is not in archiveModes, so
    // after the apply it keeps 0755.
    Stage("a.dll", "new a", 0600);
    Stage("OstrelPlayer.exe", "new client", 0600);
    CUpdateEngine engine;
    // archiveModes is keyed by the full staged path. Only the client executable is marked, so it
    // alone takes its staged mode 0600.
    engine.Layout().archiveModes.insert(world_.Install() + "/tmp/OstrelPlayer.exe");
    ASSERT_TRUE(engine.Layout().BuildUpdateList());
    ASSERT_EQ(engine.ApplyUpdateList(), APPLY_DONE);
    struct stat st {};
    ASSERT_EQ(::stat((world_.Install() + "/a.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((world_.Install() + "/OstrelPlayer.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Any failing entry undoes everything done before it, in reverse order.
TEST(LayoutFaults, AFailingEntryRestoresTheInstall) {
    // Each case adds one obstacle to an otherwise valid update, so the apply fails partway, after
    // earlier entries have already changed the install.
    struct Case {
        const char* what;
        std::function<void(const UpdateWorld&)> prepare;
    } cases[] = {
        {"a plain file blocks a new folder",
         [](const UpdateWorld& w) {
             // newdir is a plain file, so the folder that the staged newdir/b.dll needs cannot be
             // created.
             WriteFile(w.Install() + "/newdir", "a file where a folder should be");
             WriteFile(w.Install() + "/tmp/newdir/b.dll", "b");
         }},
        {"Update.exe.tmp is a non-empty folder",
         [](const UpdateWorld& w) { WriteFile(w.Install() + "/Update.exe.tmp/inside.txt", "x"); }},
        {"a folder where a staged file should go",
         [](const UpdateWorld& w) {
             ::mkdir((w.Install() + "/zz.dll").c_str(), 0755);
             // zz.dll is a folder with content, so the staged file zz.dll cannot replace it.
             WriteFile(w.Install() + "/zz.dll/in.txt", "x");
             WriteFile(w.Install() + "/tmp/zz.dll", "file");
         }},
    };
    for (const Case& c : cases) {
        // A fresh world for each case keeps one case's leftovers out of the next.
        UpdateWorld world;
        WriteFile(world.Install() + "/tmp/OstrelPlayer.exe", "new client", 0755);
        WriteFile(world.Install() + "/tmp/Update.exe", "new updater", 0755);
        WriteFile(world.Install() + "/tmp/a.dll", "new a");
        WriteFile(world.Install() + "/tmp/skin/x.png", "new picture");
        WriteFile(world.Install() + "/tmp/added/deep/c.dll", "c");
        c.prepare(world);
        for (const char* cert : {"ca.crt", "client.crt", "client.key"})
            WriteFile(world.Install() + "/tmp/" + cert, ReadFile(world.Install() + "/" + cert));
        auto before = Snapshot(world.Install());
        CUpdateEngine engine;
        // The server version is set above the installed 1.2.3, so the version check after the
        // failed apply shows the version was not advanced.
        engine.VersionInfo().versionCode = L"1.2.4";
        ASSERT_TRUE(engine.Layout().BuildUpdateList()) << c.what;
        EXPECT_EQ(engine.ApplyUpdateList(), APPLY_FAILED) << c.what;
        EXPECT_EQ(TreeDiff(update_test::WithoutStaging(before),
                           update_test::WithoutStaging(Snapshot(world.Install()))),
                  "")
            << c.what;
        EXPECT_EQ(world.InstalledVersion(), L"1.2.3") << c.what;
        // After a rollback the journal folder itself is gone, not only the changes it recorded.
        EXPECT_FALSE(std::filesystem::exists(world.Install() + "/" + kJournalFolderName)) << c.what;
    }
}

TEST_F(Layout, ApplyStopsTheClientFirstAndMovesTheUpdaterAside) {
    // A leftover Update.exe.tmp must be overwritten by the move aside and must not block it.
    WriteFile(world_.Install() + "/Update.exe.tmp", "from an earlier update");
    Stage("OstrelPlayer.exe", "new client", 0755);
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        Stage(cert, ReadFile(world_.Install() + "/" + cert));
    // The inode of the installed updater is kept so the check after the apply can show it was
    // renamed, not copied.
    const ino_t running = update_test::InodeOf(world_.Install() + "/Update.exe");
    CUpdateEngine engine;
    ASSERT_TRUE(engine.Layout().BuildUpdateList());
    ASSERT_EQ(engine.ApplyUpdateList(), APPLY_DONE);
    // The client is stopped exactly once, and the search for it uses its executable name.
    EXPECT_EQ(world_.StopCalls(), 1);
    EXPECT_EQ(world_.LastFind(), "OstrelPlayer.exe");
    // A package without Update.exe: the installed one is moved aside, not deleted.
    EXPECT_FALSE(std::filesystem::exists(world_.Install() + "/Update.exe"));
    EXPECT_EQ(update_test::InodeOf(world_.Install() + "/Update.exe.tmp"), running);
    EXPECT_EQ(ReadFile(world_.Install() + "/Update.exe.tmp"), "old updater");
    EXPECT_EQ(ReadFile(world_.Install() + "/README"), "no dot: never touched");
    // a.dll was not staged, so it is listed as a delete and removed.
    EXPECT_FALSE(std::filesystem::exists(world_.Install() + "/a.dll"));
}

TEST_F(Layout, EachEntryMovesTheBarTowardHundred) {
    for (int i = 0; i < 15; ++i)
        Stage("f" + std::to_string(i) + ".dll", "f");
    CUpdateEngine engine;
    ASSERT_TRUE(engine.Layout().BuildUpdateList());
    // 15 added, the 5 installed files deleted (the certificates stay)
    ASSERT_EQ(engine.Layout().updateList.size(), 20u);
    // The recorder exists before the apply so it captures every progress notification.
    update_test::NotifyRecorder recorder;
    engine.ApplyUpdateList();
    const std::vector<int> values = recorder.Progress();
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(90 + (10 * (i + 1)) / 20);
    EXPECT_EQ(values, expected);  // 90, 91, 91, 92, 92, ... 100
}

// The user confirmed the close while the package was unpacked: the cancel wins, however late the run
// reaches the apply, and no client is ended for it.
TEST_F(Layout, ACancelConfirmedBeforeTheApplyBeganChangesNothing) {
    Stage("OstrelPlayer.exe", "new client", 0755);
    Stage("a.dll", "new a");
    const auto before = Snapshot(world_.Install());
    CUpdateEngine engine;
    engine.VersionInfo().versionCode = L"1.2.4";
    ASSERT_TRUE(engine.Layout().BuildUpdateList());
    // The cancel is requested after the list is built but before the apply starts, and it still
    // stops everything.
    RequestUpdateCancel();
    EXPECT_EQ(engine.ApplyUpdateList(), APPLY_FAILED);
    // The cancel request outlives this test, so it is cleared before the checks run and before the
    // tests that follow.
    ResetUpdateCancel();
    EXPECT_EQ(TreeDiff(before, Snapshot(world_.Install())), "");
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.3");
    EXPECT_EQ(world_.StopCalls(), 0);
}

// Without BuildUpdateList the list is empty, and the apply fails before any client is stopped.
TEST_F(Layout, AnEmptyListFails) {
    CUpdateEngine engine;
    EXPECT_EQ(engine.ApplyUpdateList(), APPLY_FAILED);
    EXPECT_EQ(world_.StopCalls(), 0);
}

}  // namespace

namespace {

// Without a description the prompt holds the two version lines, blank lines and the question. With
// one, a heading line and the description are inserted after the new-version line.
TEST(UpdatePrompt, ShowsBothVersionsAndTheDescriptionWhenThereIsOne) {
    update_test::UpdateWorld world;
    CUpdateEngine engine;
    engine.VersionInfo().versionCode = L"1.2.4";
    EXPECT_EQ(engine.BuildUpdatePrompt(), L"当前版本：1.2.3\n新版本：1.2.4\n\n\n      是否立即更新\n");
    engine.VersionInfo().versionDesc = L"修复";
    EXPECT_EQ(engine.BuildUpdatePrompt(),
              L"当前版本：1.2.3\n新版本：1.2.4\n更新内容：\n修复\n\n\n      是否立即更新\n");
}

}  // namespace

namespace {

// The version is read from the "Version" value under kVersionKey. An empty string, a missing value
// and a DWORD value all fall back to L"1.1.1".
TEST(InstalledVersion, MissingOrEmptyReadsAsDefault) {
    update_test::UpdateWorld world;
    EXPECT_EQ(InstallLayout().installedVersion, L"1.2.3");
    RegSetString(update_test::kVersionKey, L"Version", L"");
    EXPECT_EQ(InstallLayout().installedVersion, L"1.1.1");
    RegDeleteValue(update_test::kVersionKey, L"Version");
    EXPECT_EQ(InstallLayout().installedVersion, L"1.1.1");
    RegSetDword(update_test::kVersionKey, L"Version", 7);
    EXPECT_EQ(InstallLayout().installedVersion, L"1.1.1");
}

}  // namespace
