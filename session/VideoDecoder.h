// The decoding stage of the video path: H.264 packets in, pictures (or "no picture") out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CVideoDecoder {
public:
    enum class Result {
        Error,      // the decoder refused the packet
        NoPicture,  // taken, but no picture came out of it
        Held,       // taken; its picture is kept back to come out in display order (B-frames)
        Picture,    // one or more pictures came out, each handed to the sink
    };
    // pts: the pts of the packet that carried the picture.
    using PictureSink = std::function<void(const AVFrame& picture, std::int64_t pts)>;

    // Room the caller leaves after a packet's data: FFmpeg reads that far past it.
    static const std::size_t kPadding;

    CVideoDecoder() = default;
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // FFmpeg's H.264 decoder, or null when it has none.
    static const AVCodec* FindCodec();
    // False when the context cannot be made or opened.
    bool Open(const AVCodec* codec);
    // data holds size bytes and kPadding bytes of room after them (zeroed here). A picture is valid only
    // inside the sink's call.
    Result Decode(std::uint8_t* data, std::size_t size, std::int64_t pts, const PictureSink& sink);

private:
    AVCodecContext* context_ = nullptr;
    // Packets taken whose pictures have not come out yet, at most the decoder's reorder depth.
    int owed_ = 0;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
};
