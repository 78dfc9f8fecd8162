// Applying a 50 MB package of 500 files: the update engine (download over loopback TLS with the
// client certificate, unpacking, journaled replacement of an installed copy) next to curl + unzip +
// cp -r doing the same with the same package and server, in one run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win/Config.h"
#include "platform/win/Process.h"
#include "platform/win/ScriptedMessageBox.h"
#include "testbed/ApiServer.h"
#include "testbed/TestCertificates.h"
#include "testbed/UpdateServer.h"
#include "updater/ClientProcesses.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateEngine.h"

// posix_spawnp is handed environ, so every child starts with this process's environment, including
// the OSTREL_CONFIG and OSTREL_REGISTRY values that BenchWorld sets.
extern char** environ;

namespace {

// Together with kFileSize this sets both the package contents and the byte count that both
// benchmarks report per iteration.
constexpr int kFiles = 500;
constexpr std::size_t kFileSize = 100 * 1000;  // 500 x 100 kB = 50 MB
// The same phrase protects the test client key, goes into the config file as KeyPassphrase and is
// passed to curl as --pass, so the engine and curl unlock the same key.
constexpr const char* kPassphrase = "benchpass";
// The engine gets the full URL plus, separately, the last component of this path as its package
// file name; the two must match.
constexpr const char* kPackagePath = "/packages/client_2.0.0.zip";

// Missing parent folders are made first. The file is truncated and the mode is set afterwards, so
// rewriting an existing file with another mode (Update.exe with 0755) still applies that mode.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Looks args[0] up on PATH and runs it, in folder when one is given, then waits. The result is
// true only when the spawn worked and the child exited normally with status 0; a child killed by a
// signal counts as failure.
bool Run(const std::vector<std::string>& args, const std::string& folder = "") {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawnp needs a null-terminated argv; the pointers borrow from args, which lives until
    // the child has been waited for.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty folder the child keeps the current directory. The zip step relies on this
    // chdir so that "." archives paths relative to the package source.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // When the spawn fails, pid is not a child, and the && stops before waitpid.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server with the package, certificates, configuration and registry, made once for the process.
struct BenchWorld {
    // Root made by mkdtemp; it holds the certificates, config, registry, package source, zip,
    // install and work folders, and the destructor removes all of it.
    std::string folder;
    testbed::TestCertificates certs;
    testbed::UpdateServer server;
    std::string packageUrl;

    // The steps depend on each other in this order: the certificates need the loopback address,
    // the config and environment must exist before any engine runs, and the zip must exist before
    // the server serves it. Each failure throws out of the first World() call.
    BenchWorld() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-update-bench-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the created folder.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        folder = pattern;
        const std::string address = testbed::PickLoopbackAddress();
        if (address.empty() || !testbed::MakeTestCertificates(folder + "/certs", address, kPassphrase, certs))
            throw std::runtime_error("certificates");
        const std::string config = folder + "/config.ini";
        WriteConfigFile(config, "ApiHost=" + address + "\nKeyPassphrase=" + kPassphrase + "\n");
        ::setenv("OSTREL_CONFIG", config.c_str(), 1);
        ::setenv("OSTREL_REGISTRY", (folder + "/registry").c_str(), 1);
        // For tests, the first callback returns no pids for any string and the second returns true
        // for any pid.
        SetClientProcessControlForTests(
            {[](const std::string&) { return std::vector<pid_t>{}; }, [](pid_t) { return true; }});

        // Half of each file random, half repeating: deflate has work to do both ways.
        std::mt19937 random(7);
        const std::string source = folder + "/package-source";
        for (int i = 0; i < kFiles; ++i) {
            // The second half stays 'r'. static_cast<char> keeps the low byte of each 32-bit draw.
            std::string bytes(kFileSize, 'r');
            for (std::size_t b = 0; b < kFileSize / 2; ++b)
                bytes[b] = static_cast<char>(random());
            // i % 10 spreads the files over lib0 to lib9, 50 per folder; for example, file 23
            // becomes lib3/file23.dll.
            WriteFile(source + "/lib" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".dll", bytes);
        }
        for (const std::string& cert : {certs.caCert, certs.clientCert, certs.clientKey})
            WriteFile(source + "/" + std::filesystem::path(cert).filename().string(), ReadFile(cert));
        WriteFile(source + "/Update.exe", "new updater", 0755);
        const std::string zip = folder + "/package.zip";
        // zip runs inside the source folder (-r recursive, -X without extra file attributes, -q
        // quiet). The archive is written one level up, so it does not include itself.
        if (!Run({"zip", "-q", "-r", "-X", zip, "."}, source))
            throw std::runtime_error("zip");

        // The server uses the certificate made for the same loopback address and gets the test CA
        // as its client CA file.
        testbed::UpdateServerOptions options;
        options.address = address;
        options.certFile = certs.serverCert;
        options.keyFile = certs.serverKey;
        options.clientCaFile = certs.caCert;
        if (!server.Start(options))
            throw std::runtime_error("server");
        testbed::ServedBody body;
        // The whole archive is loaded into memory once; every iteration of both benchmarks
        // downloads these same bytes.
        body.body = ReadFile(zip);
        server.Serve(kPackagePath, body);
        packageUrl = server.Origin() + kPackagePath;
    }
    // The server stops before its folder goes. The error_code overload of remove_all keeps the
    // destructor from throwing.
    ~BenchWorld() {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // An installed copy of the previous version: the same 500 names with other contents.
    std::string FreshInstall() const {
        // Each call rebuilds the install from the package source, so the previous iteration's
        // result never carries over.
        const std::string install = folder + "/install";
        std::filesystem::remove_all(install);
        std::filesystem::copy(folder + "/package-source", install, std::filesystem::copy_options::recursive);
        // Only i = 0, 50, …, 450 are rewritten: ten files, all in lib0 because i % 10 is 0. The
        // other files and the certificates stay byte-identical to the package.
        for (int i = 0; i < kFiles; i += 50)
            WriteFile(install + "/lib" + std::to_string(i % 10) + "/file" + std::to_string(i) + ".dll",
                      "old");
        WriteFile(install + "/Update.exe", "old updater", 0755);
        // An installed program has long been on disk: with its data still unwritten, deleting or
        // overwriting the old files would cost less than it does for a real installation.
        ::sync();
        return install;
    }
};

// A function-local static, built on the first call from whichever benchmark runs first, shared by
// both, and destroyed at process exit.
BenchWorld& World() {
    static BenchWorld world;
    return world;
}

void BM_UpdateEngineApply(benchmark::State& state) {
    BenchWorld& world = World();
    // Lives across iterations; each iteration queues the two boxes it expects, in order, with IDOK
    // and IDCANCEL as their answers.
    ScriptedMessageBoxPresenter boxes;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string install = world.FreshInstall();
        // Points the program path into the fresh install, so that copy is the one being replaced.
        SetProgramPathForTests(install + "/Update.exe");
        boxes.Expect(L"更新文件成功！", L"提示", IDOK);
        boxes.Expect(L"是否启动岚栖游戏平台？", L"启动主程序", IDCANCEL);
        state.ResumeTiming();

        CUpdateEngine engine;
        // The URL is widened char by char, which keeps it intact only because it is ASCII.
        engine.VersionInfo().updateUrl = std::wstring(world.packageUrl.begin(), world.packageUrl.end());
        engine.VersionInfo().packageFileName = L"client_2.0.0.zip";
        engine.VersionInfo().versionCode = L"2.0.0";
        // Install runs only after the download returns TRANSFER_DOWNLOAD_DONE; any other result
        // stops the benchmark with an error.
        if (engine.DownloadPackage() != TRANSFER_DOWNLOAD_DONE || engine.InstallPackage() != APPLY_DONE) {
            state.SkipWithError("update failed");
            break;
        }
    }
    // Clears the program path so it no longer points into the install folder.
    SetProgramPathForTests("");
    // Counts only the file payload: 50,000,000 bytes per iteration, so 20 iterations report 1e9
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileSize));
}
// Real time is used because much of the work runs outside this thread's CPU time; each run lasts
// at least 3 seconds.
BENCHMARK(BM_UpdateEngineApply)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlUnzipCopy(benchmark::State& state) {
    BenchWorld& world = World();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string install = world.FreshInstall();
        // An empty work folder each time keeps files left from the previous iteration out of the
        // download and staging paths.
        const std::string work = world.folder + "/work";
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        state.ResumeTiming();

        // -f turns an HTTP error status into a failing exit. The CA, client certificate, key and
        // passphrase are the ones the engine uses. The && chain stops at the first tool that
        // fails.
        const bool ok = Run({"curl", "-s", "-f", "--cacert", world.certs.caCert, "--cert",
                             world.certs.clientCert, "--key", world.certs.clientKey, "--pass", kPassphrase,
                             "-o", work + "/package.zip", world.packageUrl}) &&
                        Run({"unzip", "-q", work + "/package.zip", "-d", work + "/staging"}) &&
                        Run({"cp", "-r", work + "/staging/.", install});
        if (!ok) {
            state.SkipWithError("curl, unzip or cp failed");
            break;
        }
    }
    // Uses the same byte count as the engine benchmark, so the two rates can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles *
                            static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_CurlUnzipCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
