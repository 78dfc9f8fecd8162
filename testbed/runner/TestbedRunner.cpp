/*
 * Brings up the simulated service as one world by running fixed steps in order, each of which
 * fills in state a later one reads. The address comes first, then the certificates made for it,
 * the API server they secure, the video server with the pad that publishes to it, the control
 * node, the extra users and release, and last the client's configuration file. The control node's
 * select handler and a queue thread share queueMutex_, queueWanted_ and selections_ to play a
 * queue for one pad. Stop tears the world down in reverse and can be called on a partly started
 * world.
 */
#include "testbed/runner/TestbedRunner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <openssl/rand.h>

namespace testbed {

namespace {

// The chat-link key is a 40-character setting.
constexpr std::size_t kChatKeyLength = 40;
// Gives 32 hex digits, made from 16 random bytes by RandomHex.
constexpr std::size_t kPassphraseLength = 32;
// The stream type the control node announces with the video.
constexpr std::uint32_t kRunnerStreamType = 0;
// Pad states a node reports on a selection.
constexpr std::uint32_t kPadOffline = 1;
// These values go out in kNodeSelectPad frames, chosen in SelectAnswer.
constexpr std::uint32_t kPadQueued = 5;
constexpr std::uint32_t kPadTimeExhausted = 6;
constexpr std::uint32_t kPadNotControllable = 7;
// How long the queue takes to move a place.
constexpr std::chrono::seconds kQueueStep{2};

// Loops because write may take only part of the text; EINTR retries, while an error or a zero-byte
// write gives false.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the missing ancestors first by recursing on the parent; an empty path ends the recursion
// at the top of a relative path. EEXIST counts as success, so a folder made in the meantime does
// not fail the call.
bool MakeFolder(const std::filesystem::path& folder) {
    if (folder.empty())
        return true;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (!MakeFolder(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

// Draws ceil(length/2) bytes and writes two digits per byte, then cuts to length. For example,
// length 5 draws 3 bytes, writes 6 digits and keeps 5.
std::string RandomHex(std::size_t length) {
    std::string bytes((length + 1) / 2, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        return {};
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    out.resize(length);
    return out;
}

std::string ClientConfigText(const std::string& address, const std::string& keyPassphrase,
                             const std::string& chatKey) {
    // Every host of the service is the testbed's one loopback address.
    const std::pair<const char*, std::string> values[] = {
        {"ApiHost", address},
        {"PayHost", address},
        {"WebHost", address},
        {"ChatUrl", address},
        {"KeyPassphrase", keyPassphrase},
        {"ChatKey", chatKey},
    };
    // A comment line, then one key=value line per entry in the order of values.
    std::string text =
        "# The client's settings for the simulated service on " + address + ", written by ostrel-testbed.\n";
    for (const auto& [key, value] : values)
        text += std::string(key) + "=" + value + "\n";
    return text;
}

bool WriteClientConfigFile(const std::string& path, const std::string& contents) {
    const std::filesystem::path target(path);
    if (target.filename().empty() || !MakeFolder(target.parent_path()))
        return false;
    // mkstemp replaces the six X's, keeping the temporary file in the target's folder so the
    // rename stays within one file system.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // created with mode 0600
    if (fd < 0)
        return false;
    // fchmod sets the mode explicitly, and fsync makes the contents durable before the rename can
    // expose them.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
    // close runs before ok is tested, so the descriptor is closed on every path.
    ok = ::close(fd) == 0 && ok;
    // The rename replaces any existing file in one step, so readers see either the old contents or
    // the new ones in full.
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

TestbedRunner::TestbedRunner() = default;

TestbedRunner::~TestbedRunner() {
    Stop();
}

// Stop first, so a runner that is already up is cleared before the new options take over.
bool TestbedRunner::Start(const RunnerOptions& options, std::string& error) {
    Stop();
    options_ = options;
    using Step = bool (TestbedRunner::*)(std::string&);
    // Later services (control node, pad simulator, video server) join this list before the
    // configuration is written, so the client only ever sees a complete world.
    for (Step step :
         {&TestbedRunner::ChooseAddress, &TestbedRunner::MakeCertificates, &TestbedRunner::StartApiServer,
          &TestbedRunner::StartVideoServer, &TestbedRunner::StartControlNode, &TestbedRunner::FurnishWorld,
          &TestbedRunner::WriteClientConfig}) {
        // Order matters: the certificates need the address, FurnishWorld needs the API origin, and
        // StartControlNode attaches the pad made in StartVideoServer. The first step that fails
        // stops everything and leaves its message in error.
        if (!(this->*step)(error)) {
            Stop();
            return false;
        }
    }
    return true;
}

void TestbedRunner::Stop() {
    // The queue first: it sends through the node. Then the node: its thread is what calls the pad.
    StopQueue();
    // Each stop is guarded or resets its member, so a second call and a partly started world both
    // work.
    control_.Stop();
    if (pad_) {
        pad_->Stop();
        pad_.reset();
    }
    if (video_) {
        video_->Stop();
        video_.reset();
    }
    // api_ is a member rather than a pointer, so this flag records whether its Start succeeded.
    if (apiStarted_) {
        api_.Stop();
        apiStarted_ = false;
    }
}

bool TestbedRunner::ChooseAddress(std::string& error) {
    if (options_.address.empty()) {
        // With no address given, one is picked and stored in options_, so Address() and later
        // steps see it.
        options_.address = PickLoopbackAddress();
        if (options_.address.empty()) {
            error = "no loopback address has both ports free";
            return false;
        }
    } else if (!IsLoopbackAddress(options_.address)) {
        error = "not a loopback address (127.x.y.z): " + options_.address;
        return false;
    }
    return true;
}

bool TestbedRunner::MakeCertificates(std::string& error) {
    if (options_.folder.empty() || options_.programFolder.empty()) {
        error = "the testbed's folder and the client's program folder are both needed";
        return false;
    }
    // A new pass phrase on every start, handed to the certificate maker with the folder and
    // address.
    const std::string passphrase = RandomHex(kPassphraseLength);
    if (passphrase.empty()) {
        error = "no random pass phrase";
        return false;
    }
    if (!MakeTestCertificates(options_.folder, options_.address, passphrase, certificates_)) {
        error = "cannot make the certificates in " + options_.folder;
        return false;
    }
    if (!InstallClientCertificates(certificates_, options_.programFolder)) {
        error = "cannot put the client's certificates into " + options_.programFolder;
        return false;
    }
    return true;
}

bool TestbedRunner::StartApiServer(std::string& error) {
    // The simulated data's handlers go into the server before it starts accepting.
    service_.Install(api_);
    ApiServerOptions server;
    server.address = options_.address;
    server.certFile = certificates_.serverCert;
    server.keyFile = certificates_.serverKey;
    server.clientCaFile = certificates_.caCert;
    if (!api_.Start(server)) {
        error = "cannot start the API server on " + options_.address + " (ports " +
                std::to_string(server.apiPort) + ", " + std::to_string(server.payPort) + ")";
        return false;
    }
    apiStarted_ = true;
    return true;
}

bool TestbedRunner::StartVideoServer(std::string& error) {
    // The port is only free when probed and is not held; video_->Start reports it if nginx cannot
    // bind it.
    const int port = FreePort(options_.address);
    if (port == 0) {
        error = "no free port for the video server on " + options_.address;
        return false;
    }
    // The error message below reads ErrorLog before the server object is dropped.
    video_ = std::make_unique<VideoServer>(options_.address, port, options_.folder + "/nginx");
    if (!video_->Start()) {
        error = "cannot start the video server (nginx) on " + options_.address + ":" + std::to_string(port) +
                ": " + video_->ErrorLog();
        video_.reset();
        return false;
    }
    std::string base = video_->BaseUrl();
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    service_.SetVideoBase(base);
    pad_ = std::make_unique<LivePad>(control_, base, options_.pad, static_cast<int>(kRunnerStreamType));
    return true;
}

bool TestbedRunner::StartControlNode(std::string& error) {
    // A free port: the pad list tells the client where the node is.
    if (!control_.Start(options_.address)) {
        error = "cannot start the control node on " + options_.address;
        return false;
    }
    // As a live node does: a pad that cannot be played is refused, the queued one queues, every other
    // pad's video is announced as soon as it is selected.
    {
        // Resets the flags first, because a previous StopQueue left queueStop_ true and the new
        // thread would otherwise end at once.
        std::lock_guard<std::mutex> lock(queueMutex_);
        queueStop_ = false;
        queueWanted_ = false;
    }
    // The thread starts before the handler is set, so a queued selection always has a thread to
    // move it.
    queue_ = std::thread([this] { RunQueue(); });
    control_.SetSelectHandler([this](const std::string& padCode) { return SelectAnswer(padCode); });
    // The pad starts publishing on the selection, before that answer goes out.
    if (pad_)
        pad_->Attach();
    // Publishes the node's chosen port to the simulated data, after the node is listening.
    service_.SetControlNodeAddress(options_.address, control_.Port());
    return true;
}

// Runs on the node's thread for each selection. The checks go in order, so a pad in maintenance is
// refused before its time is looked at.
std::vector<NodeBytes> TestbedRunner::SelectAnswer(const std::string& padCode) {
    const Json::Value pad = service_.FindPad(padCode);
    bool queued = false;
    std::vector<NodeBytes> answer;
    if (pad.isNull() || pad["padStatus"].asString() == "3") {
        answer = {NodeFrameBytes(kNodeSelectPad, kPadNotControllable)};  // unknown, or in maintenance
    } else if (pad["padStatus"].asString() == "0") {
        answer = {NodeFrameBytes(kNodeSelectPad, kPadOffline)};
    } else if (pad["leftControlTime"].asInt() <= 0) {
        answer = {NodeFrameBytes(kNodeSelectPad, kPadTimeExhausted)};
    } else if (padCode == kQueuedPadCode) {
        answer = {NodeFrameBytes(kNodeSelectPad, kPadQueued, 3, 3)};
        queued = true;
    } else {
        answer = {NodeFrameBytes(kNodeStartVideo, kRunnerStreamType)};
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Each selection bumps the counter, which ends a queue run started by an earlier one.
        // queueWanted_ is true only for the queued pad, so any other selection clears a pending
        // request.
        ++selections_;
        queueWanted_ = queued;
    }
    queueChanged_.notify_all();
    return answer;
}

// Waits for a queued selection, then plays the queue. For a selection at t=0 (answered with place
// 3), place 2 goes out at 2 s, place 1 at 4 s and the video at 6 s.
void TestbedRunner::RunQueue() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    while (true) {
        queueChanged_.wait(lock, [this] { return queueStop_ || queueWanted_; });
        if (queueStop_)
            return;
        // Cleared at once, so one selection plays the queue once.
        queueWanted_ = false;
        const std::uint64_t mine = selections_;
        // Three people ahead at the selection; one place a step, then the pad is the user's.
        const NodeBytes steps[] = {NodeFrameBytes(kNodeSelectPad, kPadQueued, 2, 2),
                                   NodeFrameBytes(kNodeSelectPad, kPadQueued, 1, 1),
                                   NodeFrameBytes(kNodeStartVideo, kRunnerStreamType)};
        for (const NodeBytes& step : steps) {
            // wait_for returns true when the predicate held, that is on stop or on a newer
            // selection, which abandons this run.
            if (queueChanged_.wait_for(lock, kQueueStep, [&] { return queueStop_ || selections_ != mine; }))
                break;
            // The mutex is released around Send, so SelectAnswer on the node's thread is not
            // blocked on it while the frame goes out. A send that fails ends the run.
            lock.unlock();
            const bool sent = control_.Send(step);
            lock.lock();
            if (!sent)
                break;
        }
    }
}

// queueStop_ stays true until StartControlNode resets it; joinable keeps a second call harmless.
void TestbedRunner::StopQueue() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queueStop_ = true;
    }
    queueChanged_.notify_all();
    if (queue_.joinable())
        queue_.join();
}

// The extra user gets the default password and the next user id after the default user, and is
// made to bind a mobile number.
bool TestbedRunner::FurnishWorld(std::string& error) {
    SimUser newcomer;
    newcomer.userName = kBindingUserName;
    newcomer.password = SimulatedService::kDefaultPassword;
    newcomer.userId = SimulatedService::kDefaultUserId + 1;
    newcomer.kpcAmount = 100;
    newcomer.mustBindMobile = true;
    service_.AddUser(newcomer);

    // Both update options empty, or both set; a single one is an error.
    if (options_.updateVersion.empty() != options_.updatePackage.empty()) {
        error = "a release on offer needs both its version and its package";
        return false;
    }
    if (options_.updateVersion.empty())
        return true;
    // The service's lock is held for every edit below, so readers never see a half-configured
    // release.
    auto lock = service_.Lock();
    SimulatedService::Data& data = service_.data();
    // Versions compare as text, as the programs compare them.
    if (options_.updateVersion <= data.versionCode) {
        error = "the release " + options_.updateVersion + " is not newer than " + data.versionCode;
        return false;
    }
    // For version V the path is "/packages/OstrelPlayer_V.zip", served from the file given in
    // updatePackage.
    data.packagePath = "/packages/OstrelPlayer_" + options_.updateVersion + ".zip";
    data.packageFile = options_.updatePackage;
    data.updateUrl = api_.ApiOrigin() + data.packagePath;
    data.versionDesc = "新版本 " + options_.updateVersion + "：修复了若干问题";
    data.updateMust = "0";
    // The package holds the programs of this build: once installed, they are the newest there is.
    data.versionAfterDelivery = data.versionCode;
    // Only now does the offered version replace the current one, after its previous value was
    // saved above.
    data.versionCode = options_.updateVersion;
    return true;
}

bool TestbedRunner::WriteClientConfig(std::string& error) {
    if (options_.configPath.empty()) {
        error = "no path for the client's configuration file";
        return false;
    }
    // 40 digits from 20 random bytes; an empty result means the random source failed.
    const std::string chatKey = RandomHex(kChatKeyLength);
    if (chatKey.empty() ||
        !WriteClientConfigFile(options_.configPath,
                               ClientConfigText(options_.address, certificates_.passphrase, chatKey))) {
        error = "cannot write the client's configuration file " + options_.configPath;
        return false;
    }
    return true;
}

std::vector<std::string> TestbedRunner::Summary() const {
    auto line = [](std::string label, const std::string& value) {
        // resize pads short labels to 24 characters and would cut longer ones: "API server:" (11)
        // gets 13 spaces.
        label.resize(24, ' ');
        return "  " + label + value;
    };
    return {
        "Simulated service on " + options_.address,
        line("API server:", api_.ApiOrigin()),
        line("Payment gateway:", api_.PayOrigin()),
        line("Control node:", options_.address + ":" + std::to_string(control_.Port())),
        line("Video server:", video_ ? video_->BaseUrl() : std::string("-")),
        line("Client program folder:", options_.programFolder),
        line("Client configuration:", options_.configPath),
        std::string("Test user: ") + SimulatedService::kDefaultUserName,
        std::string("Password:  ") + SimulatedService::kDefaultPassword,
        std::string("A user who must bind a mobile number first: ") + kBindingUserName +
            " (same password; SMS codes are printed here)",
    };
}

// Binding port 0 lets the kernel choose a free port, and getsockname reads it back. Closing the
// socket frees the port without reserving it.
int FreePort(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    int port = 0;
    // Any failure (bad address, bind, getsockname) leaves port at 0.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        port = ntohs(local.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace testbed
