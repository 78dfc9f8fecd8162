// The client's start routine: the update check, the update clean-up, the main window and what is
// left in the store once it closed.
#include <poll.h>
#include <sys/inotify.h>

#include <condition_variable>
#include <mutex>

#include "UiTestSupport.h"
#include "session/ControlLink.h"
#include "testbed/ControlNode.h"
#include "updater/UpdateJournal.h"

namespace ui_test {

UiWorld* const g_world = static_cast<UiWorld*>(::testing::AddGlobalTestEnvironment(new UiWorld));
UiWorld& World() {
    return *g_world;
}

namespace {

// Closes the main window once the start routine has made it, and notes what it saw of it. A given
// step runs first, while the window is up.
class WindowCloser {
public:
    explicit WindowCloser(std::function<void()> whileUp = {})
        : whileUp_(std::move(whileUp)), thread_([this] { Run(); }) {}
    ~WindowCloser() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool sawWindow = false;
    bool visible = false;
    std::wstring className;
    RECT rect{};

private:
    void Run() {
        while (!stop_) {
            HWND hwnd = GetMainWndMessenger().GetMainWnd();
            if (hwnd != nullptr) {
                sawWindow = true;
                visible = IsWindowVisible(hwnd) != FALSE;
                className = GetClassNameW(hwnd);
                GetWindowRect(hwnd, &rect);
                if (whileUp_)
                    whileUp_();
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::function<void()> whileUp_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct StartCase {
    const char* label;
    std::vector<std::wstring> args;
    enum { kVersion, kRefused, kClosed, kServerError } reply;
    const char* versionCode;
    bool updaterPresent;
    bool leftoverPresent;
    // Expected:
    bool checksVersion;
    bool startsUpdater;  // and ends the process without a window
    bool leftoverAfter;
};

const StartCase kStartCases[] = {
    {"newer version starts the updater",
     {L"OstrelPlayer.exe"},
     StartCase::kVersion,
     "1.2.4",
     true,
     false,
     true,
     true,
     false},
    {"same version", {L"OstrelPlayer.exe"}, StartCase::kVersion, "1.2.3", true, false, true, false, false},
    {"1.10.0 sorts before 1.2.3 as text",
     {L"OstrelPlayer.exe"},
     StartCase::kVersion,
     "1.10.0",
     true,
     false,
     true,
     false,
     false},
    {"1.2.3.1 sorts after",
     {L"OstrelPlayer.exe"},
     StartCase::kVersion,
     "1.2.3.1",
     true,
     false,
     true,
     true,
     false},
    {"empty version", {L"OstrelPlayer.exe"}, StartCase::kVersion, "", true, false, true, false, false},
    {"refused check", {L"OstrelPlayer.exe"}, StartCase::kRefused, "9.9.9", true, false, true, false, false},
    {"failed request", {L"OstrelPlayer.exe"}, StartCase::kClosed, "", true, false, true, false, false},
    {"server error", {L"OstrelPlayer.exe"}, StartCase::kServerError, "", true, false, true, false, false},
    {"newer version, updater missing",
     {L"OstrelPlayer.exe"},
     StartCase::kVersion,
     "1.2.4",
     false,
     false,
     true,
     false,
     false},
    {"UpdateBegin deletes the leftover",
     {L"OstrelPlayer.exe", L"UpdateBegin"},
     StartCase::kVersion,
     "1.2.4",
     true,
     true,
     false,
     false,
     false},
    {"UpdateBegin without leftover",
     {L"OstrelPlayer.exe", L"UpdateBegin"},
     StartCase::kVersion,
     "1.2.4",
     true,
     false,
     false,
     false,
     false},
    {"other letter case",
     {L"OstrelPlayer.exe", L"updatebegin"},
     StartCase::kVersion,
     "1.2.4",
     true,
     true,
     false,
     false,
     true},
    {"other argument",
     {L"OstrelPlayer.exe", L"--verbose"},
     StartCase::kVersion,
     "1.2.4",
     true,
     true,
     false,
     false,
     true},
    {"UpdateBegin not first",
     {L"OstrelPlayer.exe", L"x", L"UpdateBegin"},
     StartCase::kVersion,
     "1.2.4",
     true,
     true,
     false,
     false,
     true},
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.label;
}

class StartUpTest : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        World().server().ClearReplies();
        World().server().ClearRequests();
        World().RemoveMarker();
        ResetStore();
    }
    void TearDown() override {
        World().RemoveUpdater();
        World().RemoveMarker();
        std::error_code ignored;
        fs::remove(World().programFolder() + "/Update.exe.tmp", ignored);
        SetCommandLineArgs(std::vector<std::wstring>{});
        World().app().SetProcessExitForTests({});
    }
};

TEST_P(StartUpTest, CommandLineAndUpdateCheck) {
    const StartCase& c = GetParam();
    switch (c.reply) {
        case StartCase::kVersion:
            World().Reply(kVersionPath, std::string(R"({"resultCode":0,"resultInfo":{"versionCode":")") +
                                            c.versionCode + "\"}}");
            break;
        case StartCase::kRefused:
            World().Reply(kVersionPath, R"({"resultCode":1,"resultInfo":{"versionCode":"9.9.9"}})");
            break;
        case StartCase::kClosed:
            World().ReplyClosed(kVersionPath);
            break;
        case StartCase::kServerError: {
            testbed::ScriptedReply reply;
            reply.status = 500;
            World().server().SetReply(kVersionPath, reply);
            break;
        }
    }
    if (c.updaterPresent)
        World().InstallUpdater();
    const std::string leftover = World().programFolder() + "/Update.exe.tmp";
    if (c.leftoverPresent)
        WriteFile(leftover, "old updater");
    SetCommandLineArgs(c.args);
    // Lists that must be empty once the window has closed; their pad has a live control link while
    // the window is up.
    testbed::ControlNode node;
    ASSERT_TRUE(node.Start("127.0.0.1"));
    PadInfo pad;
    pad.padCode = "PAD-START";
    pad.controlCode = "c1";
    GetSessionStore().SetControlNodesAndPads({ControlNode("c1", node.Address(), node.Port())}, {pad});
    GetSessionStore().SetIdcs({IdcInfo()});
    {
        CSingleLock lock(GetSessionStore().GetNoticeLock());
        GetSessionStore().GetNotices().push_back(NoticeInfo());
    }
    int exits = 0;
    UINT exitCode = 99;
    World().app().SetProcessExitForTests([&](UINT code) {
        ++exits;
        exitCode = code;
    });

    const int threadsBefore = BaselineThreadCount();
    WindowCloser closer([&] {
        EXPECT_EQ(GetControlLink().Connect("PAD-START"), 0u);
        EXPECT_TRUE(node.WaitUntil([&] { return node.Logins().size() == 1; }, std::chrono::seconds(10)));
    });
    EXPECT_FALSE(World().app().StartUp());
    closer.Stop();

    // A dropped connection may be retried once by the transfer library.
    if (c.checksVersion) {
        EXPECT_GE(World().RequestCount(kVersionPath), 1u);
    } else {
        EXPECT_EQ(World().RequestCount(kVersionPath), 0u);
    }
    if (c.startsUpdater) {
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(closer.sawWindow);
        EXPECT_EQ(World().WaitForMarker(), World().programFolder() + "/Update.exe");
    } else {
        EXPECT_EQ(exits, 0);
        EXPECT_TRUE(closer.sawWindow);
        EXPECT_TRUE(closer.visible);
        EXPECT_EQ(closer.className, L"OstrelPlayer");
        EXPECT_EQ(closer.rect.right - closer.rect.left, 1286);
        EXPECT_EQ(closer.rect.bottom - closer.rect.top, 763);
        EXPECT_FALSE(fs::exists(World().MarkerPath()));
        EXPECT_EQ(GetMainWndMessenger().GetMainWnd(), nullptr);
        EXPECT_TRUE(GetSessionStore().GetControlNodes().empty());
        EXPECT_TRUE(GetSessionStore().GetPads().empty());
        EXPECT_TRUE(GetSessionStore().GetIdcs().empty());
        // Nothing the window started is still running once it is gone, the control link's loop
        // thread included.
        EXPECT_EQ(ThreadCountAfterJoins(threadsBefore), threadsBefore);
        EXPECT_EQ(node.Logins().size(), 1u);
        EXPECT_TRUE(node.WaitUntil([&] { return node.OpenConnections() == 0; }, std::chrono::seconds(10)));
        CSingleLock lock(GetSessionStore().GetNoticeLock());
        EXPECT_TRUE(GetSessionStore().GetNotices().empty());
    }
    EXPECT_EQ(fs::exists(leftover), c.leftoverAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& p) {
                             return CaseName(p.param.label);
                         });

TEST(StartUpVersion, ComparesAsByteText) {
    struct {
        const char* version;
        bool newer;
    } cases[] = {
        {"1.2.4", true},   {"1.2.3", false}, {"1.2.10", false}, {"1.3", true},  {"2", true},
        {"1.2.3.1", true}, {"", false},      {"1.2", false},    {"\xC0", true}, {"1.2.2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COstrelPlayerApp::IsNewerVersion(c.version), c.newer) << c.version;
    }
}

TEST(StartUpSettings, WritesTheVersionValue) {
    World().Reply(kVersionPath, R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.3"}})");
    SetCommandLineArgs(std::vector<std::wstring>{L"OstrelPlayer.exe", L"UpdateBegin"});
    RegDeleteValue(L"Software\\OstrelPlayer", L"Version");
    WindowCloser closer;
    World().app().StartUp();
    closer.Stop();
    EXPECT_TRUE(closer.sawWindow);
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer", L"Version").value_or(L""), L"1.2.3");
    SetCommandLineArgs(std::vector<std::wstring>{});
}

// An update whose apply was killed after its changes: the client's start undoes it before it checks its
// version and shows its window. An apply still under way when the start's wait runs out is the
// updater's: the client ends without a window and leaves its journal alone.
TEST(StartUpRecovery, AnInterruptedUpdateIsUndoneFirstAndAnApplyUnderWayEndsTheClient) {
    World().Reply(kVersionPath, R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.3"}})");
    SetCommandLineArgs(std::vector<std::wstring>{L"OstrelPlayer.exe"});
    const std::string program = World().programFolder();
    const std::string journalFolder = program + "/" + kJournalFolderName;
    World().app().SetInstallWaitForTests(std::chrono::milliseconds(0));
    for (const bool underWay : {true, false}) {
        fs::create_directories(program + "/tmp");
        WriteFile(program + "/lib.dll", "old lib");
        WriteFile(program + "/tmp/lib.dll", "new lib");
        WriteFile(program + "/tmp/added.dll", "added");
        auto journal = std::make_unique<UpdateJournal>(program);
        ASSERT_TRUE(journal->Begin());
        journal->NextEntry();
        ASSERT_TRUE(journal->Replace(program + "/tmp/lib.dll", program + "/lib.dll", true));
        journal->NextEntry();
        ASSERT_TRUE(journal->Add(program + "/tmp/added.dll", program + "/added.dll"));
        ASSERT_TRUE(journal->Execute({}));
        if (!underWay)
            journal.reset();  // the apply's process is gone, its journal left behind
        int exits = 0;
        World().app().SetProcessExitForTests([&](UINT) { ++exits; });
        bool journalDuringWindow = true;
        WindowCloser closer([&] { journalDuringWindow = fs::exists(journalFolder); });
        World().app().StartUp();
        closer.Stop();
        World().app().SetProcessExitForTests({});
        EXPECT_EQ(closer.sawWindow, !underWay);
        EXPECT_EQ(exits, underWay ? 1 : 0);
        if (!underWay) {
            EXPECT_FALSE(journalDuringWindow);
        }
        EXPECT_EQ(ReadFile(program + "/lib.dll"), underWay ? "new lib" : "old lib");
        EXPECT_EQ(fs::exists(program + "/added.dll"), underWay);
        if (underWay) {
            journal->RollBack();
            journal.reset();
        }
        EXPECT_FALSE(fs::exists(journalFolder));
        std::error_code ignored;
        fs::remove_all(program + "/tmp", ignored);
        fs::remove(program + "/lib.dll", ignored);
    }
    World().app().SetInstallWaitForTests(std::chrono::seconds(120));
    SetCommandLineArgs(std::vector<std::wstring>{});
}

// The client's old program file, which leaves the marker with its path and its arguments.
void WriteMarkingClient(const std::string& client) {
    WriteFile(client,
              "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s|' \"$a\"; done > \"$(dirname \"$0\")/" +
                  std::string(kUpdateMarker) + "\"\necho >> \"$(dirname \"$0\")/" + kUpdateMarker + "\"\n");
    fs::permissions(client, fs::perms::owner_all);
}

// An apply put the new client in place over the marking one, and its process was gone before its commit.
bool LeaveNewClientOfAKilledApply(const std::string& program, const std::string& client) {
    fs::create_directories(program + "/tmp");
    WriteMarkingClient(client);
    WriteFile(program + "/tmp/OstrelPlayer.exe", "the new client");
    UpdateJournal journal(program);
    journal.NextEntry();
    return journal.Begin() && journal.Replace(program + "/tmp/OstrelPlayer.exe", client, true) &&
           journal.Execute({});
}

// An apply that had put the new client in place was killed; the new client and the updater start
// together, and the updater's recovery holds the install while the client comes up. The client waits
// for it instead of running on: once the undo has put the old program file back, the client starts
// again from that file and ends without a window of its own.
TEST(StartUpRecovery, AClientStartedDuringTheUpdatersRecoveryWaitsAndRunsOnlyTheInstalledFile) {
    SetCommandLineArgs(std::vector<std::wstring>{L"OstrelPlayer.exe"});
    const std::string program = World().programFolder();
    const std::string client = program + "/OstrelPlayer.exe";
    ASSERT_TRUE(LeaveNewClientOfAKilledApply(program, client));
    // The updater's recovery stops at its first step, the install folder's lock held, until released.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    SetJournalStepHookForTests([&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        if (holding)
            return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    std::thread updater([&] { RecoverInterruptedUpdate(program); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    ASSERT_EQ(ReadFile(client), "the new client");
    // The client's attempt at the lock opens the install folder: that is when the updater goes on.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, program.c_str(), IN_OPEN), 0);
    std::thread releaser([&] {
        alignas(inotify_event) char buffer[4096];
        bool opened = false;
        pollfd ready{watch, POLLIN, 0};
        while (!opened && ::poll(&ready, 1, 60000) > 0) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opened = opened || ((event->mask & IN_OPEN) != 0 && event->len == 0);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    });
    int exits = 0;
    World().app().SetProcessExitForTests([&](UINT) { ++exits; });
    WindowCloser closer;
    EXPECT_FALSE(World().app().StartUp());
    closer.Stop();
    releaser.join();
    updater.join();
    ::close(watch);
    SetJournalStepHookForTests({});
    World().app().SetProcessExitForTests({});
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(closer.sawWindow);
    EXPECT_EQ(World().WaitForMarker(), client + "|");
    EXPECT_FALSE(fs::exists(program + "/" + kJournalFolderName));
    World().RemoveMarker();
    std::error_code ignored;
    fs::remove_all(program + "/tmp", ignored);
    fs::remove(client, ignored);
    SetCommandLineArgs(std::vector<std::wstring>{});
}

// The apply had put the new client in place when it was killed, and that new client is what started:
// the undo puts the old file back, and the client starts again from it with its arguments, without a
// window of its own.
TEST(StartUpRecovery, AClientWhoseFileTheUndoReplacedStartsAgainFromTheOldOne) {
    SetCommandLineArgs(std::vector<std::wstring>{L"OstrelPlayer.exe", L"UpdateBegin", L"two words"});
    const std::string program = World().programFolder();
    const std::string client = program + "/OstrelPlayer.exe";
    ASSERT_TRUE(LeaveNewClientOfAKilledApply(program, client));
    int exits = 0;
    World().app().SetProcessExitForTests([&](UINT) { ++exits; });
    WindowCloser closer;
    EXPECT_FALSE(World().app().StartUp());
    closer.Stop();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(closer.sawWindow);
    EXPECT_EQ(World().WaitForMarker(), client + "|UpdateBegin|two words|");
    EXPECT_FALSE(fs::exists(program + "/" + kJournalFolderName));
    World().app().SetProcessExitForTests({});
    World().RemoveMarker();
    std::error_code ignored;
    fs::remove_all(program + "/tmp", ignored);
    fs::remove(client, ignored);
    SetCommandLineArgs(std::vector<std::wstring>{});
}

// The apply that was killed had added the client's program file, so the undo removes it: the start
// again from the installed file cannot run. The client says why and ends with its failure code instead
// of ending as if the installed client had started.
TEST(StartUpRecovery, AStartAgainThatFailsSaysWhyAndEndsWithAFailureCode) {
    SetCommandLineArgs(std::vector<std::wstring>{L"OstrelPlayer.exe"});
    const std::string program = World().programFolder();
    const std::string client = program + "/OstrelPlayer.exe";
    fs::create_directories(program + "/tmp");
    WriteFile(program + "/tmp/OstrelPlayer.exe", "the new client");
    {
        UpdateJournal journal(program);
        journal.NextEntry();
        ASSERT_TRUE(journal.Begin() && journal.Add(program + "/tmp/OstrelPlayer.exe", client) &&
                    journal.Execute({}));
    }
    ScriptedMessageBoxPresenter boxes;
    boxes.Expect(COstrelPlayerApp::kStartAgainFailedText, L"提示", IDOK);
    std::vector<UINT> exits;
    World().app().SetProcessExitForTests([&](UINT code) { exits.push_back(code); });
    WindowCloser closer;
    EXPECT_FALSE(World().app().StartUp());
    closer.Stop();
    World().app().SetProcessExitForTests({});
    EXPECT_EQ(exits, std::vector<UINT>{COstrelPlayerApp::kStartAgainFailed});
    EXPECT_FALSE(closer.sawWindow);
    EXPECT_TRUE(boxes.Failures().empty());
    EXPECT_EQ(boxes.Remaining(), 0u);
    EXPECT_FALSE(fs::exists(client));
    EXPECT_FALSE(fs::exists(program + "/" + kJournalFolderName));
    EXPECT_FALSE(fs::exists(World().MarkerPath()));
    std::error_code ignored;
    fs::remove_all(program + "/tmp", ignored);
    SetCommandLineArgs(std::vector<std::wstring>{});
}

}  // namespace

}  // namespace ui_test
