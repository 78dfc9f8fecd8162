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
        Picture,    // one or more pictures came out, each handed to the sink
    };
    using PictureSink = std::function<void(const AVFrame& picture)>;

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
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
};
