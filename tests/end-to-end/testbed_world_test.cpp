// The world the run command sets up, seen from the client's API layer: with nothing but the program
// folder and the configuration file the testbed wrote, the client signs in as the printed test user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/ApiClient.h"
#include "api/ApiRequest.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/Process.h"
#include "session/ControlFrames.h"
#include "testbed/runner/TestbedRunner.h"
#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/TempFolder.h"

namespace {

using testbed::SimulatedService;

class TestbedWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.Made());
        options_.folder = tmp_ / "testbed";
        options_.programFolder = tmp_ / "program";
        options_.configPath = tmp_ / "run/config.ini";
        ::setenv("OSTREL_CONFIG", options_.configPath.c_str(), 1);
        ::setenv("OSTREL_REGISTRY", (tmp_ / "run/registry").c_str(), 1);
    }
    void TearDown() override {
        runner_.Stop();
        SetProgramPathForTests("");
        GetSessionStore().GetUrlTable() = UrlTable{};
        ::unsetenv("OSTREL_CONFIG");
        ::unsetenv("OSTREL_REGISTRY");
    }

    // The client's start-up as far as the API layer goes: URL table from the configuration, the
    // transfer handle with the certificates of its program folder.
    void StartClient() {
        SetProgramPathForTests(options_.programFolder + "/OstrelPlayer.exe");
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());
        client_.Init();
    }

    e2e::TempFolder tmp_;
    testbed::RunnerOptions options_;
    testbed::TestbedRunner runner_;
    CApiClient client_;
};

TEST_F(TestbedWorld, ClientSignsInAsThePrintedUser) {
    std::string error;
    ASSERT_TRUE(runner_.Start(options_, error)) << error;
    StartClient();

    ApiRequest request;
    request.params[0] = SimulatedService::kDefaultUserName;
    request.params[1] = SimulatedService::kDefaultPassword;
    ASSERT_EQ(client_.Login(&request, false), 0) << request.replyText;
    EXPECT_EQ(runner_.Service().SuccessfulLogins(), 1);
    EXPECT_EQ(runner_.Service().ActiveSessionCount(), 1u);
    // Every request went over the client-certificate TLS server on the configured address.
    for (const testbed::RecordedRequest& r : runner_.Api().Requests()) {
        EXPECT_TRUE(r.tls) << r.path;
    }

    ApiRequest pads;
    pads.type = REQ_GET_PAD;
    EXPECT_EQ(client_.SendRequest(&pads), 0) << pads.replyText;
    EXPECT_FALSE(GetSessionStore().GetPads().empty());
    // Every pad's control node is the testbed's own.
    ASSERT_FALSE(GetSessionStore().GetControlNodes().empty());
    for (const ControlNode& node : GetSessionStore().GetControlNodes()) {
        EXPECT_EQ(node.controlIp, runner_.Address());
        EXPECT_EQ(node.controlPort, runner_.Control().Port());
    }
}

TEST_F(TestbedWorld, FailedStartLeavesNothingServing) {
    // The configuration cannot be written (its folder is a file), the last step of the start.
    ASSERT_TRUE(std::filesystem::create_directories(tmp_ / "blocked"));
    { std::ofstream(tmp_ / "blocked/run") << "a file"; }
    options_.configPath = tmp_ / "blocked/run/config.ini";
    std::string error;
    ASSERT_FALSE(runner_.Start(options_, error));
    EXPECT_NE(error.find(options_.configPath), std::string::npos) << error;

    // The address it had taken is free again: a second world starts there.
    testbed::TestbedRunner second;
    testbed::RunnerOptions again = options_;
    again.address = runner_.Address();
    again.configPath = tmp_ / "run/config.ini";
    again.folder = tmp_ / "testbed2";
    ASSERT_TRUE(second.Start(again, error)) << error;
    EXPECT_EQ(second.Address(), runner_.Address());
}

// The pad behind the node: a pad selection starts its stream on the video server, at the address the
// pad list's videoUrl, the session text and the pad code make, and the ffmpeg tools can play it there.
// A connection to the world's control node that logs in and selects a pad, and reads what the node
// answers, frame by frame.
class NodeSession {
public:
    NodeSession(const std::string& address, std::uint16_t port, const std::string& padCode) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in node{};
        node.sin_family = AF_INET;
        node.sin_port = htons(port);
        if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &node.sin_addr) != 1 ||
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&node), sizeof node) != 0)
            return;
        const LoginFrame login = BuildLoginFrame(1, "S-E2E");
        const LinkFrame select = BuildSelectPadFrame(2, padCode);
        ok_ = ::write(fd_, login.data(), login.size()) == static_cast<ssize_t>(login.size()) &&
              ::write(fd_, select.data(), select.size()) == static_cast<ssize_t>(select.size());
    }
    ~NodeSession() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    // The next frame the node sends; type 0xFFFFFFFF when the connection ended.
    LinkFrameFields Next() {
        std::uint8_t bytes[kLinkFrameSize] = {};
        std::size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t n = ::read(fd_, bytes + got, sizeof bytes - got);
            if (n <= 0)
                return LinkFrameFields{0xFFFFFFFFu, 0, 0, 0};
            got += static_cast<std::size_t>(n);
        }
        return ReadLinkFrame(bytes);
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// As a live node: pads that cannot be played are refused with their state, one pad queues and moves
// up a place at a time before its video starts, the others start at once.
TEST_F(TestbedWorld, NodeRefusesQueuesOrPlaysEachPadAsItsStateSays) {
    std::string error;
    ASSERT_TRUE(runner_.Start(options_, error)) << error;
    struct Step {
        std::uint32_t type;
        std::uint32_t code;
        std::uint32_t queueLength;
    };
    const struct {
        const char* padCode;
        std::vector<Step> answers;
    } cases[] = {
        {"PAD0001", {{CMD_START_VIDEO, 0, 0}}},
        {"PAD0003", {{CMD_SELECT_PAD, PAD_STATE_OFFLINE, 0}}},           // offline
        {"PAD0005", {{CMD_SELECT_PAD, PAD_STATE_NOT_CONTROLLABLE, 0}}},  // in maintenance
        {"PAD0007", {{CMD_SELECT_PAD, PAD_STATE_TIME_EXHAUSTED, 0}}},    // no control time left
        {"NO-SUCH-PAD", {{CMD_SELECT_PAD, PAD_STATE_NOT_CONTROLLABLE, 0}}},
        {testbed::kQueuedPadCode,
         {{CMD_SELECT_PAD, PAD_STATE_QUEUED, 3},
          {CMD_SELECT_PAD, PAD_STATE_QUEUED, 2},
          {CMD_SELECT_PAD, PAD_STATE_QUEUED, 1},
          {CMD_START_VIDEO, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padCode);
        NodeSession session(runner_.Address(), runner_.Control().Port(), c.padCode);
        ASSERT_TRUE(session.ok());
        for (const Step& step : c.answers) {
            LinkFrameFields frame = session.Next();
            while (frame.type == CMD_HEARTBEAT)
                frame = session.Next();
            EXPECT_EQ(frame.type, step.type);
            EXPECT_EQ(frame.code, step.code);
            EXPECT_EQ(frame.queueLength, step.queueLength);
        }
    }
}

// The users and data a real service has: a user who must bind a mobile number is refused until then;
// an exchange buys whole days of the pad's time at its grade's rate (online days and control time
// alike) and brings an expired pad back, which the node then lets the user play.
TEST_F(TestbedWorld, ServiceRefusesAnUnboundUserAndAnExchangeBuysDays) {
    std::string error;
    ASSERT_TRUE(runner_.Start(options_, error)) << error;
    StartClient();
    ApiRequest newcomer;
    newcomer.params[0] = testbed::kBindingUserName;
    newcomer.params[1] = SimulatedService::kDefaultPassword;
    EXPECT_EQ(client_.Login(&newcomer, false), 4) << newcomer.replyText;

    ApiRequest login;
    login.params[0] = SimulatedService::kDefaultUserName;
    login.params[1] = SimulatedService::kDefaultPassword;
    ASSERT_EQ(client_.Login(&login, false), 0) << login.replyText;
    auto pad = [&](const std::string& code) {
        ApiRequest pads;
        pads.type = REQ_GET_PAD;
        EXPECT_EQ(client_.SendRequest(&pads), 0);
        for (const PadInfo& p : GetSessionStore().GetPads()) {
            if (p.padCode == code)
                return p;
        }
        return PadInfo{};
    };
    const PadInfo before = pad("PAD0004");  // expired, normal grade (10 a day)
    ASSERT_EQ(before.recoveryStatus, "0");
    const struct {
        const char* amount;
        std::int32_t result;
    } cases[] = {{"15", 2}, {"0", 2}, {"20", 0}};
    for (const auto& c : cases) {
        ApiRequest exchange;
        exchange.type = REQ_EX_CHANGE_KPC;
        exchange.params[0] = "PAD0004";
        exchange.params[1] = c.amount;
        EXPECT_EQ(client_.SendRequest(&exchange), c.result) << c.amount;
    }
    const PadInfo after = pad("PAD0004");
    EXPECT_EQ(after.leftOnlineTime, before.leftOnlineTime + 2);
    EXPECT_EQ(after.leftControlTime, before.leftControlTime + 2 * 86400);
    EXPECT_EQ(after.recoveryStatus, "1");
    NodeSession session(runner_.Address(), runner_.Control().Port(), "PAD0004");
    ASSERT_TRUE(session.ok());
    LinkFrameFields frame = session.Next();
    while (frame.type == CMD_HEARTBEAT)
        frame = session.Next();
    EXPECT_EQ(frame.type, static_cast<std::uint32_t>(CMD_START_VIDEO)) << "state " << frame.code;
}

TEST_F(TestbedWorld, SelectedPadPublishesWhereItsVideoUrlPoints) {
    std::string error;
    ASSERT_TRUE(runner_.Start(options_, error)) << error;
    ASSERT_NE(runner_.Video(), nullptr);
    StartClient();
    ApiRequest request;
    request.params[0] = SimulatedService::kDefaultUserName;
    request.params[1] = SimulatedService::kDefaultPassword;
    ASSERT_EQ(client_.Login(&request, false), 0) << request.replyText;
    ApiRequest pads;
    pads.type = REQ_GET_PAD;
    ASSERT_EQ(client_.SendRequest(&pads), 0) << pads.replyText;
    std::string videoUrl;
    for (const PadInfo& pad : GetSessionStore().GetPads()) {
        EXPECT_EQ(pad.videoUrl, runner_.Video()->BaseUrl() + pad.padCode);
        if (pad.padCode == "PAD0001")
            videoUrl = pad.videoUrl;
    }
    ASSERT_FALSE(videoUrl.empty());

    // A client's login and pad selection at the node.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in node{};
    node.sin_family = AF_INET;
    node.sin_port = htons(runner_.Control().Port());
    ASSERT_EQ(::inet_pton(AF_INET, runner_.Address().c_str(), &node.sin_addr), 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&node), sizeof node), 0);
    const LoginFrame login = BuildLoginFrame(1, "S-E2E");
    const LinkFrame select = BuildSelectPadFrame(2, "PAD0001");
    ASSERT_EQ(::write(fd, login.data(), login.size()), static_cast<ssize_t>(login.size()));
    ASSERT_EQ(::write(fd, select.data(), select.size()), static_cast<ssize_t>(select.size()));
    std::uint8_t answer[kLinkFrameSize] = {};
    std::size_t got = 0;
    while (got < sizeof answer) {
        const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(ReadLinkFrame(answer).type, static_cast<std::uint32_t>(CMD_START_VIDEO));
    ASSERT_TRUE(runner_.Pad()->Publishing());
    const std::string stream = videoUrl + "S-E2E-PAD0001-0";
    EXPECT_EQ(runner_.Pad()->PublishedUrl(), stream);

    // The ffmpeg tools find the pad's picture there.
    const std::string out = tmp_ / "probe.txt";
    e2e::ChildProcess probe;
    e2e::ChildOptions options;
    options.argv = {"/usr/bin/ffprobe",
                    "-v",
                    "error",
                    "-rw_timeout",
                    "10000000",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "stream=codec_name,width,height",
                    "-of",
                    "csv=p=0",
                    stream};
    options.outputFile = out;
    ASSERT_TRUE(probe.Start(options));
    int status = 0;
    ASSERT_TRUE(probe.Wait(30000, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::ReadTextFile(out);
    EXPECT_NE(e2e::ReadTextFile(out).find("h264,1280,720"), std::string::npos) << e2e::ReadTextFile(out);
    ::close(fd);
}

}  // namespace
