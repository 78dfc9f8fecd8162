// The conversion stage of the video path: decoded pictures to 32-bit BGRA, rows bottom-up, at the
// size the SPS gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

class CFrameConverter {
public:
    CFrameConverter() = default;
    ~CFrameConverter();
    CFrameConverter(const CFrameConverter&) = delete;
    CFrameConverter& operator=(const CFrameConverter&) = delete;

    // The picture as width x height BGRA pixels (bilinear), the bottom row first; null when the size
    // cannot be held or the picture's format is unknown. The pixels stay valid until the next call.
    // The conversion context and the buffer are made once per size and format, not per picture.
    const std::uint8_t* Convert(int width, int height, const AVFrame* picture, std::size_t& size);
    // The buffer that the last picture lies in. Until the next call a receiver may swap it for a
    // buffer of the same size, whatever that holds: each call writes every byte of the picture.
    std::vector<std::uint8_t>* Buffer() { return &pixels_; }

private:
    SwsContext* sws_ = nullptr;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0, height_ = 0, pictureWidth_ = 0, pictureHeight_ = 0, format_ = -1;
};
