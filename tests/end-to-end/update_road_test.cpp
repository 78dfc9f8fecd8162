// The whole update road on a private X server with the real programs in a copied install folder: the
// client checks its version against the testbed, which offers a newer one, starts "Update.exe" and
// ends; the updater downloads the package over HTTPS with the client certificate, replaces the files
// (itself included), records the version and starts the new client with "UpdateBegin", which deletes
// "Update.exe.tmp" and skips its own check. Afterwards the install folder is the package, file for file.
//
// The programs run in a PID namespace of their own, so that the updater's search for running clients
// sees only this test's client and never another one of this user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/win/Registry.h"
#include "testbed/runner/TestbedRunner.h"
#include "tests/display/XvfbSession.h"
#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/ClientOnScreen.h"
#include "tests/end-to-end/ProgramStacks.h"
#include "tests/end-to-end/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";
constexpr const char* kPackagePath = "/packages/OstrelPlayer_1.2.4.zip";

// Every file and folder below root: relative path -> type, mode and bytes.
std::map<std::string, std::string> TreeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root, ec).string();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::ostringstream what;
        what << (S_ISDIR(st.st_mode)   ? "d "
                 : S_ISLNK(st.st_mode) ? "l "
                                       : "f ")
             << std::oct << (st.st_mode & 07777);
        if (S_ISREG(st.st_mode))
            what << " " << e2e::ReadTextFile(it->path().string());
        tree[rel] = what.str();
    }
    return tree;
}

std::string TreeDiff(const std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& actual) {
    std::string diff;
    for (const auto& [path, what] : expected) {
        auto it = actual.find(path);
        if (it == actual.end())
            diff += "missing: " + path + "\n";
        else if (it->second != what)
            diff += "changed: " + path + "\n";
    }
    for (const auto& [path, what] : actual)
        if (!expected.count(path))
            diff += "added: " + path + "\n";
    return diff;
}

int RunTool(const std::vector<std::string>& argv, const std::string& folder) {
    e2e::ChildProcess tool;
    e2e::ChildOptions options;
    options.argv = argv;
    options.folder = folder;
    options.outputFile = "/dev/null";
    if (!tool.Start(options))
        return -1;
    int status = 0;
    if (!tool.Wait(120000, status))
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    return ::access(name.c_str(), X_OK) == 0;
}

class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testx::XvfbSession::Available())
            GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
        if (access(OSTREL_CLIENT_PROGRAM, X_OK) != 0 || access(OSTREL_UPDATE_PROGRAM, X_OK) != 0)
            GTEST_SKIP() << "the programs are not built";
        if (!HaveTool("/usr/bin/zip") ||
            RunTool({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "true"}, "") != 0)
            GTEST_SKIP() << "zip or a PID namespace (unshare) is not available";
        ASSERT_TRUE(tmp_.Made());

        // The install folder: a copy of the program folder, never the build's own.
        install_ = tmp_ / "install";
        std::error_code ec;
        fs::create_directories(install_, ec);
        fs::copy_file(OSTREL_CLIENT_PROGRAM, install_ + "/OstrelPlayer.exe", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy_file(OSTREL_UPDATE_PROGRAM, install_ + "/Update.exe", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(OSTREL_CLIENT_SKIN, install_ + "/skin", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();

        testbed::RunnerOptions options;
        options.folder = tmp_ / "testbed";
        options.programFolder = install_;
        options.configPath = tmp_ / "run/config.ini";
        std::string error;
        ASSERT_TRUE(runner_.Start(options, error)) << error;

        // The release: the complete set of program files, with a file the old install lacks and
        // without one it has.
        package_ = tmp_ / "package";
        fs::copy(install_, package_, fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        std::ofstream(package_ + "/release.txt") << "1.2.4\n";
        std::ofstream(install_ + "/old-only.txt") << "not in the release\n";
        ASSERT_EQ(RunTool({"/usr/bin/zip", "-q", "-r", "-X", tmp_ / "package.zip", "."}, package_), 0);

        testbed::ScriptedReply version;
        version.body = R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.4","updateUrl":"https://)" +
                       runner_.Address() + ":8443" + kPackagePath +
                       R"(","updateMust":"0","versionDesc":"修复了若干问题"}})";
        runner_.Api().SetReply(kVersionPath, version);
        testbed::ScriptedReply package;
        package.body = e2e::ReadTextFile(tmp_ / "package.zip");
        package.contentType = "application/zip";
        runner_.Api().SetReply(kPackagePath, package);

        ASSERT_TRUE(x_.Start());
        registry_ = tmp_ / "run/registry";
    }

    void TearDown() override {
        if (HasFailure() && !log_.empty())
            std::cerr << "output of the client and the updater:\n" << e2e::ReadTextFile(log_) << "\n";
        if (HasFailure()) {
            for (const pid_t pid : e2e::ProcessesRunningFrom(install_))
                std::cerr << "the threads of process " << pid << ":\n" << e2e::StacksOf(pid) << "\n";
        }
    }

    bool StartClient() {
        log_ = tmp_ / "programs.log";
        e2e::ChildOptions options;
        // PID 1 of the namespace is a shell that stays, so the client may end while the updater it
        // started goes on; the namespace ends with the test.
        options.argv = {"/usr/bin/unshare",
                        "--pid",
                        "--fork",
                        "--mount-proc",
                        "--kill-child",
                        "sh",
                        "-c",
                        "\"$0\" & while :; do sleep 1; done",
                        install_ + "/OstrelPlayer.exe"};
        options.env =
            e2e::ProgramEnvironment(x_.Display(), runner_.Options().configPath, registry_, tmp_ / "xdg");
        options.folder = install_;
        options.outputFile = log_;
        return programs_.Start(options);
    }

    // Clicks the first (OK) button of the box with this caption until the box is gone (a busy machine
    // may show it before it has been moved to its place). withCancel: the box has two buttons.
    bool AnswerOk(const std::string& caption, bool withCancel, const std::string& screenshot = "") {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const unsigned long box = x_.WaitForTitle(caption, attempt == 0 ? 60000 : 2000);
            if (box == 0)
                return attempt > 0;  // answered by the previous click
            testx::WindowGeometry g;
            testx::WindowGeometry again;
            if (!x_.Geometry(box, g))
                continue;
            usleep(400 * 1000);  // placed and drawn
            if (!x_.Geometry(box, again) || again.x != g.x || again.y != g.y || again.height != g.height)
                continue;
            if (!screenshot.empty() && attempt == 0) {
                testx::ScreenImage shot;
                const std::string png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/" + screenshot;
                if (x_.Screenshot(png, shot))
                    std::cout << "screenshot: " << png << "\n";
            }
            // The buttons sit at the bottom right, 80 wide, 12 apart, inside a 16-pixel margin.
            const int okCentre = withCancel ? g.width - 16 - 80 - 12 - 40 : g.width - 16 - 40;
            x_.Click(g.x + okCentre, g.y + g.height - 14 - 15);
            for (int i = 0; i < 30; ++i) {
                usleep(100 * 1000);
                if (x_.WaitForTitle(caption, 0) != box)
                    return true;
            }
        }
        return false;
    }

    e2e::TempFolder tmp_;
    std::string install_;
    std::string package_;
    std::string registry_;
    std::string log_;
    testbed::TestbedRunner runner_;
    testx::XvfbSession x_;
    e2e::ChildProcess programs_;
};

TEST_F(UpdateRoad, TheClientUpdatesItselfFromTheTestbed) {
    ASSERT_TRUE(StartClient());

    // The updater's window comes up, and with it the question.
    ASSERT_NE(x_.WaitForWindow("Update", 60000), 0u) << e2e::ReadTextFile(log_);
    ASSERT_TRUE(AnswerOk("更新程序", true, "update-question.png")) << e2e::ReadTextFile(log_);
    // The result box over the dialog, its bar run to the end.
    ASSERT_TRUE(AnswerOk("提示", false, "update-dialog-progress.png")) << e2e::ReadTextFile(log_);
    ASSERT_TRUE(AnswerOk("启动主程序", true)) << e2e::ReadTextFile(log_);

    // The new client's window; the updater is gone.
    const unsigned long window = x_.WaitForWindow("OstrelPlayer", 60000);
    ASSERT_NE(window, 0u) << e2e::ReadTextFile(log_);
    EXPECT_TRUE(x_.WaitForWindowGone("Update", 20000));
    testx::WindowGeometry g;
    ASSERT_TRUE(x_.Geometry(window, g));
    usleep(1000 * 1000);
    testx::ScreenImage shot;
    const std::string png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/updated-client-window.png";
    ASSERT_TRUE(x_.Screenshot(png, shot));
    std::cout << "screenshot: " << png << "\n";
    EXPECT_NE(shot.Pixel(g.x + g.width / 2, g.y + 20), shot.Pixel(g.x - 2, g.y + g.height / 2));

    // The started client deleted the moved-aside updater and checked no version of its own.
    for (int i = 0; i < 100 && fs::exists(install_ + "/Update.exe.tmp"); ++i)
        usleep(100 * 1000);
    EXPECT_FALSE(fs::exists(install_ + "/Update.exe.tmp"));
    int posts = 0, gets = 0;
    for (const auto& request : runner_.Api().RequestsTo(kVersionPath)) {
        EXPECT_TRUE(request.tls);
        posts += request.method == "POST";
        gets += request.method == "GET" && request.query == "os=win";
    }
    EXPECT_EQ(posts, 1) << "the new client asked for the version again";
    EXPECT_EQ(gets, 1);
    const auto downloads = runner_.Api().RequestsTo(kPackagePath);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_TRUE(downloads[0].tls);

    // The install is the release, file for file and mode for mode (the updater included).
    EXPECT_EQ(TreeDiff(TreeOf(package_), TreeOf(install_)), "");
    // The new client holds nothing of the updater's: the per-user instance lock is free again.
    const std::string lockPath = tmp_ / "run/Update.exe.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0) << lockPath;
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the started client inherited the updater's lock";
    ::close(lock);

    ::setenv("OSTREL_REGISTRY", registry_.c_str(), 1);
    EXPECT_EQ(RegGetString(L"software\\OstrelPlayer", L"UpdaterVersion").value_or(L""), L"1.0.1");
    ::unsetenv("OSTREL_REGISTRY");
}

}  // namespace
