#include "session/FrameConverter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

CFrameConverter::~CFrameConverter() {
    sws_freeContext(sws_);
}

const std::uint8_t* CFrameConverter::Convert(int width, int height, const AVFrame* picture,
                                             std::size_t& size) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (width <= 0 || height <= 0 || bytes > INT32_MAX || desc == nullptr || picture->width <= 0 ||
        picture->height <= 0)
        return nullptr;
    // The SPS size counts whole macroblocks, FFmpeg's picture is cropped: convert only what the picture
    // has and leave the rest of the SPS-sized picture black.
    const int w = std::min(width, picture->width);
    const int h = std::min(height, picture->height);
    if (width != width_ || height != height_ || w != pictureWidth_ || h != pictureHeight_ ||
        picture->format != format_ || pixels_.size() != bytes) {
        sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(picture->format), w, h,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        try {
            if (pixels_.size() != bytes)
                pixels_ = std::vector<std::uint8_t>(static_cast<std::size_t>(bytes));
        } catch (const std::bad_alloc&) {
            pixels_.clear();
        }
        if (sws_ == nullptr || pixels_.size() != bytes) {
            pixels_.clear();
            pixels_.shrink_to_fit();
            width_ = height_ = 0;
            return nullptr;
        }
        width_ = width;
        height_ = height;
        pictureWidth_ = w;
        pictureHeight_ = h;
        format_ = picture->format;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Rows bottom-up: each plane is read from its last row with its row step negated.
    const std::uint8_t* src[4] = {};
    int srcStride[4] = {};
    for (int plane = 0; plane < 3 && picture->data[plane]; ++plane) {
        const int rows = plane == 0 ? h : AV_CEIL_RSHIFT(h, desc->log2_chroma_h);
        src[plane] = picture->data[plane] + static_cast<std::ptrdiff_t>(rows - 1) * picture->linesize[plane];
        srcStride[plane] = -picture->linesize[plane];
    }
    // The rows the picture lacks are the first ones of the bottom-up buffer: black, opaque. They are
    // written every time, since the buffer may have been swapped for another since the last picture.
    static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 0xFF};
    for (std::size_t i = 0; i < static_cast<std::size_t>(height - h) * stride; i += 4)
        std::memcpy(&pixels_[i], kBlack, 4);
    std::uint8_t* dst[4] = {pixels_.data() + static_cast<std::size_t>(height - h) * stride, nullptr, nullptr,
                            nullptr};
    int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    sws_scale(sws_, src, srcStride, 0, h, dst, dstStride);
    // libswscale's SIMD routines write whole groups of 16 columns: past a width that is no multiple of
    // 16 they leave pixels from beyond the picture's right edge. Those columns go back to black.
    if (w < width) {
        for (int row = 0; row < h; ++row) {
            std::uint8_t* p =
                dst[0] + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(w) * 4;
            for (int x = w; x < width; ++x, p += 4)
                std::memcpy(p, kBlack, 4);
        }
    }
    size = pixels_.size();
    return pixels_.data();
}
