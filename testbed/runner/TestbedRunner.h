// The whole simulated service started as one world for a client: certificates, the API server with
// the simulated data, the control node its pads point at, and the client's configuration file naming it. The
// ostrel-testbed program and the end-to-end tests both set the world up through this class, one start
// function per service.
#pragma once

#include <memory>
#include <string>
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
};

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

    RunnerOptions options_;
    TestCertificates certificates_;
    SimulatedService service_;
    ApiServer api_;
    bool apiStarted_ = false;
    std::unique_ptr<VideoServer> video_;
    ControlNode control_;
    std::unique_ptr<LivePad> pad_;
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
