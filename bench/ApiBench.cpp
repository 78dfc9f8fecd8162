// 100 sequential API requests over one connection: the API client against curl's command-line tool
// doing the same 100 requests with connection reuse (one invocation, 100 URLs), both against the
// testbed's HTTPS server. The counter "tls_per_100" is the number of TLS handshakes per series.
//
// The same 100 requests against nginx (client certificates required): the API client against a raw
// libcurl loop with the client's transfer settings (bench_raw_curl_series, its own process, timed
// inside, so process start and handshake stay out), in the same run.
//
// A reply at the size cap: the time of one request and the peak memory it adds (resident set size,
// high-water mark over the level before the request), for a realistic device list and for a list of
// null elements (the most records a reply of that size can hold).
#include <benchmark/benchmark.h>
#include <time.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/Config.h"
#include "platform/win/Process.h"
#include "testbed/ApiServer.h"
#include "testbed/NginxPeer.h"
#include "testbed/TestCertificates.h"

extern char** environ;

namespace {

constexpr int kSeries = 100;
constexpr const char* kPassphrase = "benchpass";
constexpr const char* kVersionReply = R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.3"}})";
constexpr int kNginxSeries = 40;  // timed series per repetition
// The machine is shared: the fastest repetition is the least disturbed one.
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// The testbed server, certificates, configuration and URL table, set up once for the process.
// The testbed server and nginx take turns on the one address: Use...() switches.
struct BenchWorld {
    std::string folder;
    std::string address;
    testbed::TestCertificates certs;
    testbed::ApiServer server;
    testbed::ApiServerOptions serverOptions;
    bool serverRunning = false;
    testbed::NginxPeer nginx;
    bool nginxRunning = false;
    std::string curlConfig;
    std::string versionUrl;

    BenchWorld() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        folder = pattern;
        address = testbed::PickLoopbackAddress();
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

        serverOptions.address = address;
        serverOptions.certFile = certs.serverCert;
        serverOptions.keyFile = certs.serverKey;
        serverOptions.clientCaFile = certs.caCert;
        UseTestbed();

        // The same request for the command-line tool, 100 times in one invocation; the pass phrase
        // stays out of the argument list. Each request is its own "next" group: the tool joins every
        // "data" of one group into one body, while its connection cache spans the groups.
        curlConfig = folder + "/curl.conf";
        std::ofstream out(curlConfig);
        const std::string url = CApiClient().BuildUrl(REQ_CHECK_NEW_VERSION);
        versionUrl = url;
        for (int i = 0; i < kSeries; ++i) {
            if (i > 0)
                out << "next\n";
            out << "silent\ncacert = \"" << certs.caCert << "\"\ncert = \"" << certs.clientCert
                << "\"\nkey = \"" << certs.clientKey << "\"\npass = \"" << kPassphrase << "\"\n";
            out << "url = \"" << url << "\"\ndata = \"os=win\"\noutput = \"/dev/null\"\n";
        }
    }
    void UseTestbed() {
        if (serverRunning)
            return;
        nginx.Stop();
        nginxRunning = false;
        if (!server.Start(serverOptions))
            throw std::runtime_error("server");
        serverRunning = true;
        testbed::ScriptedReply reply;
        reply.body = kVersionReply;
        server.SetReply("/marloauth/version/checkNewVersion.html", reply);
    }
    void UseNginx() {
        if (nginxRunning)
            return;
        server.Stop();
        serverRunning = false;
        testbed::NginxOptions options;
        options.address = address;
        options.certFile = certs.serverCert;
        options.keyFile = certs.serverKey;
        options.clientCaFile = certs.caCert;
        options.routes = {{"/marloauth/version/checkNewVersion.html", 200, kVersionReply}};
        if (!nginx.Start(options))
            throw std::runtime_error("nginx: " + nginx.Log());
        nginxRunning = true;
    }
    ~BenchWorld() {
        nginx.Stop();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchWorld& World() {
    static BenchWorld world;
    return world;
}

// kSeries version checks through the client.
void SendSeries(benchmark::State& state, CApiClient& client, int count) {
    for (int i = 0; i < count; ++i) {
        ApiRequest request;
        request.type = REQ_CHECK_NEW_VERSION;
        if (client.SendRequest(&request) != 0)
            state.SkipWithError("request failed");
    }
}

void BM_ApiClientSeries(benchmark::State& state) {
    BenchWorld& world = World();
    world.UseTestbed();
    CApiClient client;
    client.Init();
    const std::size_t before = world.server.TlsConnectionCount();
    for (auto _ : state)
        SendSeries(state, client, kSeries);
    state.counters["tls_per_100"] =
        benchmark::Counter(static_cast<double>(world.server.TlsConnectionCount() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ApiClientSeries)->Unit(benchmark::kMillisecond);

void BM_CurlToolSeries(benchmark::State& state) {
    BenchWorld& world = World();
    world.UseTestbed();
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

void BM_ApiClientSeriesNginx(benchmark::State& state) {
    World().UseNginx();
    CApiClient client;
    client.Init();
    SendSeries(state, client, 1);  // opens the connection
    for (auto _ : state)
        SendSeries(state, client, kSeries);
}
BENCHMARK(BM_ApiClientSeriesNginx)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kNginxSeries)
    ->Repetitions(10)
    ->ComputeStatistics("min", Fastest);

// The series times of one run of the raw-libcurl program.
std::vector<long long> RunRawCurlSeries(BenchWorld& world, int series) {
    std::vector<std::string> args = {
        RAW_CURL_SERIES_PROGRAM, world.versionUrl,      "os=win",    world.certs.caCert,
        world.certs.clientCert,  world.certs.clientKey, kPassphrase, std::to_string(kSeries),
        std::to_string(series)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::vector<long long> times;
    std::istringstream lines(text);
    for (long long ns; lines >> ns;)
        times.push_back(ns);
    return times;
}

void BM_RawCurlSeriesNginx(benchmark::State& state) {
    BenchWorld& world = World();
    world.UseNginx();
    const std::vector<long long> times = RunRawCurlSeries(world, kNginxSeries);
    if (times.size() != static_cast<std::size_t>(kNginxSeries)) {
        state.SkipWithError("raw libcurl program failed");
        for (auto _ : state) {
        }
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(static_cast<double>(times[i++ % times.size()]) * 1e-9);
}
BENCHMARK(BM_RawCurlSeriesNginx)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kNginxSeries)
    ->Repetitions(10)
    ->ComputeStatistics("min", Fastest)
    ->UseManualTime();

// Where the client's own time per request goes, without a transfer: building the address and body,
// and the reply handling (one parse, the common part, the type's handling).
void BM_BuildRequest(benchmark::State& state) {
    World();
    CApiClient client;
    for (auto _ : state) {
        ApiRequest request;
        request.type = REQ_CHECK_NEW_VERSION;
        benchmark::DoNotOptimize(client.BuildUrl(request.type));
        benchmark::DoNotOptimize(client.BuildPostBody(request));
    }
}
BENCHMARK(BM_BuildRequest);

void BM_HandleReply(benchmark::State& state) {
    World();
    CApiClient client;
    for (auto _ : state) {
        ApiRequest request;
        request.type = REQ_CHECK_NEW_VERSION;
        request.replyText = kVersionReply;
        Json::Value root;
        if (!client.ParseReplyJson(&request, root) || client.ParseCommonReply(&request, root) != 0 ||
            client.ParseReplyByType(&request, root) != 0)
            state.SkipWithError("reply not handled");
    }
}
BENCHMARK(BM_HandleReply);

// The two in turns, series by series in this process, so that a busy machine slows both alike: the raw
// loop (the same settings as bench_raw_curl_series) and then the client. Counters: the medians of
// the series times and of their ratio.
void BM_InTurnsNginx(benchmark::State& state) {
    BenchWorld& world = World();
    world.UseNginx();
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, world.certs.caCert.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLCERT, world.certs.clientCert.c_str());
    curl_easy_setopt(handle, CURLOPT_SSLKEY, world.certs.clientKey.c_str());
    curl_easy_setopt(handle, CURLOPT_KEYPASSWD, kPassphrase);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnCurlWrite);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 120000L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, world.versionUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "os=win");
    auto raw = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string reply;
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
            long status = 0;
            if (curl_easy_perform(handle) != CURLE_OK ||
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
                state.SkipWithError("raw request failed");
        }
    };
    CApiClient client;
    client.Init();
    raw(1);
    SendSeries(state, client, 1);
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // CPU time of this process (the server is another): what load on the machine distorts least.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    std::vector<double> rawTimes, clientTimes, ratios, cpuRatios;
    for (auto _ : state) {
        const double c0 = cpu();
        const auto t0 = Clock::now();
        raw(kSeries);
        const auto t1 = Clock::now();
        const double c1 = cpu();
        SendSeries(state, client, kSeries);
        const auto t2 = Clock::now();
        const double c2 = cpu();
        rawTimes.push_back(seconds(t0, t1));
        clientTimes.push_back(seconds(t1, t2));
        ratios.push_back(seconds(t1, t2) / seconds(t0, t1));
        cpuRatios.push_back((c2 - c1) / (c1 - c0));
    }
    curl_easy_cleanup(handle);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["raw_ms"] = median(rawTimes) * 1e3;
    state.counters["client_ms"] = median(clientTimes) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_ratio"] = median(cpuRatios);
}
BENCHMARK(BM_InTurnsNginx)->Unit(benchmark::kMillisecond)->Iterations(200);

// Resident set size and its high-water mark, in bytes.
long long StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atoll(line.c_str() + prefix.size()) * 1024;
    }
    return 0;
}

// A reply body of (nearly) exactly kMaxReplyBytes: realistic pads, or null elements.
std::string ReplyAtTheCap(bool realistic) {
    const std::string head =
        realistic
            ? R"({"resultCode":0,"resultInfo":{"controlList":[{"controlCode":"C1","controlIp":"10.0.0.1","controlPort":9000}],"padList":[)"
            : R"({"resultCode":0,"resultInfo":[)";
    const std::string tail = realistic ? "]}}" : "]}";
    std::string body = head;
    for (int i = 0;; ++i) {
        std::string element =
            realistic
                ? R"({"padCode":"PAD)" + std::to_string(100000 + i) +
                      R"(","padStatus":"1","controlCode":"C1","videoUrl":"rtmp://10.0.0.1:1935/live/PAD)" +
                      std::to_string(100000 + i) +
                      R"(","leftControlTime":3600,"leftOnlineTime":7200,"bindMobile":"13800000000","roomName":"机房","padName":"云手机)" +
                      std::to_string(i) +
                      R"(","padGrade":"VIP","adPlayTime":15,"recoveryStatus":"0","leftRecoveryDays":30})"
                : std::string("null");
        if (i > 0)
            element.insert(0, ",");
        if (body.size() + element.size() + tail.size() > kMaxReplyBytes)
            break;
        body += element;
    }
    return body + tail;
}

void BM_ReplyAtTheCap(benchmark::State& state) {
    BenchWorld& world = World();
    world.UseTestbed();
    const bool realistic = state.range(0) == 1;
    const std::int32_t type = realistic ? REQ_GET_PAD : REQ_GET_VIP_GOODS;
    const std::string body = ReplyAtTheCap(realistic);
    testbed::ScriptedReply reply;
    reply.body = body;
    world.server.SetReply(realistic ? "/marloauth/pad/getPad.html" : "/marloauth/goods/getVipGoods.html",
                          reply);
    CApiClient client;
    client.Init();
    long long peak = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GetSessionStore().ClearDeviceLists();
        GetSessionStore().SetGoods({});
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
        const long long before = StatusBytes("VmRSS");
        state.ResumeTiming();
        ApiRequest request;
        request.type = type;
        if (client.SendRequest(&request) != 0)
            state.SkipWithError("request failed");
        state.PauseTiming();
        peak = std::max(peak, StatusBytes("VmHWM") - before);
        records = realistic ? GetSessionStore().GetPads().size() : GetSessionStore().GetGoods().size();
        state.ResumeTiming();
    }
    state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_x_reply"] = static_cast<double>(peak) / static_cast<double>(body.size());
}
BENCHMARK(BM_ReplyAtTheCap)->Arg(1)->Arg(0)->ArgName("realistic")->Unit(benchmark::kMillisecond);

}  // namespace
