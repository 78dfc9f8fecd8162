// The fault-injection table: whole update runs (check, download, unpack, install) against the update
// server, each ending in its result text, with the install folder byte- and mode-identical afterwards
// unless the run succeeded, and nothing outside it touched.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <utility>

#include "platform/win/CodePage.h"
#include "platform/win/ScriptedMessageBox.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/DiskSync.h"
#include "updater/StartUpCheck.h"
#include "updater/UpdateEngine.h"

namespace {

using update_test::MakePackageSource;
using update_test::MakeZip;
using update_test::ReadFile;
using update_test::Snapshot;
using update_test::Tree;
using update_test::TreeDiff;
using update_test::UpdateWorld;
using update_test::WriteFile;
using update_test::ZipEntry;

const char kPackagePath[] = "/packages/client_1.2.4.zip";

// Builds the package with the external zip tool from a fresh package source in the world's
// temporary folder and returns the archive's bytes; a failed build is recorded as a test failure,
// but the bytes read are still returned.
std::string ZipToolPackage(const UpdateWorld& world) {
    const std::string source = world.TempPath("package-source");
    MakePackageSource(world, source);
    const std::string zip = world.TempPath("tool.zip");
    EXPECT_TRUE(update_test::MakeZipWithTool(zip, source));
    return ReadFile(zip);
}

// Every call writes to the same minizip.zip path, so the old file is removed first and each call
// returns only the archive built from this call's entries.
std::string MinizipPackage(const UpdateWorld& world, std::vector<ZipEntry> entries) {
    const std::string zip = world.TempPath("minizip.zip");
    std::filesystem::remove(zip);
    EXPECT_TRUE(MakeZip(zip, entries));
    return ReadFile(zip);
}

// Fixture for the whole-run cases: each test gets its own world and server, and the
// before-snapshots let every case prove that neither folder changed.
class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The snapshots are taken only after the server has started, so anything the start writes
        // is part of the baseline.
        ASSERT_TRUE(world_.StartServer());
        installBefore_ = Snapshot(world_.Install());
        outsideBefore_ = Snapshot(world_.Outside());
    }

    // Replies to the version check with 1.2.4, a version above the installed 1.2.3, pointing at
    // the given address, so that a run always goes on to the download.
    void OfferVersion(const std::string& updateUrl) {
        world_.Server().SetVersionReply(
            R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.4","updateUrl":")" + updateUrl +
            R"(","updateMust":"0","versionDesc":"修复"}})");
    }
    // Serves the bytes at the fixed package path with the given delays or cuts, then offers that
    // path on this server's origin.
    void ServePackage(const std::string& bytes, testbed::ServedBody body = {}) {
        body.body = bytes;
        world_.Server().Serve(kPackagePath, body);
        OfferVersion(world_.Server().Origin() + kPackagePath);
    }

    // The worker's road after the user's consent; the boxes must come as expected. Returns the code of
    // the last step run.
    int Run(const std::vector<std::wstring>& boxes) {
        // The box that asks about starting the client is expected under its own title and answered
        // with IDCANCEL; every other text is expected as a notice answered with IDOK, in the order
        // given.
        ScriptedMessageBoxPresenter presenter;
        for (const std::wstring& text : boxes) {
            if (text == L"是否启动岚栖游戏平台？")
                presenter.Expect(text, L"启动主程序", IDCANCEL);
            else
                presenter.Expect(text, L"提示", IDOK);
        }
        // The timing covers all three steps, so ExpectUnchanged can require a stalled server to be
        // given up on well before its stall ends.
        const auto start = std::chrono::steady_clock::now();
        CUpdateEngine engine;
        int code = engine.CheckVersion();
        // The download runs only after a good check that found a newer version, and the install
        // only after a complete download; otherwise the code of the step that stopped is returned.
        if (code == TRANSFER_GET_DONE && engine.IsNewer()) {
            code = engine.DownloadPackage();
            if (code == TRANSFER_DOWNLOAD_DONE)
                code = engine.InstallPackage();
        }
        elapsed_ = std::chrono::steady_clock::now() - start;
        // Only the first failure is printed, converted to UTF-8, to keep the message short.
        EXPECT_TRUE(presenter.Failures().empty())
            << (presenter.Failures().empty() ? "" : WideToUtf8(presenter.Failures()[0]));
        // Every scripted box must have been shown, so a missing error box fails the case as surely
        // as an unexpected one.
        EXPECT_EQ(presenter.Remaining(), 0u);
        return code;
    }

    void ExpectUnchanged(const std::string& what) {
        EXPECT_EQ(TreeDiff(installBefore_, Snapshot(world_.Install())), "") << what;
        EXPECT_EQ(TreeDiff(outsideBefore_, Snapshot(world_.Outside())), "") << what;
        EXPECT_EQ(world_.InstalledVersion(), L"1.2.3") << what;
        // The stall cases hold their replies for 120 seconds, so this bound holds only if the
        // updater ends the transfer on its own timeout.
        EXPECT_LT(elapsed_, std::chrono::seconds(30)) << what;
    }

    UpdateWorld world_;
    Tree installBefore_;
    Tree outsideBefore_;
    std::chrono::steady_clock::duration elapsed_{};
};

TEST_F(UpdateRun, FailedChecksChangeNothing) {
    // A body that would be accepted, used to show that a bad status, a stall or an oversized reply
    // is refused even with good content.
    const std::string usable = R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.4","updateUrl":"x"}})";
    struct Case {
        const char* what;
        std::function<void(testbed::UpdateServer&)> serve;
    } cases[] = {
        {"404", [](testbed::UpdateServer&) {}},
        {"500 with a usable JSON body", [&](testbed::UpdateServer& s) { s.SetVersionReply(usable, 500); }},
        {"redirect", [&](testbed::UpdateServer& s) { s.SetVersionReply(usable, 302); }},
        {"stall before the reply",
         [&](testbed::UpdateServer& s) {
             testbed::ServedBody body;
             body.body = usable;
             // Headers are held back for 120 seconds, far past the 30-second bound in
             // ExpectUnchanged.
             body.headerDelay = std::chrono::seconds(120);
             s.Serve(testbed::kVersionCheckPath, body);
         }},
        {"stall mid-body",
         [&](testbed::UpdateServer& s) {
             testbed::ServedBody body;
             body.body = usable;
             body.stallAt = 10;
             s.Serve(testbed::kVersionCheckPath, body);
         }},
        {"100 MB body",
         [&](testbed::UpdateServer& s) {
             testbed::ServedBody body;
             body.body = usable;
             // 100u << 20 is 104,857,600 bytes, padded out from the usable body.
             body.size = 100u << 20;
             s.Serve(testbed::kVersionCheckPath, body);
         }},
        {"not JSON", [&](testbed::UpdateServer& s) { s.SetVersionReply("<html>busy</html>"); }},
    };
    for (const Case& c : cases) {
        // Resetting the check path to 404 first keeps one case's reply from leaking into the next;
        // the "404" case then adds nothing.
        world_.Server().Serve(testbed::kVersionCheckPath, testbed::ServedBody{.status = 404});
        c.serve(world_.Server());
        EXPECT_EQ(Run({L"获取最新版本软件信息失败！"}), TRANSFER_GET_FAILED) << c.what;
        ExpectUnchanged(c.what);
    }
}

TEST_F(UpdateRun, FailedDownloadsLeaveNoPackage) {
    const std::string package = ZipToolPackage(world_);
    struct Case {
        const char* what;
        testbed::ServedBody body;
        bool serve;
    } cases[] = {
        {"404", {}, false},
        {"500", {.status = 500}, true},
        {"cut at 50 %", {.cutAt = package.size() / 2}, true},
        {"stall mid-body", {.stallAt = package.size() / 2}, true},
    };
    for (const Case& c : cases) {
        // The package path goes back to 404 each time; the unserved case then only offers the
        // address, so the download meets that 404.
        world_.Server().Serve(kPackagePath, testbed::ServedBody{.status = 404});
        if (c.serve)
            ServePackage(package, c.body);
        else
            OfferVersion(world_.Server().Origin() + kPackagePath);
        EXPECT_EQ(Run({L"下载软件压缩包失败！"}), TRANSFER_DOWNLOAD_FAILED) << c.what;
        ExpectUnchanged(c.what);
    }
}

TEST_F(UpdateRun, BadPackageAddressesCreateNothing) {
    const std::string origin = world_.Server().Origin();
    const std::string host = origin.substr(8);
    const std::string urls[] = {"http://" + host + kPackagePath, origin + "/packages/",
                                origin + "/packages/latest", origin + "/packages/..\\\\x.zip", ""};
    ServePackage(ZipToolPackage(world_));
    for (const std::string& url : urls) {
        OfferVersion(url);
        EXPECT_EQ(Run({L"下载文件URL错误！"}), TRANSFER_BAD_URL) << url;
        ExpectUnchanged(url);
    }
    // Zero requests for the package across all five runs shows that the refusals happen before any
    // fetch.
    EXPECT_EQ(world_.Server().RequestCount(kPackagePath), 0u);
}

TEST_F(UpdateRun, BrokenPackagesChangeNothing) {
    std::string stored = MinizipPackage(world_, {{"a.dll", std::string(4000, 's'), 0, true}});
    // Flips the lowest bit of the byte 1000 into the first run of 4000 's' bytes found in the
    // archive, corrupting the data while leaving the headers as they were.
    stored[stored.find(std::string(4000, 's')) + 1000] ^= 1;
    std::string deflated = MinizipPackage(world_, {{"a.dll", std::string(200000, 'd') + "tail"}});
    // Bytes 50 to 119, seventy in all, are overwritten with 0xA5.
    for (std::size_t i = 50; i < 120; ++i)
        deflated[i] = static_cast<char>(0xA5);
    std::string cut = MinizipPackage(world_, {{"a.dll", "a"}, {"b.dll", "b"}});
    // Dropping 25 bytes removes the 22-byte end-of-central-directory record and part of the
    // directory before it.
    cut.resize(cut.size() - 25);
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* text;
    } cases[] = {
        {"not a zip", std::string(5000, 'n'), L"解压文件打开失败！"},
        {"central directory cut off", cut, L"解压文件打开失败！"},
        {"a flipped byte in a stored entry", stored, L"写入文件失败！"},
        {"corrupt deflate data", deflated, L"写入文件失败！"},
        // Unpacked to nothing: there is no update list to make of it.
        {"an archive without entries", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
         L"获取更新文件列表信息失败！"},
    };
    for (const Case& c : cases) {
        ServePackage(c.bytes);
        // The result code is not compared here; the expected box and the unchanged folders are
        // what each case checks.
        Run({c.text});
        ExpectUnchanged(c.what);
    }
}

TEST_F(UpdateRun, EntriesLeavingTheStagingFolderAreRefused) {
    const std::string longName = std::string(600, 'n') + ".dll";
    // The last entry carries mode 0120777, a symbolic link whose target is the content, pointing
    // out of the install folder.
    const ZipEntry entries[] = {{"../x.dll", "evil"},
                                {"..\\x.dll", "evil"},
                                {"/abs.dll", "evil"},
                                {"C:x.dll", "evil"},
                                {longName, "evil"},
                                {"../outside/keep.txt", "evil"},
                                {"link.dll", "../outside/keep.txt", 0120777}};
    for (const ZipEntry& entry : entries) {
        // Each bad entry sits beside a good a.dll, so the refusal must also keep the good entry
        // from being installed.
        ServePackage(MinizipPackage(world_, {{"a.dll", "new a"}, entry}));
        EXPECT_EQ(Run({L"获取文件信息失败！"}), 3) << entry.name.substr(0, 30);
        ExpectUnchanged(entry.name.substr(0, 30));
        // Neither a temporary-folder x.dll nor an absolute /abs.dll may appear outside the checked
        // trees.
        EXPECT_FALSE(std::filesystem::exists(world_.TempPath("x.dll")));
        EXPECT_FALSE(std::filesystem::exists("/abs.dll"));
    }
}

TEST_F(UpdateRun, AFailingInstallStepRestoresEverything) {
    const std::string source = world_.TempPath("package-source");
    MakePackageSource(world_, source);
    WriteFile(source + "/newdir/c.dll", "c");
    const std::string zip = world_.TempPath("tool.zip");
    ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
    struct Case {
        const char* what;
        std::string blocker;
        bool folder;
    } cases[] = {
        {"a plain file blocks a new folder", "newdir", false},
        {"Update.exe.tmp is a non-empty folder", "Update.exe.tmp/inside.txt", true},
    };
    for (const Case& c : cases) {
        // For the folder case, writing a file inside Update.exe.tmp turns that name into a
        // non-empty folder.
        WriteFile(world_.Install() + "/" + c.blocker, "in the way");
        // The snapshot is retaken so the blocker is part of what must come back unchanged.
        installBefore_ = Snapshot(world_.Install());
        ServePackage(ReadFile(zip));
        EXPECT_EQ(Run({L"更新文件失败！"}), APPLY_FAILED) << c.what;
        ExpectUnchanged(c.what);
        // Removes the blocker's first path component, newdir or Update.exe.tmp, so the next case
        // starts without it.
        std::filesystem::remove_all(world_.Install() + "/" + c.blocker.substr(0, c.blocker.find('/')));
    }
}

// A package file in the staging, download or journal folder's place: the staged x.dll matched itself,
// so the install got tmp/x.dll's bytes as x.dll and tmp/x.dll vanished, reported as success.
TEST_F(UpdateRun, PackageFilesInTheUpdatersWorkingFoldersAreRefused) {
    for (const char* folder : {"tmp", "tmp.download", "tmp.journal"}) {
        const std::string source = world_.TempPath(std::string("source-") + folder);
        MakePackageSource(world_, source, false);
        // The same file name both at the top and inside the working folder, so that the two would
        // collide during staging.
        WriteFile(source + "/x.dll", "top x");
        WriteFile(source + "/" + folder + "/x.dll", std::string("x of ") + folder);
        const std::string zip = world_.TempPath(std::string(folder) + ".zip");
        ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
        ServePackage(ReadFile(zip));
        // The package is refused while its update list is built, before any installed file is
        // touched.
        EXPECT_EQ(Run({L"获取更新文件列表信息失败！"}), APPLY_NO_LIST) << folder;
        ExpectUnchanged(folder);
    }
}

// The files that reach the update server: a package without them leaves them, so a mended package
// can still be fetched.
TEST_F(UpdateRun, APackageWithoutTheCertificatesKeepsThem) {
    const std::string source = world_.TempPath("package-source");
    MakePackageSource(world_, source, false);
    // The package omits all three certificate files, so without this rule they would be deleted
    // like old.dll.
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        std::filesystem::remove(source + "/" + cert);
    const std::string zip = world_.TempPath("tool.zip");
    ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
    ServePackage(ReadFile(zip));
    EXPECT_EQ(Run({L"更新文件成功！", L"是否启动岚栖游戏平台？"}), APPLY_DONE);
    const Tree after = Snapshot(world_.Install());
    for (const char* cert : {"ca.crt", "client.crt", "client.key"})
        EXPECT_EQ(after.at(cert), installBefore_.at(cert)) << cert;
    EXPECT_FALSE(after.count("old.dll"));  // what else the package lacks is still deleted
    // A fresh engine's check succeeding shows the kept certificates still let it reach the server.
    CUpdateEngine next;
    EXPECT_EQ(next.CheckVersion(), TRANSFER_GET_DONE);
}

// A journal whose log does not read is evidence, not a lock: the client starts beside it, an update that
// fails after all its changes leaves it as it was, and the next whole update goes on beside it,
// installs the package and, once committed, removes it with its own journal.
TEST_F(UpdateRun, AJournalThatDoesNotReadGivesWayToTheNextWholeUpdate) {
    const std::string install = world_.Install();
    update_test::PlantUnreadableJournal(install);
    const std::string client = install + "/OstrelPlayer.exe";
    // The unreadable journal does not stop the client from starting.
    EXPECT_EQ(CheckInstallAtStart(install, client, IdentityOfFile(client), std::chrono::seconds(60)),
              START_GO_ON);
    // Retaken so the planted journal counts as part of what must remain after the failed run.
    installBefore_ = Snapshot(install);
    ASSERT_TRUE(installBefore_.count(std::string(kJournalFolderName) + "/log"));
    ServePackage(ZipToolPackage(world_));
    const std::string source = world_.TempPath("package-source");  // what the package was made of

    // The subfolder is synced first at the commit, once every change is made.
    bool failed = false;
    // Fails only the first sync of skin: std::exchange returns false once and sets the flag, so
    // the undo's own syncs succeed.
    SetSyncFaultForTests(
        [&](const std::string& path) { return path == install + "/skin" && !std::exchange(failed, true); });
    EXPECT_EQ(Run({L"更新文件失败！"}), APPLY_FAILED);
    SetSyncFaultForTests({});
    EXPECT_TRUE(failed);
    ExpectUnchanged("an update that failed late");

    EXPECT_EQ(Run({L"更新文件成功！", L"是否启动岚栖游戏平台？"}), APPLY_DONE);
    Tree expected = Snapshot(source);
    // Besides the package's files, the install keeps README and the updater set aside as
    // Update.exe.tmp; the planted journal, absent from this tree, must be gone.
    expected["README"] = "f 0644 no dot: never touched";
    expected["Update.exe.tmp"] = "f 0755 old updater";
    EXPECT_EQ(TreeDiff(expected, Snapshot(install)), "");
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.4");
}

TEST(UpdateSuccess, TheInstallEqualsThePackage) {
    // The same source is packed by both the zip tool and minizip, so both archive layouts must
    // install identically.
    for (const bool byTool : {true, false}) {
        UpdateWorld world;
        ASSERT_TRUE(world.StartServer());
        const std::string source = world.TempPath("package-source");
        MakePackageSource(world, source);
        std::string package;
        if (byTool) {
            package = ZipToolPackage(world);
        } else {
            std::vector<ZipEntry> entries;
            // lstat keeps links as links; folders become entries ending in a slash with no
            // content, each carrying its mode.
            for (const auto& [path, what] : Snapshot(source)) {
                struct stat st {};
                ::lstat((source + "/" + path).c_str(), &st);
                if (S_ISDIR(st.st_mode))
                    entries.push_back({path + "/", "", static_cast<int>(st.st_mode)});
                else
                    entries.push_back({path, ReadFile(source + "/" + path), static_cast<int>(st.st_mode)});
            }
            package = MinizipPackage(world, entries);
        }
        world.Server().Serve(kPackagePath, testbed::ServedBody{.body = package});
        world.Server().SetVersionReply(world.VersionReply("1.2.4", kPackagePath));
        // The inode of the running updater, compared afterwards with Update.exe.tmp to show it was
        // renamed aside, not rewritten.
        const ino_t running = update_test::InodeOf(world.Install() + "/Update.exe");

        ScriptedMessageBoxPresenter presenter;
        presenter.Expect(L"更新文件成功！", L"提示", IDOK);
        presenter.Expect(L"是否启动岚栖游戏平台？", L"启动主程序", IDCANCEL);
        CUpdateEngine engine;
        ASSERT_EQ(engine.CheckVersion(), TRANSFER_GET_DONE);
        ASSERT_TRUE(engine.IsNewer());
        ASSERT_EQ(engine.DownloadPackage(), TRANSFER_DOWNLOAD_DONE);
        EXPECT_EQ(engine.InstallPackage(), APPLY_DONE);
        EXPECT_TRUE(presenter.Failures().empty());
        EXPECT_EQ(world.Server().LastQuery(testbed::kVersionCheckPath), "os=win");

        Tree expected = Snapshot(source);
        expected["README"] = "f 0644 no dot: never touched";
        expected["Update.exe.tmp"] = "f 0755 old updater";
        EXPECT_EQ(TreeDiff(expected, Snapshot(world.Install())), "") << (byTool ? "zip tool" : "minizip");
        EXPECT_EQ(update_test::InodeOf(world.Install() + "/Update.exe.tmp"), running);
        EXPECT_EQ(world.InstalledVersion(), L"1.2.4");
        EXPECT_EQ(RegGetString(update_test::kVersionKey, L"UpdaterVersion").value_or(L""), L"1.0.1");
        EXPECT_EQ(world.StopCalls(), 2);  // before replacing, and after the result box
    }
}

TEST_F(UpdateRun, NothingNewerDownloadsNothing) {
    ServePackage(ZipToolPackage(world_));
    // Offering the installed 1.2.3 must end the run after the check, with no boxes and no package
    // request.
    world_.Server().SetVersionReply(world_.VersionReply("1.2.3", kPackagePath));
    EXPECT_EQ(Run({}), TRANSFER_GET_DONE);
    ExpectUnchanged("same version");
    EXPECT_EQ(world_.Server().RequestCount(kPackagePath), 0u);
}

}  // namespace
