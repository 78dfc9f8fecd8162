#include "session/VideoDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

const std::size_t CVideoDecoder::kPadding = AV_INPUT_BUFFER_PADDING_SIZE;

CVideoDecoder::~CVideoDecoder() {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

const AVCodec* CVideoDecoder::FindCodec() {
    return avcodec_find_decoder(AV_CODEC_ID_H264);
}

bool CVideoDecoder::Open(const AVCodec* codec) {
    if (codec == nullptr || context_ != nullptr)
        return false;
    context_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || picture_ == nullptr || packet_ == nullptr)
        return false;
    // Frame threads (FFmpeg's default on several cores) hold the first pictures back, which reads as
    // "no picture" and steps the quality down.
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // No extra data: the parameter sets come inside the packets.
    return avcodec_open2(context_, codec, nullptr) >= 0;
}

CVideoDecoder::Result CVideoDecoder::Decode(std::uint8_t* data, std::size_t size, std::int64_t pts,
                                            const PictureSink& sink) {
    if (context_ == nullptr || packet_ == nullptr || picture_ == nullptr)
        return Result::Error;
    // A shorter packet than the last would leave old bytes in the padding, which must read as zeros.
    std::memset(data + size, 0, kPadding);
    packet_->data = data;
    packet_->size = static_cast<int>(size);
    packet_->pts = pts;
    if (avcodec_send_packet(context_, packet_) < 0)
        return Result::Error;
    int pictures = 0;
    while (avcodec_receive_frame(context_, picture_) == 0) {
        ++pictures;
        if (sink)
            sink(*picture_, picture_->pts == AV_NOPTS_VALUE ? pts : picture_->pts);
        av_frame_unref(picture_);
    }
    if (pictures > 0) {
        owed_ = std::max(0, owed_ + 1 - pictures);
        return Result::Picture;
    }
    // A stream with B-frames keeps up to has_b_frames pictures back: a packet that only fills that
    // store lost nothing. Beyond it, a packet without a picture lost its picture, which is not owed.
    ++owed_;
    if (owed_ <= context_->has_b_frames)
        return Result::Held;
    owed_ = context_->has_b_frames;
    return Result::NoPicture;
}
