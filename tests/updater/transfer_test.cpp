// The transfers' bounds and progress: slow but moving bodies complete, a server that never answers the
// handshake or slows below the limit ends the transfer within its time-outs, the client certificate's
// key needs its pass phrase, and the download drives the bar from 0 to 70.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Window.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateNotify.h"

namespace {

using update_test::UpdateWorld;
using Clock = std::chrono::steady_clock;

using ProgressRecorder = update_test::NotifyRecorder;

// Four calls with total and downloaded bytes as the second and third arguments. The first, with a
// total of 0, posts nothing, so three posts are recorded for four calls; each call returns 0.
TEST(Transfers, ProgressIsSeventyTimesTheShareDownloaded) {
    ProgressRecorder recorder;
    EXPECT_EQ(OnDownloadProgress(nullptr, 0, 0, 0, 0), 0);
    // Half of the body gives 70 × 500000 / 1000000 = 35.
    EXPECT_EQ(OnDownloadProgress(nullptr, 1000000, 500000, 0, 0), 0);
    // 70 × 1 / 3 is 23.33, posted as 23.
    EXPECT_EQ(OnDownloadProgress(nullptr, 3, 1, 0, 0), 0);
    EXPECT_EQ(OnDownloadProgress(nullptr, 1000000, 500000, 0, 0), 0);  // posted again, unchanged or not
    EXPECT_EQ(recorder.Posts(), (std::vector<std::pair<int, int>>{
                                    {UPDATE_PROGRESS, 35}, {UPDATE_PROGRESS, 23}, {UPDATE_PROGRESS, 35}}));
}

// The same 300 KiB body is served at two rates. At 200 KiB/s it takes about 1.5 s and must arrive
// whole. At 200 bytes/s it would take over 25 minutes, so ending within 20 s shows the slow-speed
// limit cut it off.
TEST(Transfers, SlowBodiesCompleteAndStalledOnesEndWithinTheLimit) {
    UpdateWorld world;
    ASSERT_TRUE(world.StartServer());
    const std::string target = world.TempPath("download.bin");
    struct Case {
        const char* what;
        std::size_t bytesPerSecond;
        int result;
    } cases[] = {
        {"slow but above the limit", 200 * 1024, TRANSFER_DOWNLOAD_DONE},
        {"below the limit", 200, TRANSFER_DOWNLOAD_FAILED},
    };
    for (const Case& c : cases) {
        testbed::ServedBody body;
        body.body = std::string(300 * 1024, 'b');
        body.bytesPerSecond = c.bytesPerSecond;
        world.Server().Serve("/slow.bin", body);
        ProgressRecorder recorder;
        CUpdateEngine engine;
        const auto start = Clock::now();
        EXPECT_EQ(engine.HttpDownload(AnsiToWide(world.Server().Origin() + "/slow.bin"), target), c.result)
            << c.what;
        // Both cases share this bound: the stalled one must fail well before its body could
        // finish.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << c.what;
        if (c.result == TRANSFER_DOWNLOAD_DONE) {
            EXPECT_EQ(update_test::ReadFile(target), body.body);
            const auto posts = recorder.Posts();
            ASSERT_FALSE(posts.empty());
            // A finished download ends the bar at 70.
            EXPECT_EQ(posts.back(), std::make_pair(int(UPDATE_PROGRESS), 70));
            // The bar never moves backwards between posts.
            for (std::size_t i = 1; i < posts.size(); ++i)
                EXPECT_LE(posts[i - 1].second, posts[i].second);
        } else {
            // A failed download must not leave a partial file at the target path.
            EXPECT_FALSE(std::filesystem::exists(target)) << "a partly written file is deleted";
        }
    }
}

TEST(Transfers, ANeverAnsweredHandshakeEndsWithTheConnectTimeout) {
    UpdateWorld world;
    // Accepts connections (the kernel does) but never speaks TLS.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The listener takes the world's address on this port, and the version check is expected to
    // reach it there.
    address.sin_port = htons(8443);
    ::inet_pton(AF_INET, world.Address().c_str(), &address.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    TransferLimits limits;
    // With a 1 s connect time-out, the check must give up on the silent handshake well inside the
    // 10 s bound below.
    limits.connectTimeoutMs = 1000;
    SetDefaultTransferLimits(limits);
    ScriptedMessageBoxPresenter boxes;
    // The failed check shows exactly one scripted message box, answered OK. An empty failure list
    // means it appeared as scripted.
    boxes.Expect(L"获取最新版本软件信息失败！", L"提示", IDOK);
    CUpdateEngine engine;
    const auto start = Clock::now();
    EXPECT_EQ(engine.CheckVersion(), TRANSFER_GET_FAILED);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(boxes.Failures().empty());
    ::close(listener);
}

// With the configured pass phrase the version GET succeeds and parses. After the config is
// rewritten with a wrong one, the next engine's GET fails.
TEST(Transfers, TheClientKeyNeedsItsPassPhrase) {
    UpdateWorld world;
    ASSERT_TRUE(world.StartServer());
    world.Server().SetVersionReply(world.VersionReply("1.2.4", "/p.zip"));
    {
        CUpdateEngine engine;
        std::string reply;
        EXPECT_EQ(engine.HttpGet(engine.VersionInfo().checkUrl, reply), TRANSFER_GET_DONE);
        EXPECT_TRUE(engine.VersionInfo().ParseVersionReply(reply));
    }
    // Only the API host and a wrong pass phrase are written, for the engine made next.
    WriteConfigFile(std::getenv("OSTREL_CONFIG"), "ApiHost=" + world.Address() + "\nKeyPassphrase=wrong\n");
    CUpdateEngine engine;
    std::string reply;
    EXPECT_EQ(engine.HttpGet(engine.VersionInfo().checkUrl, reply), TRANSFER_GET_FAILED);
    // An empty URL and a plain http URL count as bad URLs, and an empty target as no target. None
    // of them creates the file.
    EXPECT_EQ(engine.HttpGet(L"", reply), TRANSFER_BAD_URL);
    EXPECT_EQ(engine.HttpDownload(L"http://127.0.0.1/a.zip", world.TempPath("a.zip")), TRANSFER_BAD_URL);
    EXPECT_EQ(engine.HttpDownload(L"https://127.0.0.1/a.zip", ""), TRANSFER_NO_TARGET);
    EXPECT_FALSE(std::filesystem::exists(world.TempPath("a.zip")));
}

}  // namespace
