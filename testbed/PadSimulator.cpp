#include "testbed/PadSimulator.h"

#include <librtmp/rtmp.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "testbed/RtmpSend.h"

namespace testbed {

namespace {

constexpr int kVideoChannel = 6;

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

struct PadSimulator::Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::uint8_t> sps, pps, parameterSets;

    ~Encoder() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    bool Open(int level, int fps) {
        int width = 0, height = 0, bitrate = 0;
        LevelFormat(level, width, height, bitrate);
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return false;
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !packet)
            return false;
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, fps};
        context->framerate = AVRational{fps, 1};
        context->bit_rate = bitrate;
        context->gop_size = fps * 2;
        context->max_b_frames = 0;
        context->thread_count = 2;
        // Parameter sets go into the sequence header, not in front of every key frame.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "tune", "zerolatency", 0);
        if (avcodec_open2(context, codec, nullptr) < 0)
            return false;
        for (auto& unit :
             SplitAnnexB(context->extradata, static_cast<std::size_t>(context->extradata_size))) {
            if (unit.empty())
                continue;
            if ((unit[0] & 0x1F) == 7 && sps.empty())
                sps = unit;
            else if ((unit[0] & 0x1F) == 8 && pps.empty())
                pps = unit;
        }
        static constexpr std::uint8_t kStart[4] = {0, 0, 0, 1};
        parameterSets.insert(parameterSets.end(), kStart, kStart + 4);
        parameterSets.insert(parameterSets.end(), sps.begin(), sps.end());
        parameterSets.insert(parameterSets.end(), kStart, kStart + 4);
        parameterSets.insert(parameterSets.end(), pps.begin(), pps.end());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        return !sps.empty() && !pps.empty() && av_frame_get_buffer(frame, 0) >= 0;
    }
};

void PadSimulator::LevelFormat(int level, int& width, int& height, int& bitrate) {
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

PadSimulator::PadSimulator(PadSimulatorOptions options) : options_(std::move(options)) {
    quality_.store(options_.quality);
}

PadSimulator::~PadSimulator() {
    Stop();
}

bool PadSimulator::Start() {
    av_log_set_level(AV_LOG_ERROR);
    RTMP* r = RTMP_Alloc();
    if (!r)
        return false;
    RTMP_Init(r);
    r->Link.timeout = 5;
    url_ = std::make_unique<char[]>(options_.publishUrl.size() + 1);
    std::memcpy(url_.get(), options_.publishUrl.c_str(), options_.publishUrl.size() + 1);
    if (!RTMP_SetupURL(r, url_.get())) {
        RTMP_Free(r);
        return false;
    }
    RTMP_EnableWrite(r);  // after RTMP_SetupURL, which would clear it
    if (!RTMP_Connect(r, nullptr) || !RTMP_ConnectStream(r, 0) || !SendChunkSize(r, 4096)) {
        RTMP_Close(r);
        RTMP_Free(r);
        return false;
    }
    rtmp_ = r;
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void PadSimulator::Stop() {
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
    if (level >= 0 && level <= 3)
        requestedQuality_.store(level);
}

void PadSimulator::DropFrames(int count) {
    dropFrames_.store(count);
}

void PadSimulator::Stall(int ms) {
    stallMs_.store(ms);
}

std::vector<std::uint32_t> PadSimulator::SentTimestamps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return timestamps_;
}

void PadSimulator::Run() {
    RTMP* r = static_cast<RTMP*>(rtmp_);
    FILE* record = options_.recordPath.empty() ? nullptr : std::fopen(options_.recordPath.c_str(), "wb");
    std::unique_ptr<Encoder> encoder;
    const auto begin = std::chrono::steady_clock::now();
    std::int64_t index = 0;
    bool ok = true;
    while (ok && !stop_.load() && (options_.maxFrames == 0 || index < options_.maxFrames)) {
        const int requested = requestedQuality_.exchange(-1);
        if (requested >= 0 && requested != quality_.load()) {
            quality_.store(requested);
            encoder.reset();
        }
        if (!encoder) {
            encoder = std::make_unique<Encoder>();
            if (!encoder->Open(quality_.load(), options_.fps))
                break;
            ok = SendRtmpMessage(r, kVideoChannel, RTMP_PACKET_TYPE_VIDEO,
                                 static_cast<std::uint32_t>(index * 1000 / options_.fps), r->m_stream_id,
                                 SequenceHeaderTag(encoder->sps, encoder->pps));
            ++headersSent_;
            if (record)
                std::fwrite(encoder->parameterSets.data(), 1, encoder->parameterSets.size(), record);
        }
        const int stall = stallMs_.exchange(0);
        if (stall > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));

        AVFrame* f = encoder->frame;
        if (av_frame_make_writable(f) < 0)
            break;
        for (int y = 0; y < f->height; ++y)
            std::memset(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                        16 + (y * 64 / f->height), f->width);
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < f->height / 2; ++y)
                std::memset(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane],
                            plane == 1 ? 120 : 136, f->width / 2);
        }
        FillRect(f, static_cast<int>((index * 8) % f->width), f->height - 120, 32, 100, 180);  // moving bar
        DrawNumber(f, static_cast<int>(index), 24, 24);
        if (markerX_.load() >= 0)
            FillRect(f, markerX_.load() - 10, markerY_.load() - 10, 20, 20, 255);
        f->pts = index;
        if (avcodec_send_frame(encoder->context, f) < 0)
            break;
        const auto timestamp = static_cast<std::uint32_t>(index * 1000 / options_.fps);
        while (ok && avcodec_receive_packet(encoder->context, encoder->packet) == 0) {
            AVPacket* p = encoder->packet;
            if (dropFrames_.load() > 0) {
                --dropFrames_;
            } else {
                const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
                ok = SendRtmpMessage(r, kVideoChannel, RTMP_PACKET_TYPE_VIDEO, timestamp, r->m_stream_id,
                                     FrameTag(key, p->data, static_cast<std::size_t>(p->size)));
                if (record)
                    std::fwrite(p->data, 1, static_cast<std::size_t>(p->size), record);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    timestamps_.push_back(timestamp);
                }
                ++framesSent_;
            }
            av_packet_unref(p);
        }
        ++index;
        if (options_.paced)
            std::this_thread::sleep_until(begin + std::chrono::microseconds(index * 1000000 / options_.fps));
    }
    if (record)
        std::fclose(record);
    finished_.store(true);
}

}  // namespace testbed
