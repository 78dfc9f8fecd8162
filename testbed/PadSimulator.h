// The pad's screen as the video server receives it: a drawn picture (frame counter, a marker where the
// last pointer event landed) encoded as H.264 with libx264 through libavcodec (zero latency, no
// B-frames) and published over RTMP in the tag layout the client parses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/PadEncoder.h"

namespace testbed {

struct PadSimulatorOptions {
    std::string publishUrl;  // rtmp://ip:port/live/<stream name>
    int quality = 2;         // the level the encoder starts at (0 best .. 3 smallest)
    int fps = 30;
    bool paced = true;       // one frame per 1/fps s; false: as fast as the encoder goes
    int maxFrames = 0;       // end the stream after that many frames; 0: until Stop
    std::string recordPath;  // when set: an Annex-B copy of every published picture, for the ffmpeg check
    PadEncoding encoding = PadEncoding::Light;
    PadFormat format;  // width 0: the level's size and bitrate
    // When set, its pictures are sent in turn (from the first again after the last) and nothing is
    // encoded: the marker does not show and the quality stays the clip's.
    std::shared_ptr<const PadClip> clip;
};

class PadSimulator {
public:
    explicit PadSimulator(PadSimulatorOptions options);
    ~PadSimulator();
    PadSimulator(const PadSimulator&) = delete;
    PadSimulator& operator=(const PadSimulator&) = delete;

    // Connects, publishes and starts sending. False when the server refuses or the encoder fails.
    bool Start();
    // Ends the stream (the publisher leaves) and waits for the sender.
    void Stop();

    // What the control node tells the pad.
    void SetPointerMarker(int x, int y);
    // Restarts the encoder at the level's size and bitrate; a new sequence header follows.
    void SetQuality(int level);
    // Faults on demand.
    void DropFrames(int count);  // encode but do not send the next count pictures
    void Stall(int ms);          // send nothing for ms (or until Stop)
    void EndStream() { Stop(); }

    int FramesSent() const { return framesSent_.load(); }
    int SequenceHeadersSent() const { return headersSent_.load(); }
    int Quality() const { return quality_.load(); }
    bool Finished() const { return finished_.load(); }
    // The time stamps of the pictures sent, in order.
    std::vector<std::uint32_t> SentTimestamps() const;
    // When each picture left, in the same order.
    std::vector<std::chrono::steady_clock::time_point> SentTimes() const;
    // When picture index i (the number drawn into it) was drawn, before it went to the encoder.
    std::vector<std::chrono::steady_clock::time_point> DrawnTimes() const;

private:
    void Run();

    PadSimulatorOptions options_;
    void* rtmp_ = nullptr;
    std::unique_ptr<char[]> url_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> framesSent_{0};
    std::atomic<int> headersSent_{0};
    std::atomic<int> quality_{2};
    std::atomic<int> requestedQuality_{-1};
    std::atomic<int> dropFrames_{0};
    std::atomic<int> stallMs_{0};
    std::atomic<int> markerX_{-1};
    std::atomic<int> markerY_{-1};
    mutable std::mutex lock_;
    std::vector<std::uint32_t> timestamps_;
    std::vector<std::chrono::steady_clock::time_point> sentTimes_;
    std::vector<std::chrono::steady_clock::time_point> drawnTimes_;
};

}  // namespace testbed
