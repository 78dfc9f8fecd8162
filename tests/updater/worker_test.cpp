// The update worker's roads, run on their own thread against the update server: the boxes of each
// road with their texts and owner, the posts to the dialog in order with the progress values, the
// client stopped and started with "UpdateBegin" (a real start of the stand-in client, recorded), the
// two-second floor of the no-update road on the virtual clock, and the registry values afterwards.
#include <atomic>
#include <thread>

#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/ScriptedMessageBox.h"
#include "tests/updater/WorkerTestSupport.h"
#include "updater/UpdateThreadProc.h"

namespace {

using update_test::ReadFile;
using update_test::RecordedStarts;
using update_test::UpdateWorld;
using update_test::WorkerNotifyRecorder;
using update_test::WriteFile;

const char kPackagePath[] = "/packages/client_1.2.4.zip";
const wchar_t kPrompt[] = L"当前版本：1.2.3\n新版本：1.2.4\n更新内容：\n修复\n\n\n      是否立即更新\n";

struct Box {
    std::wstring text;
    std::wstring caption;
    int answer;
};

class WorkerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.StartServer());
        update_test::PlaceFakeClient(world_.Install(), "exit");
        SetClock(&clock_);
        ResetUpdateCancel();
    }
    void TearDown() override {
        SetClock(nullptr);  // a worker still asleep on the virtual clock wakes
        if (worker_.joinable())
            worker_.join();
    }

    // A package whose client is the stand-in (so a start after the install is recorded too).
    void ServePackage() {
        const std::string source = world_.TempPath("package-source");
        update_test::MakePackageSource(world_, source, false);
        std::filesystem::copy_file(FAKE_CLIENT_PATH, source + "/OstrelPlayer.exe",
                                   std::filesystem::copy_options::overwrite_existing);
        WriteFile(source + "/mode", "exit\n");
        const std::string zip = world_.TempPath("package.zip");
        ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
        world_.Server().Serve(kPackagePath, testbed::ServedBody{.body = ReadFile(zip)});
    }
    void Offer(const std::string& version, const std::string& path, const std::string& must = "0") {
        world_.Server().SetVersionReply(R"({"resultCode":0,"resultInfo":{"versionCode":")" + version +
                                        R"(","updateUrl":")" + world_.Server().Origin() + path +
                                        R"(","updateMust":")" + must + R"(","versionDesc":"修复"}})");
    }

    void Start(const std::vector<Box>& boxes) {
        for (const Box& box : boxes)
            boxes_.Expect(box.text, box.caption, box.answer);
        worker_ = std::thread([this] { result_ = UpdateThreadProc(recorder_.Hwnd()); });
    }
    // Pumps the recorder until UPDATE_CLOSE, then joins the worker and checks the boxes.
    void Finish() {
        EXPECT_TRUE(recorder_.PumpUntilClose(60000)) << "no UPDATE_CLOSE";
        worker_.join();
        EXPECT_TRUE(boxes_.Failures().empty())
            << (boxes_.Failures().empty() ? "" : WideToUtf8(boxes_.Failures()[0]));
        EXPECT_EQ(boxes_.Remaining(), 0u);
        for (const auto& shown : boxes_.Shown())
            EXPECT_EQ(shown.owner, recorder_.Hwnd()) << WideToUtf8(shown.text);
        // Every post of the run went out before UPDATE_CLOSE, which is the last.
        ASSERT_FALSE(recorder_.Posts().empty());
        EXPECT_EQ(recorder_.Posts().back(), std::make_pair(int(UPDATE_CLOSE), 0));
    }
    std::vector<int> Statuses() const {
        std::vector<int> statuses;
        for (const auto& [kind, value] : recorder_.Posts())
            if (kind == UPDATE_STATUS)
                statuses.push_back(value);
        return statuses;
    }
    // The stand-in's starts in the install folder: exactly one, with "UpdateBegin" in the install folder.
    void ExpectOneClientStart() {
        ASSERT_TRUE(update_test::WaitFor([&] { return !RecordedStarts(world_.Install()).empty(); }, 10000));
        const auto starts = RecordedStarts(world_.Install());
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_NE(starts[0].find("args: UpdateBegin\n"), std::string::npos) << starts[0];
        const std::string cwd = std::filesystem::canonical(world_.Install()).string();
        EXPECT_NE(starts[0].find("cwd: " + cwd + "\n"), std::string::npos) << starts[0];
        // Nothing of the updater is inherited: no socket, no lock, no file.
        EXPECT_NE(starts[0].find("fds: \n"), std::string::npos) << starts[0];
    }
    void ExpectNoClientStart() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(RecordedStarts(world_.Install()).empty());
    }
    // The no-update road: after the check, nothing happens until 2000 ms have passed on the clock.
    void ExpectTwoSecondFloor() {
        ASSERT_TRUE(recorder_.PumpUntil(
            [&] {
                return boxes_.Remaining() == 0 && boxes_.OpenCount() == 0 && recorder_.Saw(UPDATE_STATUS, 5);
            },
            20000));
        recorder_.PumpUntilClose(300);
        EXPECT_FALSE(recorder_.Saw(UPDATE_CLOSE, 0)) << "closed before two seconds had passed";
        EXPECT_TRUE(RecordedStarts(world_.Install()).empty());
        clock_.Advance(1999);
        recorder_.PumpUntilClose(200);
        EXPECT_FALSE(recorder_.Saw(UPDATE_CLOSE, 0)) << "closed before two seconds had passed";
        clock_.Advance(1);
    }

    UpdateWorld world_;
    VirtualClock clock_{5000};
    WorkerNotifyRecorder recorder_;
    ScriptedMessageBoxPresenter boxes_;
    std::thread worker_;
    std::atomic<UINT> result_{0};
};

TEST_F(WorkerRoad, SameVersionWaitsTwoSecondsThenRestartsTheClient) {
    Offer("1.2.3", kPackagePath);
    Start({});
    ExpectTwoSecondFloor();
    Finish();
    EXPECT_EQ(result_, 1u);
    ExpectOneClientStart();
    EXPECT_EQ(world_.StopCalls(), 1);
    EXPECT_EQ(world_.LastFind(), "OstrelPlayer.exe");
    EXPECT_EQ(Statuses(), std::vector<int>{5});
    EXPECT_EQ(world_.Server().RequestCount(kPackagePath), 0u);
}

TEST_F(WorkerRoad, FailedCheckShowsItsBoxThenRestartsTheClient) {
    // No version reply: the server answers 404.
    Start({{L"获取最新版本软件信息失败！", L"提示", IDOK}});
    ExpectTwoSecondFloor();
    Finish();
    EXPECT_EQ(result_, 1u);
    ExpectOneClientStart();
    EXPECT_EQ(world_.StopCalls(), 2);  // after the result box, and before the restart
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.3");
}

TEST_F(WorkerRoad, ACheckLongerThanTwoSecondsAddsNoWait) {
    Offer("1.2.3", kPackagePath);
    testbed::ServedBody slow;
    slow.body = R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.3","updateUrl":""}})";
    slow.headerDelay = std::chrono::milliseconds(800);
    world_.Server().Serve(testbed::kVersionCheckPath, slow);
    Start({});
    ASSERT_TRUE(recorder_.PumpUntil([&] { return recorder_.Saw(UPDATE_STATUS, 5); }, 10000));
    clock_.Advance(3000);  // the check is still waiting for its reply
    Finish();              // without any further advance
    ExpectOneClientStart();
}

TEST_F(WorkerRoad, DeclinedUpdates) {
    struct Case {
        const char* must;
        int stops;
    } cases[] = {{"0", 0}, {"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.must);
        UpdateWorld world;  // each case its own world
        ASSERT_TRUE(world.StartServer());
        update_test::PlaceFakeClient(world.Install(), "exit");
        WorkerNotifyRecorder recorder;
        world.Server().SetVersionReply(
            world.VersionReply("1.2.4", kPackagePath)
                .replace(world.VersionReply("1.2.4", kPackagePath).find("\"updateMust\":\"0\""), 16,
                         std::string("\"updateMust\":\"") + c.must + "\""));
        ScriptedMessageBoxPresenter boxes;
        boxes.Expect(kPrompt, L"更新程序", IDCANCEL);
        UINT result = 0;
        std::thread worker([&] { result = UpdateThreadProc(recorder.Hwnd()); });
        EXPECT_TRUE(recorder.PumpUntilClose(30000));
        worker.join();
        EXPECT_EQ(result, 1u);
        EXPECT_TRUE(boxes.Failures().empty());
        EXPECT_EQ(boxes.Remaining(), 0u);
        EXPECT_EQ(world.StopCalls(), c.stops);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(RecordedStarts(world.Install()).empty());
        EXPECT_EQ(world.Server().RequestCount(kPackagePath), 0u);
        EXPECT_EQ(world.InstalledVersion(), L"1.2.3");
    }
}

TEST_F(WorkerRoad, PackageAddressWithoutAFileNameEndsTheClients) {
    Offer("1.2.4", "/packages/");
    Start({{kPrompt, L"更新程序", IDOK}, {L"下载文件URL错误！", L"提示", IDOK}});
    Finish();
    EXPECT_EQ(result_, static_cast<UINT>(TRANSFER_BAD_URL));
    EXPECT_EQ(world_.StopCalls(), 1);
    ExpectNoClientStart();
    EXPECT_EQ(Statuses(), (std::vector<int>{5, 1}));
}

TEST_F(WorkerRoad, FailedDownloadKeepsTheVersionValues) {
    Offer("1.2.4", kPackagePath);  // the package itself is not served: 404
    Start({{kPrompt, L"更新程序", IDOK}, {L"下载软件压缩包失败！", L"提示", IDOK}});
    Finish();
    EXPECT_EQ(result_, static_cast<UINT>(TRANSFER_DOWNLOAD_FAILED));
    ExpectNoClientStart();
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.3");
    EXPECT_FALSE(RegGetString(update_test::kVersionKey, L"UpdaterVersion").has_value());
}

TEST_F(WorkerRoad, ConsentedUpdateInstallsReportsAndStartsTheNewClient) {
    ServePackage();
    Offer("1.2.4", kPackagePath);
    Start({{kPrompt, L"更新程序", IDOK},
           {L"更新文件成功！", L"提示", IDOK},
           {L"是否启动岚栖游戏平台？", L"启动主程序", IDOK}});
    Finish();
    EXPECT_EQ(result_, static_cast<UINT>(APPLY_DONE));
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.4");
    EXPECT_EQ(RegGetString(update_test::kVersionKey, L"UpdaterVersion").value_or(L""), L"1.0.1");
    EXPECT_EQ(ReadFile(world_.Install() + "/Update.exe"), "new updater");
    EXPECT_EQ(ReadFile(world_.Install() + "/Update.exe.tmp"), "old updater");
    ExpectOneClientStart();  // the new client, from the package
    EXPECT_EQ(world_.StopCalls(), 2);

    // The posts: statuses in the road's order, progress never going back, each stage in its range,
    // ending at 100.
    EXPECT_EQ(Statuses(), (std::vector<int>{5, 1, 2, 3, 4}));
    int stage = 0;
    int last = -1;
    bool sawNinety = false;
    for (const auto& [kind, value] : recorder_.Posts()) {
        if (kind == UPDATE_STATUS)
            stage = value;
        if (kind != UPDATE_PROGRESS)
            continue;
        EXPECT_GE(value, last);
        last = value;
        if (stage == 1) {
            EXPECT_LE(value, 70);
        } else if (stage == 2) {
            EXPECT_TRUE(value >= 70 && value < 80) << value;
        } else if (stage == 3) {
            sawNinety = sawNinety || value == 90;
        } else if (stage == 4) {
            EXPECT_TRUE(value >= 90 && value <= 100) << value;
        }
    }
    EXPECT_TRUE(sawNinety);
    EXPECT_EQ(last, 100);
    EXPECT_TRUE(recorder_.Saw(UPDATE_PROGRESS, 70));
}

TEST_F(WorkerRoad, InstalledButStartDeclined) {
    ServePackage();
    Offer("1.2.4", kPackagePath);
    Start({{kPrompt, L"更新程序", IDOK},
           {L"更新文件成功！", L"提示", IDOK},
           {L"是否启动岚栖游戏平台？", L"启动主程序", IDCANCEL}});
    Finish();
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.4");
    ExpectNoClientStart();
}

}  // namespace
