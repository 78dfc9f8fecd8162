// The pad's screen (PadScene) drawn and encoded: H.264 from libx264 through libavcodec with zero-latency
// tuning and no B-frames, parameter sets kept apart for the sequence header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace testbed {

// How the pictures are encoded.
enum class PadEncoding {
    // The cheapest stream that plays: no deblocking filter, no CABAC, 16x16 intra blocks only. Decoding
    // it costs a fraction of what a pad's stream costs; for tests, which check pictures, not speed.
    Light,
    // As a phone's hardware encoder makes it: deblocking on, CABAC, real motion search, the level's
    // bitrate. What speed figures are taken on.
    Phone,
};

// A picture size and bitrate other than a level's (a bench's 1080p); width 0: the level's.
struct PadFormat {
    int width = 0;
    int height = 0;
    int bitrate = 0;
};

class PadEncoder {
public:
    struct Picture {
        bool key = false;
        std::vector<std::uint8_t> data;  // Annex-B NAL units with their start codes
    };

    // The encoder's size and bitrate at a quality level (0 best .. 3 smallest).
    static void LevelFormat(int level, int& width, int& height, int& bitrate);

    PadEncoder() = default;
    ~PadEncoder();
    PadEncoder(const PadEncoder&) = delete;
    PadEncoder& operator=(const PadEncoder&) = delete;

    bool Open(int level, int fps, PadEncoding encoding = PadEncoding::Light, PadFormat format = {});
    // The encoder's settings in words, for a bench's output.
    static std::string Describe(PadEncoding encoding);
    const std::vector<std::uint8_t>& Sps() const { return sps_; }
    const std::vector<std::uint8_t>& Pps() const { return pps_; }
    // 00 00 00 01 SPS 00 00 00 01 PPS.
    const std::vector<std::uint8_t>& ParameterSets() const { return parameterSets_; }

    // Draws picture index (the pad's scene with its frame counter, a marker at markerX/markerY when
    // >= 0), encodes it and appends what the encoder gives out.
    bool Encode(std::int64_t index, int markerX, int markerY, std::vector<Picture>& out);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int fps_ = 30;
    std::vector<std::uint8_t> sps_, pps_, parameterSets_;
};

// Pictures encoded ahead of their sending, so that sending one costs nothing of the encoder: picture i
// shows frame number i and no marker.
struct PadClip {
    std::vector<std::uint8_t> sps, pps, parameterSets;
    std::vector<PadEncoder::Picture> pictures;
};
// Encodes count pictures at the level (or format) and frame rate; false when the encoder fails.
bool EncodeClip(int level, int fps, PadEncoding encoding, PadFormat format, int count, PadClip& clip);

}  // namespace testbed
