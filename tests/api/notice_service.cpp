/*
 * Tests the notice feature in two layers: the reply parser that fills the session store's notice
 * list, and the background notice service that polls the simulated API server, sends state
 * messages to the main window and marks notices read. The parser table pre-fills the store and
 * checks which pop and read kinds each reply leaves behind. The service fixture starts one server
 * and simulated service per run and logs in before every test. It also creates a main window on
 * the test thread whose procedure records WM_NOTICE_STATE and WM_SESSION_TIMEOUT, so messages from
 * the notice thread arrive only while PumpUntil drains the queue. A virtual clock installed with
 * SetClock drives the poll timer, and every test ends with Reset so the notice thread is joined
 * before the window and clock go away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "platform/classlib/Mutex.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "testbed/SimulatedService.h"
#include "tests/api/transport_support.h"
#include "tests/thread_count.h"

namespace {

using testbed::SimulatedService;

// Poll endpoint: Polls() counts the recorded requests to it, and ScriptedRefusal and
// HoldNoticePolls change how it is answered.
const char* kNoticePath = "/marloauth/notice/getUserNotice.html";
// Endpoint reached by MarkNoticeRead; the recorded form field userNoticeId tells which notice was
// marked.
const char* kMarkPath = "/marloauth/notice/updateUserNotice.html";

// Parses a table entry into a Json::Value; a parse failure fails the current test through
// EXPECT_TRUE and prints the text, so a broken table row shows up as a failure of its own.
Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Returns a copy of the store's notice list taken under the notice lock, so the assertions read a
// snapshot rather than the shared vector.
std::vector<NoticeInfo> StoreNotices() {
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    return GetSessionStore().GetNotices();
}

// One row of the parser table: the JSON text of resultInfo, the expected return code, and the
// (popKind, readState) pairs expected in the store afterwards, in order.
struct ParseCase {
    const char* what;
    const char* resultInfo;
    std::int32_t result;
    std::vector<std::pair<std::int32_t, std::int32_t>> kinds;  // popKind, readState per stored notice
};

class NoticeParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NoticeParse, FillsTheStoreUnderItsLock) {
    const ParseCase& c = GetParam();
    {
        // Whatever the last poll left is replaced.
        CSingleLock lock(GetSessionStore().GetNoticeLock());
        // Three stale entries; because each case checks the exact size, a parse that appended
        // instead of replacing, or left the list alone when it failed as in "object" and "text",
        // would not pass.
        GetSessionStore().GetNotices().assign(3, NoticeInfo(9, "old", "t", "c", NOTICE_POPUP, NOTICE_UNREAD));
    }
    // 0 means the whole array was read; -1 means resultInfo was not an array or an element could
    // not be read.
    EXPECT_EQ(ParseNoticeListReply(ParseJson(c.resultInfo)), c.result);
    const std::vector<NoticeInfo> notices = StoreNotices();
    // ASSERT stops the case before the loop would index c.kinds past its end.
    ASSERT_EQ(notices.size(), c.kinds.size());
    for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(notices[i].popKind, c.kinds[i].first) << i;
        EXPECT_EQ(notices[i].readState, c.kinds[i].second) << i;
    }
}

// Rules the rows pin down: a flag counts as zero only when it is "0" or the number 0, giving
// NOTICE_NO_POPUP or NOTICE_UNREAD; any other value, such as "00", " 0" or a missing key, gives
// NOTICE_POPUP or NOTICE_READ. A non-array resultInfo returns -1 and leaves the store empty. In
// bad_element_keeps_earlier the first element is stored, the bare 7 ends the parse with -1, and
// the third element is never added. Each case is named by its what field.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeParse,
    ::testing::Values(ParseCase{"kinds",
                                R"([{"noticeId":1,"popStatus":"1","userNoticeStatus":"0"},
                               {"noticeId":2,"popStatus":"0","userNoticeStatus":"0"},
                               {"noticeId":3,"popStatus":"1","userNoticeStatus":"1"}])",
                                0,
                                {{NOTICE_POPUP, NOTICE_UNREAD},
                                 {NOTICE_NO_POPUP, NOTICE_UNREAD},
                                 {NOTICE_POPUP, NOTICE_READ}}},
                      ParseCase{"numbers_read_as_text",
                                R"([{"noticeId":4,"popStatus":0,"userNoticeStatus":0}])",
                                0,
                                {{NOTICE_NO_POPUP, NOTICE_UNREAD}}},
                      ParseCase{"missing_flags", R"([{"noticeId":5}])", 0, {{NOTICE_POPUP, NOTICE_READ}}},
                      ParseCase{"only_exactly_zero",
                                R"([{"popStatus":"00","userNoticeStatus":" 0"}])",
                                0,
                                {{NOTICE_POPUP, NOTICE_READ}}},
                      ParseCase{"empty_array", "[]", 0, {}}, ParseCase{"object", R"({"noticeId":1})", -1, {}},
                      ParseCase{"text", R"("none")", -1, {}},
                      ParseCase{"bad_element_keeps_earlier",
                                R"([{"noticeId":1,"popStatus":"0"}, 7, {"noticeId":3}])",
                                -1,
                                {{NOTICE_NO_POPUP, NOTICE_READ}}},
                      ParseCase{"bad_field", R"([{"noticeId":{"x":1}}])", -1, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.what); });

// The main window on the test's own thread: the notice thread's sends reach it whenever the test pumps.
// The notice thread uses the program's own API client, which keeps the certificates it was first set
// up with, so the world and the server are made once for the suite.
class NoticeServiceTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, NoticeReplies included; the null check turns
    // the second call into a no-op, so one server and one client set-up serve every suite.
    static void SetUpTestSuite() {
        if (world_ != nullptr)
            return;
        ::testing::AddGlobalTestEnvironment(new Cleanup);
        world_ = new transport_test::ClientWorld();
        server_ = new testbed::ApiServer();
        testbed::ApiServerOptions options;
        options.address = world_->address();
        // The server takes the world's address, its own certificate and key, and the world's CA
        // for checking client certificates.
        options.certFile = world_->certs().serverCert;
        options.keyFile = world_->certs().serverKey;
        options.clientCaFile = world_->certs().caCert;
        ASSERT_TRUE(server_->Start(options));
        // The simulated service answers the API paths on this server; tests that install their own
        // default handler call Install again before they end.
        service_ = new SimulatedService();
        service_->Install(*server_);
        GetApiClient().Init();
    }
    // Registered as a global environment so its TearDown runs once after all suites, stopping the
    // server before the objects it uses are deleted.
    struct Cleanup : ::testing::Environment {
        void TearDown() override {
            server_->Stop();
            delete service_;
            delete server_;
            delete world_;
        }
    };

    void SetUp() override {
        // Each test points the registry at a file in the world's folder through OSTREL_REGISTRY;
        // TearDown unsets the variable again.
        registryPath_ = world_->folder() + "/registry";
        setenv("OSTREL_REGISTRY", registryPath_.c_str(), 1);
        app_.SetRegistryKey(L"OstrelPlayer");
        app_.SetAppNameForTests(L"OstrelPlayer");
        // Drops scripted replies a previous test left, such as the refusal from ScriptedRefusal or
        // a NoticeReplies body.
        server_->ClearReplies();
        {
            // The service's notice data is rebuilt under its lock for every test: ids 1 and 4 are
            // unread popups, 2 is an unread notice that does not pop up, and 3 is a popup already
            // read.
            auto lock = service_->Lock();
            Json::Value& notices = service_->data().notices;
            notices = Json::Value(Json::arrayValue);
            notices.append(Notice(1, "UN-1", "1", "0"));
            notices.append(Notice(2, "UN-2", "0", "0"));
            notices.append(Notice(3, "UN-3", "1", "1"));
            notices.append(Notice(4, "UN-4", "1", "0"));
        }
        // A logged-in session comes before Start; ClearRequests afterwards keeps the login's own
        // requests out of Polls() and the mark counts.
        ApiRequest login;
        login.params[0] = SimulatedService::kDefaultUserName;
        login.params[1] = SimulatedService::kDefaultPassword;
        ASSERT_EQ(GetApiClient().Login(&login, false), 0);
        server_->ClearRequests();

        // The window procedure runs on this thread, so seen_ needs no lock; it records only
        // WM_NOTICE_STATE and WM_SESSION_TIMEOUT, with their parameters, in arrival order.
        hwnd_ = CreateWindowExW(0, L"MainWindow", L"main", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                    if (message == WM_NOTICE_STATE || message == WM_SESSION_TIMEOUT)
                                        seen_.push_back({message, wParam, lParam});
                                    return 0;
                                });
        // Points the messenger at this window so the notice code's messages land in seen_.
        GetMainWndMessenger().SetMainWnd(hwnd_);
        // Taken before any Start, so the tests compare thread counts against a baseline with no
        // notice thread.
        threadsBefore_ = BaselineThreadCount();
    }
    void TearDown() override {
        // Reset comes first: it joins the notice thread, so no thread is left to read the clock
        // member or send to the window once they are cleared and destroyed below.
        GetNoticeService().Reset();
        SetClock(nullptr);
        GetMainWndMessenger().SetMainWnd(nullptr);
        DestroyWindow(hwnd_);
        unsetenv("OSTREL_REGISTRY");
    }

    // Builds one notice for the server's data; pop and status are given as text, which the parser
    // compares with "0".
    static Json::Value Notice(int id, const char* userNoticeId, const char* pop, const char* status) {
        Json::Value n;
        n["noticeId"] = id;
        n["userNoticeId"] = userNoticeId;
        n["noticeTitle"] = "标题";
        n["noticeContent"] = "内容 http://www.example.com/";
        n["popStatus"] = pop;
        n["userNoticeStatus"] = status;
        return n;
    }

    // One recorded window message; operator== lets a whole expected sequence be compared with a
    // single EXPECT_EQ.
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Seen& o) const {
            return message == o.message && wParam == o.wParam && lParam == o.lParam;
        }
    };

    // Runs the UI thread's loop until done() holds (or a generous time has passed).
    bool PumpUntil(const std::function<bool()>& done) {
        // The 20 s deadline turns a hang into a false return, which the callers ASSERT on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MSG msg;
            // Drains everything queued, dispatching to the window procedure, then sleeps 2 ms
            // before testing done() again.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Pumps for a fixed span whatever happens, for tests that check that nothing arrives.
    void PumpFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    // A resultCode of 5 refuses the poll; the reply stays set for every poll of the test.
    void ScriptedRefusal() {
        testbed::ScriptedReply reply;
        reply.body = R"({"resultCode":5,"resultInfo":"busy"})";
        server_->SetReply(kNoticePath, reply);
    }
    std::size_t Polls() const { return server_->RequestsTo(kNoticePath).size(); }
    // Waits for the n-th poll and also for expectedSeen_ recorded messages, so a test sees the
    // state messages its poll produced and not just the request.
    bool PumpUntilPolls(std::size_t n) {
        return PumpUntil([&] { return Polls() >= n && seen_.size() >= expectedSeen_; });
    }

    // Suite-wide objects made in SetUpTestSuite and deleted by Cleanup.
    static inline transport_test::ClientWorld* world_ = nullptr;
    static inline testbed::ApiServer* server_ = nullptr;
    static inline SimulatedService* service_ = nullptr;
    CWinApp app_;
    std::string registryPath_;
    HWND hwnd_ = nullptr;
    VirtualClock clock{1000};  // outlives the notice thread: TearDown joins it first
    std::vector<Seen> seen_;
    // How many seen_ entries PumpUntilPolls waits for; the tests set two for each first poll that
    // pops up the two unread popups.
    std::size_t expectedSeen_ = 0;
    int threadsBefore_ = 0;
};

TEST_F(NoticeServiceTest, FirstPollPopsUpUnreadPopupsAndMarksThemRead) {
    // The poll timer reads this virtual clock, so after the poll at start further polls happen
    // only when the test advances it.
    SetClock(&clock);
    GetNoticeService().Start();
    expectedSeen_ = 2;
    ASSERT_TRUE(PumpUntilPolls(1));
    // The two state messages of the first poll, in this order.
    const std::vector<Seen> first{{WM_NOTICE_STATE, 1, 1}, {WM_NOTICE_STATE, 2, 1}};
    EXPECT_EQ(seen_, first);
    // IsFirstPoll drops to 0 once a poll has succeeded; FailedFirstPollKeepsTheMinuteInterval
    // shows it stays 1 while polls fail.
    EXPECT_EQ(GetNoticeService().IsFirstPoll(), 0);

    // Only the unread popups UN-1 and UN-4 are listed, in server order; UN-2 does not pop up and
    // UN-3 is already read.
    std::vector<NoticeInfo> popups = GetNoticeService().GetPopupNotices();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].userNoticeId, "UN-1");
    EXPECT_EQ(popups[1].userNoticeId, "UN-4");

    // Showing each entry marks it read at the server; an index past the list does nothing at all.
    seen_.clear();
    // Index 2 is one past the two-entry list, so exactly two mark requests must reach the server.
    GetNoticeService().MarkNoticeRead(0);
    GetNoticeService().MarkNoticeRead(1);
    GetNoticeService().MarkNoticeRead(2);
    // The marks are not recorded synchronously, so the test pumps until both have arrived.
    ASSERT_TRUE(PumpUntil([&] { return server_->RequestsTo(kMarkPath).size() >= 2; }));
    const auto marks = server_->RequestsTo(kMarkPath);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].form.at("userNoticeId"), "UN-1");
    EXPECT_EQ(marks[1].form.at("userNoticeId"), "UN-4");
    EXPECT_TRUE(seen_.empty()) << "the quiet notice is still unread";
    EXPECT_FALSE(GetNoticeService().HasUnreadPopupNotice());

    // From the list of all notices: reading the quiet one switches the indicator off.
    GetNoticeService().CollectAllNotices();
    // After CollectAllNotices the list holds all four notices in server order, so index 1 is now
    // UN-2, the one that does not pop up.
    popups = GetNoticeService().GetPopupNotices();
    ASSERT_EQ(popups.size(), 4u);
    GetNoticeService().MarkNoticeRead(1);
    // seen_ is checked without pumping: the message that switches the indicator off is delivered
    // during MarkNoticeRead, on this thread.
    const std::vector<Seen> off{{WM_NOTICE_STATE, 2, 0}};
    EXPECT_EQ(seen_, off);
    ASSERT_TRUE(PumpUntil([&] { return server_->RequestsTo(kMarkPath).size() >= 3; }));
    EXPECT_EQ(server_->RequestsTo(kMarkPath)[2].form.at("userNoticeId"), "UN-2");
}

TEST_F(NoticeServiceTest, PollsAtStartThenSixtyThenEveryFiveMinutes) {
    SetClock(&clock);
    GetNoticeService().Start();
    expectedSeen_ = 2;
    // Each step advances the clock, pumps only when a new poll is due, then waits 30 ms so a poll
    // that came early would show in the count. Traced: 59999 ms after start still gives 1 poll; 1
    // ms more reaches 60 s and gives 2; 299999 ms more still gives 2; 1 ms more completes 300 s
    // and gives 3; a further 300000 ms gives 4.
    ASSERT_TRUE(PumpUntilPolls(1));

    struct Step {
        std::uint64_t advanceMs;
        std::size_t polls;
    };
    // After a successful first poll the timer still runs its first 60 s, then re-arms with 300 s.
    for (const Step step : {Step{59999, 1}, Step{1, 2}, Step{299999, 2}, Step{1, 3}, Step{300000, 4}}) {
        clock.Advance(step.advanceMs);
        // Skipped when no poll is due, so a step that expects no change only sleeps before
        // counting.
        if (step.polls > Polls()) {
            ASSERT_TRUE(PumpUntil([&] { return Polls() >= step.polls; })) << step.polls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(Polls(), step.polls);
    }
}

TEST_F(NoticeServiceTest, FailedFirstPollKeepsTheMinuteInterval) {
    ScriptedRefusal();
    SetClock(&clock);
    GetNoticeService().Start();
    ASSERT_TRUE(PumpUntilPolls(1));
    // With every poll refused, each 60000 ms step brings one more poll (2, then 3) instead of
    // waiting out 300 s.
    clock.Advance(60000);
    ASSERT_TRUE(PumpUntilPolls(2));
    clock.Advance(60000);
    ASSERT_TRUE(PumpUntilPolls(3));
    EXPECT_EQ(GetNoticeService().IsFirstPoll(), 1);
    EXPECT_TRUE(seen_.empty()) << "a refused poll tells the main window nothing";
}

TEST_F(NoticeServiceTest, ResetEndsTheThreadAtOnceAndRestartLeavesOne) {
    SetClock(&clock);
    GetNoticeService().Start();
    expectedSeen_ = 2;
    ASSERT_TRUE(PumpUntilPolls(1));
    // One thread above the baseline: the notice thread is running.
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore_ + 1), threadsBefore_ + 1);

    // A second login: the old thread is woken and joined although its timer is minutes away.
    GetNoticeService().Start();
    // Four messages in all: the new thread's first poll sends the same two popup states again.
    expectedSeen_ = 4;
    ASSERT_TRUE(PumpUntilPolls(2));
    // Still one extra thread, so Start joined the old thread before running the new one.
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore_ + 1), threadsBefore_ + 1);

    GetNoticeService().Reset();
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore_), threadsBefore_);
    // Reset also empties the popup list, so the MarkNoticeRead(0) below has no entry to mark.
    EXPECT_TRUE(GetNoticeService().GetPopupNotices().empty());
    EXPECT_FALSE(GetNoticeService().IsStopping()) << "no thread is current any more";

    // Nothing more reaches the server or the window, however far the clock goes.
    seen_.clear();
    // An hour of virtual time spans many 300 s intervals; the poll count must still be 2.
    clock.Advance(3600 * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Polls(), 2u);
    EXPECT_TRUE(seen_.empty());
    // Marking after the thread is gone posts nothing (and frees its text).
    GetNoticeService().MarkNoticeRead(0);
    EXPECT_TRUE(server_->RequestsTo(kMarkPath).empty());
}

// Answers every request at once, but the notice poll only after delay with noticeBody; arrived is set
// when the poll reached the server.
void HoldNoticePolls(testbed::ApiServer& server, std::atomic<bool>& arrived, const char* noticeBody,
                     std::chrono::milliseconds delay) {
    // arrived is captured by reference and must outlive the handler's use; both callers reinstall
    // the simulated service before returning. Every other path gets resultCode 0 with an empty
    // array at once.
    server.SetDefaultHandler([&arrived, noticeBody, delay](const testbed::RecordedRequest& request) {
        testbed::ScriptedReply reply;
        reply.body = R"({"resultCode":0,"resultInfo":[]})";
        if (request.path == kNoticePath) {
            // Set before the reply waits out its delay, so a test can act while the reply is still
            // held back.
            arrived.store(true);
            reply.body = noticeBody;
            reply.delay = delay;
        }
        return reply;
    });
}

TEST_F(NoticeServiceTest, StopRequestedDuringAPollSendsNothing) {
    std::atomic<bool> arrived{false};
    HoldNoticePolls(
        *server_, arrived,
        R"({"resultCode":0,"resultInfo":[{"noticeId":1,"popStatus":"1","userNoticeStatus":"0"}]})",
        std::chrono::milliseconds(500));
    // No virtual clock here; only the poll at start matters.
    GetNoticeService().Start();
    // Stop once the poll has reached the server, while its reply is still held back.
    ASSERT_TRUE(PumpUntil([&] { return arrived.load(); }));
    // Reset while the 500 ms reply is still held; the thread count returning to the baseline shows
    // Reset joined the thread.
    GetNoticeService().Reset();
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore_), threadsBefore_);
    // Past the time the reply was held: nothing of it reaches the window.
    PumpFor(std::chrono::milliseconds(600));
    EXPECT_TRUE(seen_.empty());
    // Puts the simulated service back on the server for the tests that follow.
    service_->Install(*server_);
}

// Logout while a poll waits for its reply: the transfer is aborted, so Reset returns while the server
// still holds the reply back.
TEST_F(NoticeServiceTest, ResetAbortsThePollInFlight) {
    std::atomic<bool> arrived{false};
    // Shorter than the client's transfer time-out: a Reset that waits the poll out sees it answered.
    HoldNoticePolls(*server_, arrived, R"({"resultCode":0,"resultInfo":[]})", std::chrono::seconds(30));
    GetNoticeService().Start();
    ASSERT_TRUE(PumpUntil([&] { return arrived.load(); }));
    GetNoticeService().Reset();
    // The request list still being empty when Reset returns shows it did not wait out the 30 s
    // hold; a recorded request would mean the reply had gone out first.
    EXPECT_TRUE(server_->RequestsTo(kNoticePath).empty()) << "Reset waited for the reply";
    EXPECT_EQ(ThreadCountAfterJoins(threadsBefore_), threadsBefore_);
    EXPECT_TRUE(seen_.empty());
    service_->Install(*server_);
    // The next request goes through as before.
    ApiRequest request;
    request.type = REQ_GET_USER_NOTICE;
    // A request on the same client right after the abort succeeds, so aborting left the client
    // usable.
    EXPECT_EQ(GetApiClient().SendRequest(&request), 0);
}

struct ReplyCase {
    const char* what;
    const char* body;
    bool timeout;  // WM_SESSION_TIMEOUT reaches the main window
};

// Reuses the notice fixture, so this suite shares the server made in SetUpTestSuite.
class NoticeReplies : public NoticeServiceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(NoticeReplies, MalformedOrRefusedPollsChangeNothingVisible) {
    testbed::ScriptedReply reply;
    reply.body = GetParam().body;
    // Every poll of the case gets this body; no virtual clock is set, so only the poll at start
    // counts.
    server_->SetReply(kNoticePath, reply);
    GetNoticeService().Start();
    ASSERT_TRUE(PumpUntil([&] { return Polls() >= 1; }));
    if (GetParam().timeout) {
        // The timeout message comes from the notice thread and arrives only while this thread
        // pumps, so the test waits for it before Reset.
        ASSERT_TRUE(PumpUntil([&] { return !seen_.empty(); }));
    }
    GetNoticeService().Reset();
    std::vector<Seen> expected;
    if (GetParam().timeout)
        expected.push_back({WM_SESSION_TIMEOUT, 0, 0});
    EXPECT_EQ(seen_, expected);
    // None of the replies counts as a successful poll, so IsFirstPoll stays 1 whether the poll was
    // refused, expired or unreadable.
    EXPECT_EQ(GetNoticeService().IsFirstPoll(), 1);
}

// Only the -9999 reply produces WM_SESSION_TIMEOUT, with both parameters 0. A refusal, a non-array
// resultInfo, a body that is not JSON, a deeply nested unterminated array and an element whose
// noticeId is an array all send nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeReplies,
    ::testing::Values(ReplyCase{"refused", R"({"resultCode":5,"resultInfo":"无权限"})", false},
                      ReplyCase{"expired", R"({"resultCode":-9999,"resultInfo":"会话过期"})", true},
                      ReplyCase{"object", R"({"resultCode":0,"resultInfo":{"noticeId":1}})", false},
                      ReplyCase{"not_json", "<html>", false},
                      ReplyCase{"deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", false},
                      ReplyCase{"bad_element", R"({"resultCode":0,"resultInfo":[{"noticeId":[1]}]})", false}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.what); });

}  // namespace
