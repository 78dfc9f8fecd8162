// The two yardsticks the video path is compared with, over the same encoded pictures: a bare loop of
// libavcodec (one thread) and libswscale (the client's bilinear filter, to BGRA) in this process, and
// the ffmpeg tool decoding the same stream with one thread into bilinear BGRA with "-f null" (no copy,
// no write: writing raw pictures to /dev/null more than doubles the tool's cost).
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testbed/PadEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace bench::yardstick {

// Wall and CPU (user + system) seconds, of a command or of one run of a loop; -1 when it failed.
struct Run {
    double wall = -1;
    double cpu = -1;
};

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline double ClockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline Run RunCommand(const std::string& command) {
    const double cpu = ChildrenCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return {};
    return {Seconds(std::chrono::steady_clock::now() - begin), ChildrenCpuSeconds() - cpu};
}

// The stream as an Annex-B file for the ffmpeg tool: the parameter sets, then the pictures.
inline bool WriteAnnexB(const std::string& path, const std::vector<std::uint8_t>& parameterSets,
                        const std::vector<testbed::PadEncoder::Picture>& pictures) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(parameterSets.data()),
              static_cast<std::streamsize>(parameterSets.size()));
    for (const auto& p : pictures)
        out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
    return static_cast<bool>(out);
}

// The ffmpeg tool's time per picture, wall and CPU. The tool's start-up (a run of one picture) is
// taken off.
inline Run FfmpegPerPicture(const std::string& annexB, int pictures) {
    const std::string base = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f h264 -i '" + annexB +
                             "' -filter_threads 1 -pix_fmt bgra -sws_flags bilinear ";
    const Run all = RunCommand(base + "-f null -");
    const Run one = RunCommand(base + "-frames:v 1 -f null -");
    if (all.cpu < 0 || one.cpu < 0 || pictures < 2)
        return {};
    return {(all.wall - one.wall) / (pictures - 1), (all.cpu - one.cpu) / (pictures - 1)};
}

// The bare loop's time per picture: nothing but decoding and converting. CPU of the process while it
// runs.
inline Run BareLoop(const std::vector<std::uint8_t>& parameterSets,
                    const std::vector<testbed::PadEncoder::Picture>& stream) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return {};
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> data;
    int pictures = 0;
    const double cpu = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto begin = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const auto& nal = stream[i].data;
        data.clear();
        if (i == 0)
            data = parameterSets;
        data.insert(data.end(), nal.begin(), nal.end());
        data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        packet->data = data.data();
        packet->size = static_cast<int>(data.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(context, packet);
        while (avcodec_receive_frame(context, picture) == 0) {
            sws = sws_getCachedContext(
                sws, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                picture->width, picture->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            bgra.resize(static_cast<std::size_t>(picture->width) * picture->height * 4);
            std::uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {picture->width * 4, 0, 0, 0};
            sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
            av_frame_unref(picture);
            ++pictures;
        }
    }
    const Run run{Seconds(std::chrono::steady_clock::now() - begin) / std::max(pictures, 1),
                  (ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / std::max(pictures, 1)};
    sws_freeContext(sws);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures > 0 ? run : Run{};
}

}  // namespace bench::yardstick
