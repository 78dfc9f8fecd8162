#include "testbed/PadEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace testbed {

namespace {

// Splits Annex-B data at its start codes.
std::vector<std::vector<std::uint8_t>> SplitAnnexB(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> units;
    std::size_t i = 0;
    std::size_t start = std::string::npos;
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

// Seven-segment digits: bits a b c d e f g.
constexpr std::uint8_t kSegments[10] = {0x7E, 0x30, 0x6D, 0x79, 0x33, 0x5B, 0x5F, 0x70, 0x7F, 0x7B};

void FillRect(AVFrame* f, int x, int y, int w, int h, std::uint8_t luma) {
    for (int row = std::max(0, y); row < std::min(f->height, y + h); ++row) {
        const int from = std::max(0, x);
        const int to = std::min(f->width, x + w);
        if (to > from)
            std::memset(f->data[0] + static_cast<std::ptrdiff_t>(row) * f->linesize[0] + from, luma,
                        to - from);
    }
}

void DrawNumber(AVFrame* f, int value, int x, int y) {
    const std::string digits = std::to_string(value);
    const int w = 40, h = 72, t = 8;
    for (char c : digits) {
        const std::uint8_t s = kSegments[c - '0'];
        if (s & 0x40)
            FillRect(f, x, y, w, t, 235);  // a
        if (s & 0x20)
            FillRect(f, x + w - t, y, t, h / 2, 235);  // b
        if (s & 0x10)
            FillRect(f, x + w - t, y + h / 2, t, h / 2, 235);  // c
        if (s & 0x08)
            FillRect(f, x, y + h - t, w, t, 235);  // d
        if (s & 0x04)
            FillRect(f, x, y + h / 2, t, h / 2, 235);  // e
        if (s & 0x02)
            FillRect(f, x, y, t, h / 2, 235);  // f
        if (s & 0x01)
            FillRect(f, x, y + (h - t) / 2, w, t, 235);  // g
        x += w + 16;
    }
}

}  // namespace

void PadEncoder::LevelFormat(int level, int& width, int& height, int& bitrate) {
    switch (level) {
        case 0:
            width = 1920, height = 1080, bitrate = 4000000;
            break;
        case 1:
            width = 1280, height = 720, bitrate = 2500000;
            break;
        case 3:
            width = 960, height = 540, bitrate = 800000;
            break;
        default:
            width = 1280, height = 720, bitrate = 1200000;
            break;
    }
}

PadEncoder::~PadEncoder() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool PadEncoder::Open(int level, int fps) {
    int width = 0, height = 0, bitrate = 0;
    LevelFormat(level, width, height, bitrate);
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
    context_->gop_size = fps * 2;
    context_->max_b_frames = 0;
    context_->thread_count = 2;
    // Parameter sets go into the sequence header, not in front of every key frame.
    context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(context_, codec, nullptr) < 0)
        return false;
    for (auto& unit : SplitAnnexB(context_->extradata, static_cast<std::size_t>(context_->extradata_size))) {
        if (unit.empty())
            continue;
        if ((unit[0] & 0x1F) == 7 && sps_.empty())
            sps_ = unit;
        else if ((unit[0] & 0x1F) == 8 && pps_.empty())
            pps_ = unit;
    }
    static constexpr std::uint8_t kStart[4] = {0, 0, 0, 1};
    parameterSets_.insert(parameterSets_.end(), kStart, kStart + 4);
    parameterSets_.insert(parameterSets_.end(), sps_.begin(), sps_.end());
    parameterSets_.insert(parameterSets_.end(), kStart, kStart + 4);
    parameterSets_.insert(parameterSets_.end(), pps_.begin(), pps_.end());
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    return !sps_.empty() && !pps_.empty() && av_frame_get_buffer(frame_, 0) >= 0;
}

bool PadEncoder::Encode(std::int64_t index, int markerX, int markerY, std::vector<Picture>& out) {
    AVFrame* f = frame_;
    if (!f || av_frame_make_writable(f) < 0)
        return false;
    for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0], 16 + (y * 64 / f->height),
                    f->width);
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < f->height / 2; ++y)
            std::memset(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane],
                        plane == 1 ? 120 : 136, f->width / 2);
    }
    FillRect(f, static_cast<int>((index * 8) % f->width), f->height - 120, 32, 100, 180);  // moving bar
    DrawNumber(f, static_cast<int>(index), 24, 24);
    if (markerX >= 0)
        FillRect(f, markerX - 10, markerY - 10, 20, 20, 255);
    f->pts = index;
    if (avcodec_send_frame(context_, f) < 0)
        return false;
    while (avcodec_receive_packet(context_, packet_) == 0) {
        out.push_back({(packet_->flags & AV_PKT_FLAG_KEY) != 0,
                       std::vector<std::uint8_t>(packet_->data, packet_->data + packet_->size)});
        av_packet_unref(packet_);
    }
    return true;
}

}  // namespace testbed
