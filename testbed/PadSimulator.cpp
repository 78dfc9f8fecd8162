/*
 * Runs a publishing pad. Start connects a librtmp client to the publish URL and starts a thread
 * running Run. Run sends an AVC sequence header, then a video tag for each picture the encoder
 * gives out, or for each clip picture in turn, stamped index*1000/fps ms. It stops at Stop, a
 * failed send or maxFrames. Setters called from other threads pass requests to Run through
 * atomics, and Run records the times of each send under lock_ for the getters.
 */
#include "testbed/PadSimulator.h"

#include <librtmp/rtmp.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "testbed/PadEncoder.h"
#include "testbed/RtmpSend.h"

namespace testbed {

namespace {

// The chunk stream that every sequence header and frame goes out on.
constexpr int kVideoChannel = 6;

}  // namespace

PadSimulator::PadSimulator(PadSimulatorOptions options) : options_(std::move(options)) {
    // requestedQuality_ stays -1, so Run opens its first encoder at this level without treating it
    // as a change.
    quality_.store(options_.quality);
}

PadSimulator::~PadSimulator() {
    Stop();
}

bool PadSimulator::Start() {
    signal(SIGPIPE, SIG_IGN);  // librtmp writes with a plain send()
    av_log_set_level(AV_LOG_ERROR);
    RTMP* r = RTMP_Alloc();
    if (!r)
        return false;
    RTMP_Init(r);
    r->Link.timeout = 5;
    // RTMP_SetupURL takes a writable string. The copy is a member so that it lives as long as the
    // connection.
    url_ = std::make_unique<char[]>(options_.publishUrl.size() + 1);
    std::memcpy(url_.get(), options_.publishUrl.c_str(), options_.publishUrl.size() + 1);
    if (!RTMP_SetupURL(r, url_.get())) {
        RTMP_Free(r);
        return false;
    }
    RTMP_EnableWrite(r);  // after RTMP_SetupURL, which would clear it
    // Each failing step frees r before returning, so rtmp_ stays null and Stop has nothing to
    // close.
    if (!RTMP_Connect(r, nullptr) || !RTMP_ConnectStream(r, 0) || !SendChunkSize(r, 4096)) {
        RTMP_Close(r);
        RTMP_Free(r);
        return false;
    }
    rtmp_ = r;
    // Cleared so that a Start after a Stop runs the loop again.
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void PadSimulator::Stop() {
    // Run must have ended before r is closed, because it sends on r without a lock. A second call
    // finds no thread and no connection and does nothing.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (rtmp_) {
        RTMP* r = static_cast<RTMP*>(rtmp_);
        RTMP_Close(r);
        RTMP_Free(r);
        rtmp_ = nullptr;
    }
}

void PadSimulator::SetPointerMarker(int x, int y) {
    markerX_.store(x);
    markerY_.store(y);
}

void PadSimulator::SetQuality(int level) {
    // Run takes the request with exchange, so only the last level set before its next picture
    // counts.
    if (level >= 0 && level <= 3)
        requestedQuality_.store(level);
}

void PadSimulator::DropFrames(int count) {
    // Replaces any count still pending rather than adding to it.
    dropFrames_.store(count);
}

void PadSimulator::Stall(int ms) {
    stallMs_.store(ms);
}

std::vector<std::uint32_t> PadSimulator::SentTimestamps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return timestamps_;
}

std::vector<std::chrono::steady_clock::time_point> PadSimulator::SentTimes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sentTimes_;
}

std::vector<std::chrono::steady_clock::time_point> PadSimulator::DrawnTimes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return drawnTimes_;
}

void PadSimulator::Run() {
    RTMP* r = static_cast<RTMP*>(rtmp_);
    FILE* record = options_.recordPath.empty() ? nullptr : std::fopen(options_.recordPath.c_str(), "wb");
    std::unique_ptr<PadEncoder> encoder;
    std::vector<PadEncoder::Picture> pictures;
    const auto begin = std::chrono::steady_clock::now();
    std::int64_t index = 0;
    bool ok = true;
    // A clip gets one sequence header at time 0. An empty clip sets ok to false, so the loop never
    // runs.
    const PadClip* clip = options_.clip.get();
    if (clip) {
        ok = !clip->pictures.empty() &&
             SendRtmpMessage(r, kVideoChannel, RTMP_PACKET_TYPE_VIDEO, 0, r->m_stream_id,
                             SequenceHeaderTag(clip->sps, clip->pps));
        ++headersSent_;
        if (record)
            std::fwrite(clip->parameterSets.data(), 1, clip->parameterSets.size(), record);
    }
    while (ok && !stop_.load() && (options_.maxFrames == 0 || index < options_.maxFrames)) {
        // The request is consumed even with a clip, where it is dropped. A new level resets the
        // encoder, and the block below opens one and sends its header at the current picture's
        // time, e.g. index 90 at 30 fps gives 3000 ms.
        const int requested = requestedQuality_.exchange(-1);
        if (!clip && requested >= 0 && requested != quality_.load()) {
            quality_.store(requested);
            encoder.reset();
        }
        if (!clip && !encoder) {
            encoder = std::make_unique<PadEncoder>();
            // A failed open ends the loop; finished_ is still set below.
            if (!encoder->Open(quality_.load(), options_.fps, options_.encoding, options_.format))
                break;
            ok = SendRtmpMessage(r, kVideoChannel, RTMP_PACKET_TYPE_VIDEO,
                                 static_cast<std::uint32_t>(index * 1000 / options_.fps), r->m_stream_id,
                                 SequenceHeaderTag(encoder->Sps(), encoder->Pps()));
            ++headersSent_;
            if (record)
                std::fwrite(encoder->ParameterSets().data(), 1, encoder->ParameterSets().size(), record);
        }
        // A stall ends early when the pad stops, so a test can stall until it has seen what it waits for.
        const auto stallEnd =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs_.exchange(0));
        while (!stop_.load() && std::chrono::steady_clock::now() < stallEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        pictures.clear();
        {
            std::lock_guard<std::mutex> guard(lock_);
            // One entry per index, taken before drawing, so entry i belongs to picture i even when
            // its pictures are dropped.
            drawnTimes_.push_back(std::chrono::steady_clock::now());
        }
        if (clip)
            pictures.push_back(clip->pictures[static_cast<std::size_t>(index) % clip->pictures.size()]);
        else if (!encoder->Encode(index, markerX_.load(), markerY_.load(), pictures))
            break;
        // Milliseconds, truncated: at 30 fps index 1 gives 33 and index 2 gives 66.
        const auto timestamp = static_cast<std::uint32_t>(index * 1000 / options_.fps);
        for (const PadEncoder::Picture& picture : pictures) {
            if (!ok)
                break;
            // A dropped picture is neither sent, recorded nor counted, and leaves no entry in
            // timestamps_ or sentTimes_.
            if (dropFrames_.load() > 0) {
                --dropFrames_;
                continue;
            }
            ok = SendRtmpMessage(r, kVideoChannel, RTMP_PACKET_TYPE_VIDEO, timestamp, r->m_stream_id,
                                 FrameTag(picture.key, picture.data.data(), picture.data.size()));
            const auto sentAt = std::chrono::steady_clock::now();
            if (record)
                std::fwrite(picture.data.data(), 1, picture.data.size(), record);
            {
                std::lock_guard<std::mutex> guard(lock_);
                timestamps_.push_back(timestamp);
                sentTimes_.push_back(sentAt);
            }
            ++framesSent_;
        }
        ++index;
        // Sleeping to an absolute time from begin keeps small delays from adding up. A late loop
        // does not sleep and catches up; at 30 fps, index 3 is due at 100000 µs.
        if (options_.paced)
            std::this_thread::sleep_until(begin + std::chrono::microseconds(index * 1000000 / options_.fps));
    }
    if (record)
        std::fclose(record);
    // Set on every way out of the loop, failures included. The connection stays open until Stop.
    finished_.store(true);
}

}  // namespace testbed
