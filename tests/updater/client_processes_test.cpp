// Ending the running clients: real copies of the stand-in named "OstrelPlayer.exe" that ignore
// SIGTERM are ended within the bound, a name in other letter case is left alone, and a client that
// survives the wait ends the install with its failure before any file changes.
#include <thread>

#include "platform/win/CodePage.h"
#include "platform/win/ScriptedMessageBox.h"
#include "tests/updater/WorkerTestSupport.h"

namespace {

using update_test::FakeClients;
using update_test::ReadFile;
using update_test::Snapshot;
using update_test::TempFolder;
using update_test::TreeDiff;
using update_test::UpdateWorld;

TEST(ClientProcesses, ClientsThatIgnoreSigtermAreEndedAndOthersAreNot) {
    TempFolder temp;
    update_test::PlaceFakeClient(temp / "a", "ignore-term");
    update_test::PlaceFakeClient(temp / "b", "ignore-term");
    update_test::PlaceFakeClient(temp / "c", "wait");
    std::filesystem::rename(temp / "c/OstrelPlayer.exe", temp / "c/ostrelplayer.exe");
    FakeClients clients;
    const pid_t a = clients.Start(temp / "a");
    const pid_t b = clients.Start(temp / "b");
    // Another name in other letter case: not a client.
    const std::string other = temp / "c/ostrelplayer.exe";
    const pid_t c = ::fork();
    if (c == 0) {
        ::execl(other.c_str(), other.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(
        update_test::WaitFor([&] { return !update_test::RecordedStarts(temp / "c").empty(); }, 10000));
    clients.UseRealControl();

    EXPECT_TRUE(StopClientProcesses());
    EXPECT_TRUE(clients.Gone(a));
    EXPECT_TRUE(clients.Gone(b));
    int status = 0;
    EXPECT_EQ(::waitpid(c, &status, WNOHANG), 0) << "the other name was ended";
    ::kill(c, SIGKILL);
    ::waitpid(c, nullptr, 0);
    // Nothing left to end.
    EXPECT_TRUE(StopClientProcesses());
    SetClientProcessControlForTests({});
}

TEST(ClientProcesses, AClientThatSurvivesTheWaitLeavesTheInstallUnchanged) {
    UpdateWorld world;
    ASSERT_TRUE(world.StartServer());
    update_test::PlaceFakeClient(world.Install(), "ignore-term");
    const std::string source = world.TempPath("package-source");
    update_test::MakePackageSource(world, source, false);
    const std::string zip = world.TempPath("package.zip");
    ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
    world.Server().Serve("/p/client_1.2.4.zip", testbed::ServedBody{.body = ReadFile(zip)});
    world.Server().SetVersionReply(world.VersionReply("1.2.4", "/p/client_1.2.4.zip"));

    FakeClients clients;
    const pid_t running = clients.Start(world.Install());
    const auto before = Snapshot(world.Install());
    // It cannot be ended (as when it belongs to a process that outlives the bound).
    clients.UseRealControl([](pid_t) { return false; });

    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"更新文件失败！", L"提示", IDOK);
    CUpdateEngine engine;
    ASSERT_EQ(engine.CheckVersion(), TRANSFER_GET_DONE);
    ASSERT_EQ(engine.DownloadPackage(), TRANSFER_DOWNLOAD_DONE);
    EXPECT_EQ(engine.InstallPackage(), APPLY_FAILED);
    EXPECT_TRUE(boxes.Failures().empty())
        << (boxes.Failures().empty() ? "" : WideToUtf8(boxes.Failures()[0]));
    EXPECT_EQ(TreeDiff(before, Snapshot(world.Install())), "");
    EXPECT_EQ(world.InstalledVersion(), L"1.2.3");
    EXPECT_FALSE(clients.Gone(running));
}

}  // namespace
