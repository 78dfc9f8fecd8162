// 100 sequential API requests over one connection: the API client against curl's command-line tool
// doing the same 100 requests with connection reuse (one invocation, 100 URLs), both against the
// testbed's HTTPS server. The counter "tls_per_100" is the number of TLS handshakes per series.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/Config.h"
#include "platform/win/Process.h"
#include "testbed/ApiServer.h"
#include "testbed/TestCertificates.h"

extern char** environ;

namespace {

constexpr int kSeries = 100;
constexpr const char* kPassphrase = "benchpass";

// The testbed server, certificates, configuration and URL table, set up once for the process.
struct BenchWorld {
    std::string folder;
    testbed::TestCertificates certs;
    testbed::ApiServer server;
    std::string curlConfig;

    BenchWorld() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        folder = pattern;
        const std::string address = testbed::PickLoopbackAddress();
        if (address.empty() ||
            !testbed::MakeTestCertificates(folder + "/certs", address, kPassphrase, certs) ||
            !testbed::InstallClientCertificates(certs, folder + "/program")) {
            throw std::runtime_error("set-up");
        }
        SetProgramPathForTests(folder + "/program/OstrelPlayer.exe");
        const std::string config = folder + "/config.ini";
        WriteConfigFile(
            config, "ApiHost=" + address + "\nPayHost=" + address + "\nKeyPassphrase=" + kPassphrase + "\n");
        ::setenv("OSTREL_CONFIG", config.c_str(), 1);
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());

        testbed::ApiServerOptions options;
        options.address = address;
        options.certFile = certs.serverCert;
        options.keyFile = certs.serverKey;
        options.clientCaFile = certs.caCert;
        if (!server.Start(options))
            throw std::runtime_error("server");
        testbed::ScriptedReply reply;
        reply.body = R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.3"}})";
        server.SetReply("/marloauth/version/checkNewVersion.html", reply);

        // The same request for the command-line tool, 100 times in one invocation; the pass phrase
        // stays out of the argument list. Each request is its own "next" group: the tool joins every
        // "data" of one group into one body, while its connection cache spans the groups.
        curlConfig = folder + "/curl.conf";
        std::ofstream out(curlConfig);
        const std::string url = CApiClient().BuildUrl(REQ_CHECK_NEW_VERSION);
        for (int i = 0; i < kSeries; ++i) {
            if (i > 0)
                out << "next\n";
            out << "silent\ncacert = \"" << certs.caCert << "\"\ncert = \"" << certs.clientCert
                << "\"\nkey = \"" << certs.clientKey << "\"\npass = \"" << kPassphrase << "\"\n";
            out << "url = \"" << url << "\"\ndata = \"os=win\"\noutput = \"/dev/null\"\n";
        }
    }
    ~BenchWorld() {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchWorld& World() {
    static BenchWorld world;
    return world;
}

void BM_ApiClientSeries(benchmark::State& state) {
    BenchWorld& world = World();
    CApiClient client;
    client.Init();
    const std::size_t before = world.server.TlsConnectionCount();
    for (auto _ : state) {
        for (int i = 0; i < kSeries; ++i) {
            ApiRequest request;
            request.type = REQ_CHECK_NEW_VERSION;
            if (client.SendRequest(&request) != 0)
                state.SkipWithError("request failed");
        }
    }
    state.counters["tls_per_100"] =
        benchmark::Counter(static_cast<double>(world.server.TlsConnectionCount() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ApiClientSeries)->Unit(benchmark::kMillisecond);

void BM_CurlToolSeries(benchmark::State& state) {
    BenchWorld& world = World();
    const std::size_t before = world.server.TlsConnectionCount();
    for (auto _ : state) {
        char arg0[] = "curl";
        char arg1[] = "--config";
        std::string config = world.curlConfig;
        char* argv[] = {arg0, arg1, config.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("curl not started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("curl failed");
    }
    state.counters["tls_per_100"] =
        benchmark::Counter(static_cast<double>(world.server.TlsConnectionCount() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CurlToolSeries)->Unit(benchmark::kMillisecond);

}  // namespace
