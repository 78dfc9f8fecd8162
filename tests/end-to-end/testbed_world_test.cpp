// The world the run command sets up, seen from the client's API layer: with nothing but the program
// folder and the configuration file the testbed wrote, the client signs in as the printed test user.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "api/ApiClient.h"
#include "api/ApiRequest.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/Process.h"
#include "testbed/runner/TestbedRunner.h"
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

}  // namespace
