// The pad behind a control node: when the node receives a pad selection, a pad simulator starts
// publishing the stream the client will play (the pad's videoUrl, the session text of the login, the
// pad code and the stream type), every pointer frame moves the simulator's marker to its point, and
// the stream follows the quality level the client asks for.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "testbed/ControlNode.h"
#include "testbed/PadSimulator.h"

namespace testbed {

class LivePad {
public:
    // videoBase: what SimulatedService::SetVideoBase was given ("rtmp://ip:port/live"); a pad's
    // videoUrl is videoBase + "/" + its code. The simulator's other settings come from options.
    LivePad(ControlNode& node, std::string videoBase, PadSimulatorOptions options = {}, int streamType = 0);
    ~LivePad();  // Stop
    LivePad(const LivePad&) = delete;
    LivePad& operator=(const LivePad&) = delete;

    // Takes the node's frame observer.
    void Attach();
    // Leaves the node's frames alone and ends the stream.
    void Stop();

    // The address the client plays for a session and pad.
    std::string StreamUrl(const std::string& session, const std::string& padCode) const;
    // The running simulator's counts; 0 without one.
    int FramesSent() const;
    bool Publishing() const;
    std::string PublishedUrl() const;
    // Calls look with the running simulator (its records), under the pad's lock; not without one.
    void WithSimulator(const std::function<void(const PadSimulator&)>& look) const;

private:
    void OnFrame(const NodeFrame& frame);

    ControlNode& node_;
    std::string videoBase_;
    PadSimulatorOptions options_;
    int streamType_;
    mutable std::mutex mutex_;
    std::unique_ptr<PadSimulator> pad_;
    std::string url_;
};

}  // namespace testbed
