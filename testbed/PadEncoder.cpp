/*
 * Encodes the pad's scene into H.264 with libx264. Open takes size and bitrate from a level or an
 * explicit format, opens the encoder with global headers and pulls the SPS and PPS out of its
 * extradata. Encode draws one scene picture per index and collects the packets that come out.
 * EncodeClip runs Open once, then Encode count times.
 */
#include "testbed/PadEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "testbed/PadScene.h"

namespace testbed {

namespace {

// Splits Annex-B data at its start codes.
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> units;
    std::size_t i = 0;
    std::size_t start = std::string::npos;
    // Bytes before the first 00 00 01 are dropped, and zeros in front of each later start code are
    // trimmed. So 00 00 00 01 X Y 00 00 00 01 Z gives the units X Y and Z, and the last unit runs
    // to the end untrimmed.
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::string::npos) {
                std::size_t end = i;
                while (end > start && data[end - 1] == 0)
                    --end;
                units.emplace_back(data + start, data + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < size)
        units.emplace_back(data + start, data + size);
    return units;
}

}  // namespace

void PadEncoder::LevelFormat(int level, int& width, int& height, int& bitrate) {
    switch (level) {
        // No level is larger than the client's player view (1280 x 720), which draws pictures 1:1:
        // the levels differ in bitrate, and the smallest in size too.
        case 0:
            width = 1280, height = 720, bitrate = 4000000;
            break;
        case 1:
            width = 1280, height = 720, bitrate = 2500000;
            break;
        case 3:
            width = 960, height = 540, bitrate = 800000;
            break;
        // Level 2 and every value outside 0-3, such as -1 or 7, land here.
        default:
            width = 1280, height = 720, bitrate = 1200000;
            break;
    }
}

PadEncoder::~PadEncoder() {
    // These functions take a pointer to the pointer and accept null, so the destructor also works
    // after a failed Open or with no Open at all.
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

std::string PadEncoder::Describe(PadEncoding encoding) {
    return encoding == PadEncoding::Phone
               ? "libx264 preset veryfast, tune zerolatency (CABAC, deblocking, hexagon motion search, no "
                 "B-frames, no look-ahead), key frames every 2 s only (no scene cuts), 2 slices"
               : "libx264 preset ultrafast, tune zerolatency (CAVLC, no deblocking, no motion search "
                 "refinement), 2 s key frame interval, 2 slices";
}

bool PadEncoder::Open(int level, int fps, PadEncoding encoding, PadFormat format) {
    int width = 0, height = 0, bitrate = 0;
    LevelFormat(level, width, height, bitrate);
    // A positive width replaces all three values, so a format that sets width must also set height
    // and bitrate.
    if (format.width > 0)
        width = format.width, height = format.height, bitrate = format.bitrate;
    fps_ = fps;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_)
        return false;
    context_->width = width;
    context_->height = height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = AVRational{1, fps};
    context_->framerate = AVRational{fps, 1};
    context_->bit_rate = bitrate;
    // A group spans two seconds: at 30 fps that is a key frame every 60 pictures.
    context_->gop_size = fps * 2;
    context_->max_b_frames = 0;
    context_->thread_count = 2;
    // Parameter sets go into the sequence header, not in front of every key frame.
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context_->priv_data, "preset", encoding == PadEncoding::Phone ? "veryfast" : "ultrafast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    // Key frames come at the interval only, as from a phone's encoder: none inserted at scene cuts,
    // which the scene's moving ground would otherwise make every few pictures.
    if (encoding == PadEncoding::Phone)
        av_opt_set(context_->priv_data, "x264-params", "scenecut=0", 0);
    if (avcodec_open2(context_, codec, nullptr) < 0)
        return false;
    // Extradata is parsed as Annex-B. The low five bits of a unit's first byte give its NAL type:
    // 7 is SPS and 8 is PPS, and only the first of each is kept.
    for (auto& unit : SplitAnnexB(context_->extradata, static_cast<std::size_t>(context_->extradata_size))) {
        if (unit.empty())
            continue;
        if ((unit[0] & 0x1F) == 7 && sps_.empty())
            sps_ = unit;
        else if ((unit[0] & 0x1F) == 8 && pps_.empty())
            pps_ = unit;
    }
    static constexpr std::uint8_t kStart[4] = {0, 0, 0, 1};
    // Builds 00 00 00 01 SPS 00 00 00 01 PPS.
    parameterSets_.insert(parameterSets_.end(), kStart, kStart + 4);
    parameterSets_.insert(parameterSets_.end(), sps_.begin(), sps_.end());
    parameterSets_.insert(parameterSets_.end(), kStart, kStart + 4);
    parameterSets_.insert(parameterSets_.end(), pps_.begin(), pps_.end());
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    // Format, width and height must be set before av_frame_get_buffer allocates the planes.
    return !sps_.empty() && !pps_.empty() && av_frame_get_buffer(frame_, 0) >= 0;
}

bool PadEncoder::Encode(std::int64_t index, int markerX, int markerY, std::vector<Picture>& out) {
    AVFrame* f = frame_;
    // The encoder may still reference the previous picture's buffer, so making the frame writable
    // gives Draw a buffer of its own.
    if (!f || av_frame_make_writable(f) < 0)
        return false;
    PadScene::Draw(f, index, fps_, markerX, markerY);
    // The time base is 1/fps, so the index is the presentation time: index 45 at 30 fps is 1.5 s.
    f->pts = index;
    if (avcodec_send_frame(context_, f) < 0)
        return false;
    // Drains every packet that is ready. When none is ready, the call still succeeds and out is
    // unchanged.
    while (avcodec_receive_packet(context_, packet_) == 0) {
        out.push_back({(packet_->flags & AV_PKT_FLAG_KEY) != 0,
                       std::vector<std::uint8_t>(packet_->data, packet_->data + packet_->size)});
        av_packet_unref(packet_);
    }
    return true;
}

bool EncodeClip(int level, int fps, PadEncoding encoding, PadFormat format, int count, PadClip& clip) {
    PadEncoder encoder;
    if (!encoder.Open(level, fps, encoding, format))
        return false;
    clip.sps = encoder.Sps();
    clip.pps = encoder.Pps();
    clip.parameterSets = encoder.ParameterSets();
    clip.pictures.clear();
    clip.pictures.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // Every picture uses the marker point -1, -1. No flush follows the loop, so any picture
        // the encoder held back fails the count check below.
        if (!encoder.Encode(index, -1, -1, clip.pictures))
            return false;
    }
    // With zero-latency tuning every picture comes out as it goes in.
    return clip.pictures.size() == static_cast<std::size_t>(count);
}

}  // namespace testbed
