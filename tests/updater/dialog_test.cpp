// The updater's dialog headless: the status line and the picture bar as WM_UPDATE_NOTIFY drives them
// (pixels of the bar at its ends and in between), UPDATE_CLOSE closing without a question, the
// question before a close while the run goes on, and a confirmed close that stops the run at a safe
// point (the worker's open box dismissed, the download aborted, the apply committed or rolled back),
// with the worker joined and the install either old or new.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/toolkit/HeadlessDriver.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/TerminationWatch.h"
#include "tests/updater/WorkerTestSupport.h"
#include "updater/app/ProgressBarCtrl.h"
#include "updater/app/UpdateDlg.h"

namespace {

using update_test::ReadFile;
using update_test::Snapshot;
using update_test::Tree;
using update_test::TreeDiff;
using update_test::UpdateWorld;
using update_test::WriteFile;

const wchar_t kCloseQuestion[] = L"更新未完成，若强制退出，可能导致客户端无法启动，是否继续退出？";

// The scripted worker: posts these, opens a box when asked, then waits until released or cancelled.
std::vector<std::pair<int, int>> g_posts;
std::atomic<bool> g_release{false};
std::atomic<bool> g_openBox{false};
std::atomic<bool> g_workerEnded{false};

UINT ScriptedWorker(void* param) {
    for (const auto& [kind, value] : g_posts)
        PostUpdateNotify(kind, value);
    if (g_openBox)
        MessageBoxW(static_cast<HWND>(param), L"worker box", L"提示", MB_OK);
    while (!g_release && !UpdateCancelRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_workerEnded = true;
    return 0;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(std::string(OSTREL_UPDATE_SKIN) + "../../"));
        g_posts.clear();
        g_release = false;
        g_openBox = false;
        g_workerEnded = false;
        ResetUpdateCancel();
    }
    void TearDown() override {
        g_release = true;
        driver_.reset();
        if (dialog_ && IsWindow(dialog_->GetHWND()))
            DestroyWindow(dialog_->GetHWND());
        dialog_.reset();
        SetUpdateMainWindow(nullptr);
        ResetUpdateCancel();
    }

    void Open(CUpdateDlg::WorkerRoutine routine) {
        dialog_ = std::make_unique<CUpdateDlg>(routine);
        ASSERT_TRUE(dialog_->Create(nullptr, L"Update", WS_POPUP | WS_VISIBLE, 0, 0, 0, CUpdateDlg::kWidth,
                                    CUpdateDlg::kHeight));
        driver_ = std::make_unique<DuiLib::CHeadlessDriver>(*dialog_);
    }
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (IsWindow(dialog_->GetHWND()))
                driver_->Pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool Closed() const { return !IsWindow(dialog_->GetHWND()); }
    // A pixel of the bar's picture, x and y inside the bar.
    std::uint32_t BarPixel(int x, int y) {
        const RECT bar = dialog_->Bar()->GetPos();
        return driver_->GetPixel(bar.left + x, bar.top + y) & 0xFFFFFF;
    }

    std::unique_ptr<CUpdateDlg> dialog_;
    std::unique_ptr<DuiLib::CHeadlessDriver> driver_;
};

constexpr std::uint32_t kTrack = 0xC8CDD6;  // the pictures' colours (skin/update)
constexpr std::uint32_t kFill = 0x288CE6;
constexpr std::uint32_t kThumb = 0xFFAA1E;

TEST_F(DialogTest, StatusLineAndPictureBarFollowTheWorker) {
    g_posts = {{UPDATE_STATUS, 1}, {UPDATE_PROGRESS, 50}};
    Open(&ScriptedWorker);
    ASSERT_NE(dialog_->Bar(), nullptr);
    ASSERT_NE(dialog_->StatusLine(), nullptr);
    EXPECT_TRUE(dialog_->Bar()->HasImages());
    EXPECT_EQ(dialog_->Bar()->GetFixedWidth(), 480);
    EXPECT_EQ(dialog_->Bar()->GetFixedHeight(), 21);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Bar()->GetValue() == 50; }));
    EXPECT_EQ(driver_->GetText(L"1003"), L"下载软件包...");

    struct Case {
        int status;
        const wchar_t* text;
    } statuses[] = {{1, L"下载软件包..."}, {2, L"解压压缩包..."},           {3, L"获取更新文件信息..."},
                    {4, L"更新文件..."},   {5, L"正在获取文件版本信息..."}, {7, L"更新中..."},
                    {0, L"更新中..."}};
    for (const Case& c : statuses)
        EXPECT_EQ(GetStatusText(c.status), c.text) << c.status;

    // At 50 %: the track from 240 to the end, the thumb (48 x 6, top at 7) centred on 240, the fill
    // from 0 to 264 under the thumb's right half.
    driver_->Layout();
    driver_->PaintNow();
    EXPECT_EQ(BarPixel(100, 10), kFill);
    EXPECT_EQ(BarPixel(260, 7), kThumb);  // above the fill's band
    EXPECT_EQ(BarPixel(262, 10), kFill);
    EXPECT_EQ(BarPixel(300, 10), kTrack);
    EXPECT_EQ(BarPixel(479, 10), kTrack);

    // At 0 the thumb's left half would lie outside the bar: what is left of the bar stays background.
    const RECT bar = dialog_->Bar()->GetPos();
    const std::uint32_t outside = driver_->GetPixel(bar.left - 3, bar.top + 7) & 0xFFFFFF;
    PostUpdateNotify(UPDATE_PROGRESS, 0);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Bar()->GetValue() == 0; }));
    driver_->PaintNow();
    EXPECT_EQ(BarPixel(10, 7), kThumb);
    EXPECT_EQ(BarPixel(100, 10), kTrack);
    EXPECT_EQ(driver_->GetPixel(bar.left - 3, bar.top + 7) & 0xFFFFFF, outside);
    // At 100 the fill reaches the end and no further.
    PostUpdateNotify(UPDATE_PROGRESS, 100);
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Bar()->GetValue() == 100; }));
    driver_->PaintNow();
    EXPECT_EQ(BarPixel(479, 10), kFill);
    EXPECT_EQ(driver_->GetPixel(bar.right + 3, bar.top + 10) & 0xFFFFFF,
              driver_->GetPixel(bar.right + 3, bar.top + 2) & 0xFFFFFF);

    // UPDATE_CLOSE closes at once, without a question.
    ScriptedMessageBoxPresenter boxes;
    g_release = true;
    PostUpdateNotify(UPDATE_CLOSE, 0);
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(g_workerEnded);
    EXPECT_FALSE(UpdateCancelRequested());
}

TEST_F(DialogTest, CloseAsksFirstAndAConfirmedCloseDismissesTheWorkersBox) {
    g_openBox = true;
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(L"worker box", L"提示", IDOK).AnswerWhen([] { return false; });
    boxes.Expect(kCloseQuestion, L"提示", IDNO);
    boxes.Expect(kCloseQuestion, L"提示", IDYES);
    Open(&ScriptedWorker);
    const HWND hwnd = dialog_->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return boxes.OpenCount() == 1; }));

    // No: the window and the worker go on.
    PostMessageW(dialog_->GetHWND(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Shown().size() == 2 && boxes.OpenCount() == 1; }));
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(Closed());
    EXPECT_FALSE(g_workerEnded);
    EXPECT_FALSE(UpdateCancelRequested());

    // Yes: the run is cancelled, the worker's box closes, the worker has ended when the window is gone.
    PostMessageW(dialog_->GetHWND(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_TRUE(g_workerEnded);
    EXPECT_TRUE(dialog_->WorkerFinished());
    EXPECT_TRUE(UpdateCancelRequested());
    EXPECT_EQ(boxes.OpenCount(), 0u);
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].owner, hwnd);
    EXPECT_EQ(shown[1].owner, hwnd);
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
}

TEST_F(DialogTest, TheAboutCommandShowsTheAboutBoxOverTheDialog) {
    Open(&ScriptedWorker);
    const HWND hwnd = dialog_->GetHWND();
    // Closed from another thread once it is up, as the user's click on its button would.
    std::atomic<HWND> about{nullptr};
    std::wstring name;
    std::thread closer([&] {
        update_test::WaitFor([&] { return (about = FindWindowW(L"UpdateAboutDlg", L"")) != nullptr; }, 10000);
        if (about) {
            name = GetWindowTextW(about);
            PostMessageW(about, WM_CLOSE, 0, 0);
        }
    });
    ::SendMessageW(hwnd, WM_SYSCOMMAND, 0x10, 0);  // returns once the box is closed
    closer.join();
    EXPECT_NE(about.load(), nullptr);
    EXPECT_EQ(name, L"关于 Update");
    EXPECT_FALSE(Closed());
}

// Ended from outside (SIGTERM, or the display's loss, which the termination watch turns into the same
// close): the dialog closes without its question, no one may be there to answer it, and a question
// already open is dismissed. The run is cancelled and the worker joined. Each case runs in a child
// process of its own (a request to end is for the whole process), which exits with 0 only when every
// step held.
class DialogEndedFromOutside : public DialogTest, public ::testing::WithParamInterface<bool> {
protected:
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::fflush(stderr);
        std::_Exit(2);
    }

    [[noreturn]] void EndWith(bool questionOpen) {
        ScriptedMessageBoxPresenter boxes;
        std::atomic<bool> guard{false};  // a failure guard: answers a question the end left open
        if (questionOpen) {
            boxes.Expect(kCloseQuestion, L"提示", IDNO).AnswerWhen([&] { return guard.load(); }).OnOpen([] {
                ::raise(SIGTERM);
            });
        }
        Open(&ScriptedWorker);
        const HWND hwnd = dialog_->GetHWND();
        CTerminationWatch watch([hwnd] { return hwnd; });
        const DWORD uiThread = GetCurrentThreadId();
        std::atomic<bool> done{false};
        std::thread guardThread([&] {
            update_test::WaitFor([&] { return done.load(); }, 20000);
            guard = true;
            WakeThread(uiThread);
        });
        if (questionOpen)
            PostMessageW(hwnd, WM_CLOSE, 0, 0);  // the user's close, whose question the end comes into
        else
            ::raise(SIGTERM);
        const bool closed = PumpUntil([&] { return Closed(); });
        const bool guardFired = guard.load();
        done = true;
        guardThread.join();
        if (!closed)
            Fail("the dialog is still open");
        if (guardFired)
            Fail("the question stayed open after the end");
        if (!boxes.Failures().empty())
            Fail("a question was asked");
        if (boxes.Shown().size() != (questionOpen ? 1u : 0u))
            Fail("not the boxes expected");
        if (!g_workerEnded || !dialog_->WorkerFinished() || !UpdateCancelRequested())
            Fail("the run was not cancelled and joined");
        std::exit(0);
    }
};

TEST_P(DialogEndedFromOutside, ClosesWithoutItsQuestion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndWith(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Updater, DialogEndedFromOutside, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("WhileTheQuestionIsOpen")
                                                : std::string("WithNoQuestionOpen");
                         });

// The boxes of a whole run: the update question answered OK, the close question answered Yes once
// the bar has passed the given position, any other box OK. Records every box.
class CloseMidwayPresenter : public IMessageBoxPresenter {
public:
    CloseMidwayPresenter(CUpdateDlg& dialog, int answerAbove) : dialog_(dialog), above_(answerAbove) {
        previous_ = GetMessageBoxPresenter();
        SetMessageBoxPresenter(this);
    }
    ~CloseMidwayPresenter() override { SetMessageBoxPresenter(previous_); }
    void Open(MessageBoxSession& session) override {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(session.Request().text);
        if (session.Request().text != kCloseQuestion)
            session.End(IDOK);
    }
    void Turn(MessageBoxSession& session) override {
        if (session.Request().text == kCloseQuestion && dialog_.Bar()->GetValue() > above_) {
            barAtAnswer_ = dialog_.Bar()->GetValue();
            session.End(IDYES);
        }
    }
    std::vector<std::wstring> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    int BarAtAnswer() const { return barAtAnswer_; }

private:
    CUpdateDlg& dialog_;
    int above_;
    IMessageBoxPresenter* previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::wstring> texts_;
    std::atomic<int> barAtAnswer_{-1};
};

class DialogRun : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(world_.StartServer());
        update_test::PlaceFakeClient(world_.Install(), "exit");
    }
    // Offers 1.2.4 with a package of many small files (a long apply) served at the given rate.
    void ServePackage(std::size_t bytesPerSecond, std::size_t bulk = 0) {
        const std::string source = world_.TempPath("package-source");
        update_test::MakePackageSource(world_, source, false);
        for (int i = 0; i < 1500; ++i)
            WriteFile(source + "/data/f" + std::to_string(i) + ".dat", std::string(64, 'a' + i % 26));
        if (bulk) {
            // Bytes that do not compress, so that the download takes its time.
            std::string noise(bulk, '\0');
            std::uint32_t x = 2463534242u;
            for (char& c : noise) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            WriteFile(source + "/bulk.dat", noise);
        }
        const std::string zip = world_.TempPath("package.zip");
        ASSERT_TRUE(update_test::MakeZipWithTool(zip, source));
        newTree_ = Snapshot(source);
        testbed::ServedBody body;
        body.body = ReadFile(zip);
        body.bytesPerSecond = bytesPerSecond;
        world_.Server().Serve("/packages/client_1.2.4.zip", body);
        world_.Server().SetVersionReply(world_.VersionReply("1.2.4", "/packages/client_1.2.4.zip"));
    }
    // Runs the real worker in the dialog; the close is asked when status `askAt` arrives and answered
    // Yes once the bar is above `answerAbove`.
    void RunAndClose(int askAt, int answerAbove, std::vector<std::wstring>& texts) {
        installBefore_ = Snapshot(world_.Install());
        Open(nullptr);
        CloseMidwayPresenter presenter(*dialog_, answerAbove);
        bool asked = false;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (!asked && !Closed() && driver_->GetText(L"1003") == GetStatusText(askAt)) {
                    asked = true;
                    PostMessageW(dialog_->GetHWND(), WM_CLOSE, 0, 0);
                }
                return Closed();
            },
            60000));
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(CUpdateDlg::kWorkerJoinBoundMs / 1000));
        EXPECT_TRUE(dialog_->WorkerFinished());
        texts = presenter.Texts();
        std::cout << "close answered at bar position " << presenter.BarAtAnswer() << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(update_test::RecordedStarts(world_.Install()).empty()) << "a client was started";
    }

    UpdateWorld world_;
    Tree installBefore_;
    Tree newTree_;
};

TEST_F(DialogRun, CloseConfirmedMidApplyLeavesTheOldOrTheNewInstall) {
    ServePackage(0);
    std::vector<std::wstring> texts;
    RunAndClose(4, 91, texts);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], kCloseQuestion);
    const Tree after = update_test::WithoutStaging(Snapshot(world_.Install()));
    Tree expectedNew = newTree_;
    expectedNew["README"] = "f 0644 no dot: never touched";
    expectedNew["Update.exe.tmp"] = "f 0755 old updater";
    expectedNew["mode"] = installBefore_["mode"];
    const std::string toOld = TreeDiff(installBefore_, after);
    const std::string toNew = TreeDiff(expectedNew, after);
    EXPECT_TRUE(toOld.empty() || toNew.empty()) << "neither old nor new:\n" << toNew.substr(0, 2000);
    // The version value goes with the files.
    EXPECT_EQ(world_.InstalledVersion(), toNew.empty() ? L"1.2.4" : L"1.2.3");
    EXPECT_FALSE(std::filesystem::exists(world_.Install() + "/tmp"));
}

TEST_F(DialogRun, CloseConfirmedMidDownloadAbortsItAndChangesNothing) {
    ServePackage(256 * 1024, 8 << 20);  // about 30 s at this rate
    std::vector<std::wstring> texts;
    RunAndClose(1, 2, texts);
    EXPECT_EQ(texts.size(), 2u);  // the update question and the close question only
    EXPECT_EQ(TreeDiff(installBefore_, Snapshot(world_.Install())), "");
    EXPECT_EQ(world_.InstalledVersion(), L"1.2.3");
}

}  // namespace
