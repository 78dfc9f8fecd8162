// The whole simulated service started as one world for a client: certificates, the API server with
// the simulated data, the control node its pads point at, and the client's configuration file naming it. The
// ostrel-testbed program and the end-to-end tests both set the world up through this class, one start
// function per service.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/ApiServer.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "testbed/SimulatedService.h"
#include "testbed/TestCertificates.h"
#include "testbed/VideoServer.h"

namespace testbed {

struct RunnerOptions {
    std::string address;        // the loopback address to serve on (127.x.y.z); empty: a free one is picked
    std::string folder;         // the testbed's own files (its certificates); created when missing
    std::string programFolder;  // the client's program folder: gets "ca.crt", "client.crt", "client.key"
    std::string configPath;     // the client's configuration file, written for this testbed
    // A newer release on offer (both empty: none): its version and the package file (a zip of the
    // program files), read when the updater asks for it.
    std::string updateVersion;
    std::string updatePackage;
    // The pad's stream (its address aside): encoding, starting level, frame rate.
    PadSimulatorOptions pad;
};

// The run's world beyond the default data set: who signs in and what each user and pad shows.
inline constexpr const char* kBindingUserName = "newcomer";  // must bind a mobile number first
inline constexpr const char* kQueuedPadCode = "PAD0008";     // queues a while before it plays

class TestbedRunner {
public:
    TestbedRunner();
    ~TestbedRunner();  // stops
    TestbedRunner(const TestbedRunner&) = delete;
    TestbedRunner& operator=(const TestbedRunner&) = delete;

    // Starts every service in order. On failure whatever had started is stopped again and error says
    // which step failed.
    bool Start(const RunnerOptions& options, std::string& error);
    // Stops every service, the last started first. Safe to call twice.
    void Stop();

    const std::string& Address() const { return options_.address; }
    const RunnerOptions& Options() const { return options_; }
    ApiServer& Api() { return api_; }
    SimulatedService& Service() { return service_; }
    ControlNode& Control() { return control_; }
    // The video server and the pad that publishes to it once the node gets a pad selection; null
    // before Start.
    VideoServer* Video() { return video_.get(); }
    LivePad* Pad() { return pad_.get(); }
    const TestCertificates& Certificates() const { return certificates_; }

    // What a person needs to use the running world: the addresses and the test user to sign in with.
    std::vector<std::string> Summary() const;

private:
    bool ChooseAddress(std::string& error);
    bool MakeCertificates(std::string& error);
    bool StartApiServer(std::string& error);
    bool StartVideoServer(std::string& error);
    bool StartControlNode(std::string& error);
    bool WriteClientConfig(std::string& error);
    bool FurnishWorld(std::string& error);
    // What the node answers a pad selection with: the pad's refusal, a queue place, or the video.
    std::vector<NodeBytes> SelectAnswer(const std::string& padCode);
    // Moves the queue forward on the newest connection, then lets the user in; ends on StopQueue.
    void RunQueue();
    void StopQueue();

    RunnerOptions options_;
    TestCertificates certificates_;
    SimulatedService service_;
    ApiServer api_;
    bool apiStarted_ = false;
    std::unique_ptr<VideoServer> video_;
    ControlNode control_;
    std::unique_ptr<LivePad> pad_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    bool queueStop_ = false;
    bool queueWanted_ = false;      // a selection of the queued pad waits for the queue to move
    std::uint64_t selections_ = 0;  // every selection ends the queue of an earlier one
    std::thread queue_;
};

// A port on address that nothing listens on now; 0 when none can be had.
int FreePort(const std::string& address);

// True for a dotted IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);

// The client's configuration for a testbed on address: "key=value" lines for every host, the client
// key's pass phrase and the chat-link key.
std::string ClientConfigText(const std::string& address, const std::string& keyPassphrase,
                             const std::string& chatKey);

// Writes contents to path with mode 0600 (also when the file existed with another mode), atomically
// through a temporary file in the same folder; the folder is created (0700) when missing.
bool WriteClientConfigFile(const std::string& path, const std::string& contents);

// length random lower-case hex digits from the system's random source; empty when it fails.
std::string RandomHex(std::size_t length);

}  // namespace testbed
